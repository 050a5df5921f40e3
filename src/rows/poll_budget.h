/* poll_budget.h: when the routines of src/rows poll, counted across the
 * rows of one call.
 *
 * The engine polls about every 10^7 steps of its own work, counted from 0
 * at each of its calls, so a call over many rows of few points each would
 * never reach a poll inside the engine. The rows layer therefore counts
 * the work of every row it hands over, in the engine's steps, and polls
 * once the count passes the same budget. A poll made by the engine within
 * a row counts as well: it is relayed to the caller's poll, and the count
 * starts again, so that the time between two polls stays bounded whether
 * the engine or the rows layer makes them. */
#ifndef SORVANE_ROWS_POLL_BUDGET_H
#define SORVANE_ROWS_POLL_BUDGET_H

#include "../exact/coxian_exact.h"

namespace sorvane_rows {

/* Steps of work between two polls, as the engine counts them (some
 * milliseconds to some tens of milliseconds). */
const unsigned long long POLL_STEPS = 10000000ULL;

/* The engine's work for a row of k phases evaluated at count points: its
 * set-up is about the square of the phases, then a step per phase and
 * point. */
inline unsigned long long row_steps(int k, long count)
{
    const unsigned long long n = static_cast<unsigned long long>(k);
    return n * n + n * static_cast<unsigned long long>(count);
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

    /* The poll and context to hand to the engine for one row: the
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
