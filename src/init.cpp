/* init.cpp: load-time setup of the shared library. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

/* R finds sorvane_sorvane by its name in the library's symbol table, so no
 * routine is registered; allowing dynamic lookup keeps that working. */
extern "C" attribute_visible void R_init_sorvane(DllInfo *dll)
{
    R_useDynamicSymbols(dll, TRUE);
}
