// console.h: a stand-in for R's console in the C++ tests.
#ifndef SORVANE_TEST_CONSOLE_H
#define SORVANE_TEST_CONSOLE_H

#include <string>

// Everything the library has printed through Rprintf since the last call;
// the record is cleared.
std::string console_take();

// Runs f, which must fail with the library's error exception (an int of
// value 0), and returns what it printed. Returns "<no error>" if f returned
// and "<other exception>" if something else was thrown.
template <class F> std::string library_error(F f)
{
    console_take();
    try {
        f();
    } catch (int e) {
        return e == 0 ? console_take() : "<int " + std::to_string(e) + ">";
    } catch (...) {
        return "<other exception>";
    }
    return "<no error>";
}

#endif
