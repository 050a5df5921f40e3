/* init.cpp: load-time setup of the shared library: the registration of the
 * routines R calls. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "routines.h"

namespace {

const R_CallMethodDef call_routines[] = {
    {"sorvane_sorvane", reinterpret_cast<DL_FUNC>(&sorvane_sorvane), 1},
    {"sorvane_exact", reinterpret_cast<DL_FUNC>(&sorvane_exact), 6},
    {"sorvane_quantile", reinterpret_cast<DL_FUNC>(&sorvane_quantile), 5},
    {"sorvane_rows", reinterpret_cast<DL_FUNC>(&sorvane_rows), 7},
    {"sorvane_rows_quantile", reinterpret_cast<DL_FUNC>(&sorvane_rows_quantile), 7},
    {"sorvane_rows_draw", reinterpret_cast<DL_FUNC>(&sorvane_rows_draw), 4},
    {"sorvane_long_double_digits", reinterpret_cast<DL_FUNC>(&sorvane_long_double_digits), 0},
    {"sorvane_fit_loglik", reinterpret_cast<DL_FUNC>(&sorvane_fit_loglik), 9},
    {"sorvane_fit_threads", reinterpret_cast<DL_FUNC>(&sorvane_fit_threads), 0},
    {nullptr, nullptr, 0}};

}  // namespace

/* The routines are registered with their argument counts, which R then
 * checks at every .Call. Dynamic lookup stays on: code that names the routine
 * as a string, .Call("sorvane_sorvane", ..., PACKAGE = "sorvane"), and every
 * other exported name of the library remain found by name in its symbol
 * table. */
extern "C" attribute_visible void R_init_sorvane(DllInfo *dll)
{
    R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
    R_useDynamicSymbols(dll, TRUE);
}
