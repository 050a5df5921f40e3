/* draws.cpp: coxian_rows_draw, random draws from many distributions per
 * call, each draw followed along the phases of its row's chain. */
#include <new>
#include <vector>

#include "coxian_rows.h"
#include "group.h"
#include "poll_budget.h"

/* The draws of a row are followed phase by phase, all at once, as R's
 * rcox follows them: at phase k each draw still going gets an exponential
 * time scaled by 1/rate_k, in the order of the draws; then, unless k is
 * the last phase, each of them a uniform number u in (0, 1), again in
 * order, and goes on where u >= h_k, the probability of ending after phase
 * k given that it was reached. h_k is prob_k over the sum of prob from k
 * on, that sum accumulated from the end in long double and rounded to
 * double at every step, as R's cumsum does; 1 where that sum is 0 and at
 * the last phase; clamped to [0, 1]. So a seed gives the draws that a loop
 * over the rows calling rcox gives, number for number. */
/* The engine's steps that one phase of one draw counts as for the polls
 * (a few random numbers): a poll every 10^6 phases of draws. */
static const unsigned long long DRAW_STEPS = 10;

int coxian_rows_draw(double *out, const int *row, long n, const double *prob, const double *rate, int rows,
                     int pn, const int *phases, coxian_random exp_draw, coxian_random unif_draw,
                     void *random, coxian_poll poll, void *context)
{
    if (!exp_draw || !unif_draw || !sorvane_rows::rows_valid(row, n, rows, pn, phases))
        return COXIAN_BADARG;
    try {
        sorvane_rows::groups g;
        sorvane_rows::group_by_row(g, row, n, rows);
        std::vector<double> a(static_cast<size_t>(pn)), b(static_cast<size_t>(pn)), h(static_cast<size_t>(pn));
        std::vector<double> t;
        std::vector<long> going, kept;
        sorvane_rows::poll_budget budget(poll, context);
        for (int r = 0; r < rows; r++) {
            const long from = g.first[r], count = g.first[r + 1] - g.first[r];
            if (!count)
                continue;
            const int m = phases[r];
            sorvane_rows::row_parameters(a.data(), b.data(), prob, rate, rows, r, m);
            long double reach = 0.0L;
            for (int k = m - 1; k >= 0; --k) {
                reach += a[k];
                const double rk = static_cast<double>(reach);
                double v = rk > 0 ? a[k] / rk : 1.0;
                h[k] = v;
            }
            h[m - 1] = 1.0;
            for (int k = 0; k < m; ++k)
                h[k] = h[k] < 0 ? 0.0 : h[k] > 1 ? 1.0 : h[k];
            unsigned long long steps = 0;
            t.assign(static_cast<size_t>(count), 0.0);
            going.resize(static_cast<size_t>(count));
            for (long j = 0; j < count; j++)
                going[j] = j;
            for (int k = 0; k < m && !going.empty(); ++k) {
                const double scale = 1.0 / b[k];
                for (long j : going)
                    t[j] += scale * exp_draw(random);
                if (k < m - 1) {
                    kept.clear();
                    for (long j : going)
                        if (unif_draw(random) >= h[k])
                            kept.push_back(j);
                    going.swap(kept);
                }
                steps += going.size();
            }
            for (long j = 0; j < count; j++)
                out[g.index[from + j]] = t[j];
            steps += static_cast<unsigned long long>(count);
            if (budget.spend(DRAW_STEPS * steps))
                return COXIAN_STOPPED;
        }
    } catch (const std::bad_alloc &) {
        return COXIAN_NOMEM;
    }
    return COXIAN_OK;
}
