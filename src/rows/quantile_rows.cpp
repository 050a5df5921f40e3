/* quantile_rows.cpp: coxian_rows_quantile, the quantiles of many
 * distributions per call, each by one quantile search on the
 * probabilities of its row. The polls are counted across the rows
 * (poll_budget.h), so that a call over many rows of few probabilities each
 * gives way to an interrupt between them. */
#include <new>
#include <vector>

#include "../exact/coxian_quantile.h"
#include "coxian_rows.h"
#include "group.h"
#include "poll_budget.h"

int coxian_rows_quantile(double *out, const double *p, const int *row, long n, const double *prob,
                         const double *rate, int rows, int pn, const int *phases, int lower_tail,
                         int log_p, long *failed, coxian_poll poll, void *context)
{
    if (failed)
        *failed = 0;
    if (!sorvane_rows::rows_valid(row, n, rows, pn, phases))
        return COXIAN_BADARG;
    try {
        sorvane_rows::groups g;
        sorvane_rows::group_by_row(g, row, n, rows);
        std::vector<double> buffer(static_cast<size_t>(n));
        std::vector<double> a(static_cast<size_t>(pn)), b(static_cast<size_t>(pn));
        sorvane_rows::poll_budget budget(poll, context);
        for (int r = 0; r < rows; r++) {
            const long from = g.first[r], count = g.first[r + 1] - g.first[r];
            if (!count)
                continue;
            sorvane_rows::row_parameters(a.data(), b.data(), prob, rate, rows, r, phases[r]);
            double *points = buffer.data() + from;
            for (long j = 0; j < count; j++)
                points[j] = p[g.index[from + j]];
            long row_failed = 0;
            const int status = coxian_quantile(points, points, count, a.data(), b.data(), phases[r],
                                               lower_tail, log_p, &row_failed, budget.engine_poll(),
                                               budget.engine_context());
            if (status != COXIAN_OK)
                return status;
            if (failed)
                *failed += row_failed;
            for (long j = 0; j < count; j++)
                out[g.index[from + j]] = points[j];
            if (budget.spend(sorvane_rows::QUANTILE_EVALUATIONS * sorvane_rows::row_steps(phases[r], count)))
                return COXIAN_STOPPED;
        }
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
    return COXIAN_OK;
}
