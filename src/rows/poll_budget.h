/* poll_budget.h: when the routines of src/rows poll, counted across the
 * rows of one call.
 *
 * The engine polls about every 10^7 steps of its own work. A call over
 * many rows of few points each hands the engine one short call per row, so
 * the count must run across the rows: the evaluations hand the engine the
 * call's count (coxian_exact_report's steps), which the engine carries on and
 * polls by, and add the set-up of each row, which the engine does not
 * count. The quantile search keeps its own count within a call; across
 * rows it is counted here by an estimate of its work, and a poll it makes
 * within a row is relayed to the caller's poll and starts the count again,
 * so that the time between two polls stays bounded whichever side makes
 * them. */
#ifndef SORVANE_ROWS_POLL_BUDGET_H
#define SORVANE_ROWS_POLL_BUDGET_H

#include "../exact/coxian_exact.h"

namespace sorvane_rows {

/* Steps of work between two polls, as the engine counts them (some
 * milliseconds to some tens of milliseconds). */
const unsigned long long POLL_STEPS = 10000000ULL;

/* The set-up of a row of k phases, about the square of the phases, in
 * the engine's steps. */
inline unsigned long long setup_steps(int k)
{
    const unsigned long long n = static_cast<unsigned long long>(k);
    return n * n;
}

/* The engine's work for a row of k phases evaluated at count points: its
 * set-up, then at least a step per phase and point. */
inline unsigned long long row_steps(int k, long count)
{
    return setup_steps(k) + static_cast<unsigned long long>(k) * static_cast<unsigned long long>(count);
}

/* Evaluations of the tail and the density that one quantile search makes
 * for a point, counted as whole evaluations of its row (a search ends in
 * some tens of rounds, each evaluating both, with its set-up). */
const unsigned long long QUANTILE_EVALUATIONS = 40;

/* The count for one call over rows; owned by that call, no state beyond. */
class poll_budget {
  public:
    poll_budget(coxian_poll poll, void *context) : poll_(poll), context_(context), steps_(0) {}

    /* Counts steps of work done; true when a poll was due and asked to
     * stop (the call then returns COXIAN_STOPPED). */
    bool spend(unsigned long long steps)
    {
        steps_ += steps;
        if (steps_ < POLL_STEPS)
            return false;
        return poll_now();
    }

    /* The call's count, for coxian_exact_report, which goes on with it
     * and polls the caller's poll by it. */
    unsigned long long *count() { return &steps_; }

    /* The poll and context to hand to the quantile search for one row: the
     * caller's poll, through relay, which also starts the count again.
     * Null where the caller gave no poll. */
    coxian_poll engine_poll() const { return poll_ ? relay : nullptr; }
    void *engine_context() { return this; }

  private:
    bool poll_now()
    {
        steps_ = 0;
        return poll_ && poll_(context_) != 0;
    }

    static int relay(void *self) { return static_cast<poll_budget *>(self)->poll_now() ? 1 : 0; }

    coxian_poll poll_;
    void *context_;
    unsigned long long steps_;
};

}  // namespace sorvane_rows

#endif
