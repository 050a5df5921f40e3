// console.cpp: Rprintf for the benchmarks: the library's messages go to
// standard error.
#include <cstdarg>
#include <cstdio>

extern "C" void Rprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}
