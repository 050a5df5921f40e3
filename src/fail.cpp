/* fail.cpp: print a message on R's console and throw the error exception. */
#include "fail.h"

#include <cstdarg>
#include <cstdio>
#include <R_ext/Print.h>

void sorvane_fail(const char *fmt, ...)
{
    /* Every message of the library is a short fixed text with at most one
     * integer in it, so this buffer always holds it whole; vsnprintf cuts
     * rather than overruns should that ever change. */
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Rprintf("%s", text);
    throw 0;
}
