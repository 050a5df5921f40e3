/* rows.cpp: coxian_rows and coxian_rows_report, many distributions per
 * call, each by one call of the exact engine on the points of its row. */
#include <cstdlib>
#include <new>
#include <vector>

#include "coxian_rows.h"
#include "group.h"
#include "poll_budget.h"

/* The points are grouped by row (group.h): first[r] is where the points of
 * row r start in the grouped order, and the points keep their order within
 * a row. One buffer holds the grouped points and, after the
 * engine has overwritten them in place, their values, which are scattered
 * back to out. The polls are counted across the rows (poll_budget.h). */
int coxian_rows_report(double *out, const double *x, const int *row, long n, const double *prob,
                       const double *rate, int rows, int pn, const int *phases, int quantity,
                       int give_log, coxian_poll poll, void *context, long *degraded)
{
    if (degraded)
        *degraded = 0;
    if (quantity < COXIAN_DENSITY || quantity > COXIAN_CUMHAZ ||
        !sorvane_rows::rows_valid(row, n, rows, pn, phases))
        return COXIAN_BADARG;
    try {
        sorvane_rows::groups g;
        sorvane_rows::group_by_row(g, row, n, rows);
        const std::vector<long> &first = g.first, &index = g.index;
        std::vector<double> buffer(static_cast<size_t>(n));
        std::vector<double> p(static_cast<size_t>(pn)), q(static_cast<size_t>(pn));
        sorvane_rows::poll_budget budget(poll, context);
        for (int r = 0; r < rows; r++) {
            const long from = first[r], count = first[r + 1] - first[r];
            if (!count)
                continue;
            sorvane_rows::row_parameters(p.data(), q.data(), prob, rate, rows, r, phases[r]);
            double *points = buffer.data() + from;
            for (long j = 0; j < count; j++)
                points[j] = x[index[from + j]];
            coxian_report report{0, *budget.count()};
            const int status = coxian_exact_report(points, points, count, p.data(), q.data(), phases[r],
                                                   quantity, give_log, poll, context, &report);
            *budget.count() = report.steps;
            if (degraded)
                *degraded += report.degraded;
            if (status != COXIAN_OK)
                return status;
            for (long j = 0; j < count; j++)
                out[index[from + j]] = points[j];
            if (budget.spend(sorvane_rows::setup_steps(phases[r])))
                return COXIAN_STOPPED;
        }
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
    return COXIAN_OK;
}

int coxian_rows(double *out, const double *x, const int *row, long n, const double *prob,
                const double *rate, int rows, int pn, const int *phases, int quantity,
                int give_log, coxian_poll poll, void *context)
{
    return coxian_rows_report(out, x, row, n, prob, rate, rows, pn, phases, quantity, give_log, poll, context,
                              nullptr);
}
