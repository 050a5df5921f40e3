// common.h: what every fuzz target shares: the console check, numbers whose
// digit arrays have exactly the size the operation may touch (so that
// AddressSanitizer sees any access beyond it), and the reading of operands
// from the fuzzer's bytes.
#ifndef SORVANE_FUZZ_COMMON_H
#define SORVANE_FUZZ_COMMON_H

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "dloat_internal.h"

// Stops the run with a report; libFuzzer keeps the input that led here.
[[noreturn]] inline void fuzz_fail(const char *what, const std::string &detail = "")
{
    std::fprintf(stderr, "\n==== FUZZ CHECK FAILED: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzz_fail(#cond, detail);                                                              \
    } while (0)

// What the library printed since the last call, as one string.
inline std::string printed() { return console_take(); }

// Runs an operation that has no business failing on this input: a library
// error from it is reported with its message.
template <class F> void must_not_fail(const char *op, const std::string &context, F f)
{
    try {
        f();
    } catch (int e) {
        fuzz_fail((std::string(op) + " failed").c_str(),
                  context + "\nexception " + std::to_string(e) + " after \"" + console_take() + "\"");
    }
}

// One message of the library's kind: "Error: ...\n", one line, nothing else.
inline bool is_library_message(const std::string &text)
{
    return text.size() > 8 && text.compare(0, 7, "Error: ") == 0 && text.back() == '\n' &&
           text.find('\n') == text.size() - 1;
}

// A record whose digit array holds digits 0..p and not one byte more.
struct Rec {
    dloat d{1, 0, nullptr};
    int p;
    explicit Rec(int p_) : p(p_)
    {
        d.digits = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(p) + 1));
        std::memset(d.digits, 0x5A, static_cast<size_t>(p) + 1);
    }
    ~Rec() { std::free(d.digits); }
    Rec(const Rec &) = delete;
    Rec &operator=(const Rec &) = delete;
    dloat *get() { return &d; }
};

// Sign, exponent and digits 1..p of a record, for comparisons and reports.
struct Snapshot {
    int sign = 0, exponent = 0;
    std::vector<unsigned char> digits;
    bool operator==(const Snapshot &o) const
    {
        return sign == o.sign && exponent == o.exponent && digits == o.digits;
    }
};

inline Snapshot snap(const dloat *v, int p)
{
    Snapshot s;
    s.sign = v->sign;
    s.exponent = v->exponent;
    s.digits.assign(v->digits + 1, v->digits + 1 + p);
    return s;
}

inline std::string show(const Snapshot &s)
{
    std::string out = (s.sign < 0 ? "-" : s.sign > 0 ? "+" : "?") + std::string("[");
    for (size_t k = 0; k < s.digits.size(); k++) {
        if (k == 16 && s.digits.size() > 20) {
            out += " ... " + std::to_string(s.digits.back());
            break;
        }
        out += (k ? " " : "") + std::to_string(s.digits[k]);
    }
    return out + "] e=" + std::to_string(s.exponent);
}

inline std::string show_string(const unsigned char *s, int n)
{
    std::string out = "[";
    for (int k = 1; k <= n; k++) {
        if (k == 17 && n > 20) {
            out += " ... " + std::to_string(s[n]);
            break;
        }
        out += (k > 1 ? " " : "") + std::to_string(s[k]);
    }
    return out + "]";
}

inline std::string show_digits(const std::vector<unsigned char> &d)
{
    Snapshot s;
    s.digits = d;
    std::string t = show(s);
    return t.substr(1, t.find(']'));
}

// Fills s[1..n] from the input in one of several styles: raw bytes, long
// runs of 0x00 and 0xFF (where carries and borrows travel), a power of 256
// with a disturbed last digit, or all 0xFF.
inline void fill_digits(FuzzedDataProvider &in, unsigned char *s, int n)
{
    const int style = in.ConsumeIntegralInRange<int>(0, 3);
    int k = 1;
    switch (style) {
    case 0:
        for (; k <= n; k++)
            s[k] = in.ConsumeIntegral<unsigned char>();
        break;
    case 1:
        while (k <= n) {
            int run = in.ConsumeIntegralInRange<int>(1, 64);
            int kind = in.ConsumeIntegralInRange<int>(0, 2);
            for (; run > 0 && k <= n; run--, k++)
                s[k] = kind == 0 ? 0 : kind == 1 ? 255 : in.ConsumeIntegral<unsigned char>();
        }
        break;
    case 2:
        for (; k <= n; k++)
            s[k] = k == 1 ? 1 : 0;
        if (n >= 1)
            s[n] = static_cast<unsigned char>(s[n] + in.ConsumeIntegralInRange<int>(0, 2));
        break;
    default:
        for (; k <= n; k++)
            s[k] = 255;
        break;
    }
}

// An exponent near 0, at either end of the range (where the range rules
// bite), moderate, or any int at all.
inline int pick_exponent(FuzzedDataProvider &in, bool any_int)
{
    switch (in.ConsumeIntegralInRange<int>(0, any_int ? 4 : 3)) {
    case 0: return in.ConsumeIntegralInRange<int>(-8, 8);
    case 1: return in.ConsumeIntegralInRange<int>(DLOAT_EXP_MIN - 2, DLOAT_EXP_MIN + 8);
    case 2: return in.ConsumeIntegralInRange<int>(DLOAT_EXP_MAX - 8, DLOAT_EXP_MAX + 2);
    case 3: return in.ConsumeIntegralInRange<int>(-(1 << 20), 1 << 20);
    default: return in.ConsumeIntegral<int>();
    }
}

// A number of p digits for the signed arithmetic: normalised, or a zero
// (digit 1 = 0) with any sign and exponent; when zero_tail is set the other
// digits of a zero may hold anything, otherwise they are 0.
inline void read_number(FuzzedDataProvider &in, dloat *v, int p, bool any_int_exponent, bool zero_tail)
{
    v->sign = in.ConsumeBool() ? -1 : 1;
    v->exponent = pick_exponent(in, any_int_exponent);
    fill_digits(in, v->digits, p);
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        v->digits[1] = 0;
        if (!zero_tail || in.ConsumeBool())
            for (int k = 2; k <= p; k++)
                v->digits[k] = 0;
    } else if (v->digits[1] == 0) {
        v->digits[1] = static_cast<unsigned char>(in.ConsumeIntegralInRange<int>(1, 255));
    }
}

// A working precision: mostly small, sometimes long enough for the heap
// path of the scratch strings (beyond 1024 digits).
inline int pick_precision(FuzzedDataProvider &in, int small_max, int large_max)
{
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
        return in.ConsumeIntegralInRange<int>(1, large_max);
    return in.ConsumeIntegralInRange<int>(1, small_max);
}

// The working precision of one input, set by the library's precision_scope,
// and the check that an operation left it as it was.
struct WorkingPrecision {
    int p;
    precision_scope scope;
    explicit WorkingPrecision(int p_) : p(p_), scope(p_) {}
    void check(const char *op) const
    {
        FUZZ_CHECK(d_inner_precision == p, std::string(op) + " left d_inner_precision at " +
                                               std::to_string(d_inner_precision) + ", not " +
                                               std::to_string(p));
    }
};

#endif
