/* interrupt.h: the poll through which the routines that R calls let the
 * user interrupt a long native evaluation. Only for files that include R. */
#ifndef SORVANE_INTERRUPT_H
#define SORVANE_INTERRUPT_H

#include <R.h>
#include <Rinternals.h>

namespace sorvane {

/* Whether the user asked to stop; one per call, owned by the caller. */
struct interrupt_state {
    bool interrupted;
};

inline void check_interrupt(void *) { R_CheckUserInterrupt(); }

/* A poll for the native evaluations (context: an interrupt_state). R's
 * interrupt check jumps when the user has pressed Ctrl-C; run inside
 * R_ToplevelExec, the jump ends there instead of leaving through the C++
 * frames, and the evaluation is asked to stop, which it does after freeing
 * its work space. */
inline int poll_interrupt(void *context)
{
    interrupt_state *s = static_cast<interrupt_state *>(context);
    if (!R_ToplevelExec(check_interrupt, nullptr))
        s->interrupted = true;
    return s->interrupted ? 1 : 0;
}

}  // namespace sorvane

#endif
