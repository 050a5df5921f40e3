/* group.h: the points of many rows grouped by row, for the files of
 * src/rows. */
#ifndef SORVANE_ROWS_GROUP_H
#define SORVANE_ROWS_GROUP_H

#include <cstddef>
#include <vector>

namespace sorvane_rows {

/* The points grouped by row with a counting sort: the points of row r are
 * index[first[r]] .. index[first[r + 1] - 1], in their order within the
 * call. row[i] must lie in 0..rows-1. */
struct groups {
    std::vector<long> first, index;
};

inline void group_by_row(groups &g, const int *row, long n, int rows)
{
    g.first.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (long i = 0; i < n; i++)
        g.first[row[i] + 1]++;
    for (int r = 0; r < rows; r++)
        g.first[r + 1] += g.first[r];
    g.index.resize(static_cast<std::size_t>(n));
    std::vector<long> fill(g.first.begin(), g.first.end() - 1);
    for (long i = 0; i < n; i++)
        g.index[fill[row[i]]++] = i;
}

/* Whether the rows of a call are well formed: every point's row in
 * 0..rows-1 and every row's number of phases in 1..pn. */
inline bool rows_valid(const int *row, long n, int rows, int pn, const int *phases)
{
    if (n < 0 || rows < 1 || pn < 1)
        return false;
    for (long i = 0; i < n; i++)
        if (row[i] < 0 || row[i] >= rows)
            return false;
    for (int r = 0; r < rows; r++)
        if (phases[r] < 1 || phases[r] > pn)
            return false;
    return true;
}

/* Row r's first phases[r] stopping probabilities and rates, from the
 * rows x pn matrices stored by column. */
inline void row_parameters(double *p, double *q, const double *prob, const double *rate, int rows, int r,
                           int phases)
{
    for (int k = 0; k < phases; k++) {
        p[k] = prob[r + static_cast<long>(rows) * k];
        q[k] = rate[r + static_cast<long>(rows) * k];
    }
}

}  // namespace sorvane_rows

#endif
