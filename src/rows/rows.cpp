/* rows.cpp: coxian_rows, many distributions per call, each by one call of
 * the exact engine on the points of its row. */
#include <cstdlib>
#include <new>
#include <vector>

#include "coxian_rows.h"

/* Steps of work between two polls, as the engine counts them: it polls
 * every ROWS_POLL_STEPS or so within one call, from 0 at each call, so rows
 * of a few points each would never reach a poll there. The rows are
 * counted here across the call, a row at about the cost of preparing its
 * phases (their square) and a step per phase and point. */
static const unsigned long long ROWS_POLL_STEPS = 10000000ULL;

/* The points are grouped by row with a counting sort: first[r] is where the
 * points of row r start in the grouped order, and the points keep their
 * order within a row. One buffer holds the grouped points and, after the
 * engine has overwritten them in place, their values, which are scattered
 * back to out. */
int coxian_rows(double *out, const double *x, const int *row, long n, const double *prob,
                const double *rate, int rows, int pn, const int *phases, int quantity,
                int give_log, coxian_poll poll, void *context)
{
    if (n < 0 || rows < 1 || pn < 1 || quantity < COXIAN_DENSITY || quantity > COXIAN_CUMHAZ)
        return COXIAN_BADARG;
    for (long i = 0; i < n; i++)
        if (row[i] < 0 || row[i] >= rows)
            return COXIAN_BADARG;
    for (int r = 0; r < rows; r++)
        if (phases[r] < 1 || phases[r] > pn)
            return COXIAN_BADARG;
    try {
        std::vector<long> first(static_cast<size_t>(rows) + 1, 0);
        for (long i = 0; i < n; i++)
            first[row[i] + 1]++;
        for (int r = 0; r < rows; r++)
            first[r + 1] += first[r];
        std::vector<long> index(static_cast<size_t>(n));
        std::vector<long> fill(first.begin(), first.end() - 1);
        for (long i = 0; i < n; i++)
            index[fill[row[i]]++] = i;
        std::vector<double> buffer(static_cast<size_t>(n));
        std::vector<double> p(static_cast<size_t>(pn)), q(static_cast<size_t>(pn));
        unsigned long long steps = 0;
        for (int r = 0; r < rows; r++) {
            const long from = first[r], count = first[r + 1] - first[r];
            if (!count)
                continue;
            for (int k = 0; k < phases[r]; k++) {
                p[k] = prob[r + static_cast<long>(rows) * k];
                q[k] = rate[r + static_cast<long>(rows) * k];
            }
            double *points = buffer.data() + from;
            for (long j = 0; j < count; j++)
                points[j] = x[index[from + j]];
            const int status = coxian_exact(points, points, count, p.data(), q.data(), phases[r],
                                            quantity, give_log, poll, context);
            if (status != COXIAN_OK)
                return status;
            for (long j = 0; j < count; j++)
                out[index[from + j]] = points[j];
            const unsigned long long k = static_cast<unsigned long long>(phases[r]);
            steps += k * k + k * static_cast<unsigned long long>(count);
            if (steps > ROWS_POLL_STEPS) {
                steps = 0;
                if (poll && poll(context))
                    return COXIAN_STOPPED;
            }
        }
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
    return COXIAN_OK;
}
