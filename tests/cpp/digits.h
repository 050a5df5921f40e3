// digits.h: what the tests of the digit arithmetic share: records whose
// digits lie between guard bytes, digit strings read into and out of GMP
// integers, random strings with long runs of 0x00 and 0xFF, and a cap on the
// address space under which large allocations fail. The working precision
// of a scope is set with the library's own precision_scope (from
// dloat_internal.h, included here).
#ifndef SORVANE_TEST_DIGITS_H
#define SORVANE_TEST_DIGITS_H

#include <gmp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>
#include <vector>

#include "dloat_internal.h"

// Set when the tests run under AddressSanitizer (g++ says so with
// __SANITIZE_ADDRESS__, clang through __has_feature), where address-space
// limits cannot be used.
#if defined(__SANITIZE_ADDRESS__)
#define SORVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVANE_TEST_ASAN 1
#endif
#endif

namespace sorvane_test {

// Digits 1..n of a record.
inline std::vector<int> digit_values(const dloat *v, int n)
{
    std::vector<int> d;
    for (int k = 1; k <= n; k++)
        d.push_back(v->digits[k]);
    return d;
}

const unsigned char guard_byte = 0xA5;
const int guard_len = 16;

// A record whose digit array holds p digits, with guard bytes before digit 0
// and after digit p, so that a write outside digits 1..p shows. Element 0 is
// a guard as well: nothing may use it. At p <= 0 there are no digits at all,
// only guards. A fresh record is garbage: sign -1, the exponent given and
// digits 0x3C + j. A copy has digits of its own.
struct GuardedNum {
    std::vector<unsigned char> store;
    dloat rec;
    int p;

    GuardedNum(int p_, int garbage_exponent)
        : store(static_cast<size_t>(p_ < 0 ? 0 : p_) + 1 + 2 * guard_len, guard_byte), p(p_)
    {
        rec.sign = -1;
        rec.exponent = garbage_exponent;
        rec.digits = store.data() + guard_len;
        for (int j = 1; j <= p; j++)
            rec.digits[j] = static_cast<unsigned char>(0x3C + j);
    }
    // The sign and the exponent given, digits 1..p the leading digits given
    // followed by zeros.
    GuardedNum(int p_, int sign, int exponent, std::vector<int> lead) : GuardedNum(p_, exponent)
    {
        rec.sign = sign;
        lead.resize(static_cast<size_t>(p < 0 ? 0 : p), 0);
        for (int j = 1; j <= p; j++)
            rec.digits[j] = static_cast<unsigned char>(lead[static_cast<size_t>(j) - 1]);
    }
    GuardedNum(const GuardedNum &o) : store(o.store), rec(o.rec), p(o.p) { rec.digits = store.data() + guard_len; }
    GuardedNum &operator=(const GuardedNum &o)
    {
        store = o.store;
        rec = o.rec;
        p = o.p;
        rec.digits = store.data() + guard_len;
        return *this;
    }

    dloat *operator&() { return &rec; }
    unsigned char &operator[](int j) { return rec.digits[j]; }
    bool guards_intact() const
    {
        for (int k = 0; k <= guard_len; k++) // the guards in front and element 0
            if (store[static_cast<size_t>(k)] != guard_byte)
                return false;
        for (size_t k = static_cast<size_t>(p < 0 ? 0 : p) + guard_len + 1; k < store.size(); k++)
            if (store[k] != guard_byte)
                return false;
        return true;
    }
    std::vector<int> digits() const { return digit_values(&rec, p); }
};

// z := the integer reading of the 1-based string s[1..n], most significant
// digit first (0 when n <= 0).
inline void to_mpz(mpz_ptr z, const unsigned char *s, int n)
{
    if (n <= 0)
        mpz_set_ui(z, 0);
    else
        mpz_import(z, static_cast<size_t>(n), 1, 1, 1, 0, s + 1);
}

// The n low base-256 digits of z >= 0, most significant first: all of z
// when z < 256^n.
inline std::vector<unsigned char> from_mpz(mpz_srcptr z, int n)
{
    std::vector<unsigned char> d(static_cast<size_t>(n < 0 ? 0 : n), 0);
    std::vector<unsigned char> raw(mpz_sizeinbase(z, 256) + 1);
    size_t count = 0;
    mpz_export(raw.data(), &count, 1, 1, 1, 0, z);
    const size_t keep = std::min(count, d.size());
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(count - keep),
              raw.begin() + static_cast<std::ptrdiff_t>(count), d.end() - static_cast<std::ptrdiff_t>(keep));
    return d;
}

// A 1-based string of n digits with the canary in element 0. The digits come
// in runs of 1 to max_run: all 0x00, all 0xFF (where carries and borrows
// travel far) or, for half of the runs, random.
inline std::vector<unsigned char> run_string(std::mt19937 &rng, int n, unsigned char canary, int max_run)
{
    std::vector<unsigned char> s(static_cast<size_t>(n) + 1, canary);
    std::uniform_int_distribution<int> kind(0, 3), len(1, max_run), byte(0, 255);
    int k = 1;
    while (k <= n) {
        int run = len(rng), what = kind(rng);
        for (int j = 0; j < run && k <= n; j++, k++)
            s[static_cast<size_t>(k)] = static_cast<unsigned char>(
                what == 0 ? 0x00 : what == 1 ? 0xFF : byte(rng));
    }
    return s;
}

// Caps the address space at what is mapped now plus `extra` bytes for the
// life of the object, so that large allocations fail deterministically. Not
// for AddressSanitizer builds, which reserve their shadow memory up front and
// treat a failed allocation as fatal.
struct AddressSpaceCap {
    rlimit saved;
    explicit AddressSpaceCap(size_t extra)
    {
        getrlimit(RLIMIT_AS, &saved);
        rlimit cap = saved;
        cap.rlim_cur = static_cast<rlim_t>(mapped_bytes() + extra);
        setrlimit(RLIMIT_AS, &cap);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved); }
    AddressSpaceCap(const AddressSpaceCap &) = delete;
    AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;
    static size_t mapped_bytes()
    {
        unsigned long pages = 0;
        if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    }
};

// The bytes malloc has handed out and not had back, mapped blocks included.
inline size_t heap_in_use()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

} // namespace sorvane_test

#endif
