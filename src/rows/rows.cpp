/* rows.cpp: coxian_rows, many distributions per call, each by one call of
 * the exact engine on the points of its row. */
#include <cstdlib>
#include <new>
#include <vector>

#include "coxian_rows.h"
#include "group.h"

/* Steps of work between two polls, as the engine counts them: it polls
 * every ROWS_POLL_STEPS or so within one call, from 0 at each call, so rows
 * of a few points each would never reach a poll there. The rows are
 * counted here across the call, a row at about the cost of preparing its
 * phases (their square) and a step per phase and point. */
static const unsigned long long ROWS_POLL_STEPS = 10000000ULL;

/* The points are grouped by row (group.h): first[r] is where the points of
 * row r start in the grouped order, and the points keep their order within
 * a row. One buffer holds the grouped points and, after the
 * engine has overwritten them in place, their values, which are scattered
 * back to out. */
int coxian_rows(double *out, const double *x, const int *row, long n, const double *prob,
                const double *rate, int rows, int pn, const int *phases, int quantity,
                int give_log, coxian_poll poll, void *context)
{
    if (quantity < COXIAN_DENSITY || quantity > COXIAN_CUMHAZ ||
        !sorvane_rows::rows_valid(row, n, rows, pn, phases))
        return COXIAN_BADARG;
    try {
        sorvane_rows::groups g;
        sorvane_rows::group_by_row(g, row, n, rows);
        const std::vector<long> &first = g.first, &index = g.index;
        std::vector<double> buffer(static_cast<size_t>(n));
        std::vector<double> p(static_cast<size_t>(pn)), q(static_cast<size_t>(pn));
        unsigned long long steps = 0;
        for (int r = 0; r < rows; r++) {
            const long from = first[r], count = first[r + 1] - first[r];
            if (!count)
                continue;
            sorvane_rows::row_parameters(p.data(), q.data(), prob, rate, rows, r, phases[r]);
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
