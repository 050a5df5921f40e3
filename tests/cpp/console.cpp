// console.cpp: Rprintf for the C++ tests, printing into a string.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

// Formatted output gathers here across Rprintf calls until console_take swaps it out, leaving it
// empty.
static std::string record;

extern "C" void Rprintf(const char *fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    // Measuring the length consumes ap, so the writing pass needs its own copy.
    va_copy(again, ap);
    int len = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (len > 0) {
        // The extra byte holds vsnprintf's terminator, which is not appended.
        std::vector<char> text(static_cast<size_t>(len) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        record.append(text.data(), static_cast<size_t>(len));
    }
    va_end(again);
}

std::string console_take()
{
    std::string out;
    out.swap(record);
    return out;
}
