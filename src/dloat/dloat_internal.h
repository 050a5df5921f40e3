/* dloat_internal.h: what the arithmetic's own files share and do not export:
 * kernels behind the exported operations, precision scopes, the scope guard
 * for numbers and the display's digit buffer. The tests, benchmarks and fuzz
 * targets reach the same helpers through this header. C++ only. */
#ifndef SORVANE_DLOAT_INTERNAL_H
#define SORVANE_DLOAT_INTERNAL_H

#ifndef __cplusplus
#error "dloat_internal.h is C++ only"
#endif

#include <stddef.h>

#include "dloat.h"
#include "../scratch.h"

/* ---- Kernels (not exported) ------------------------------------------- */

/* 1 when digits 1..p of x, read as an integer, are at least those of y, else
 * 0 (equal strings give 1); p = d_inner_precision. Sign and exponent are not
 * looked at. */
int d_inner_cmp(struct dloat *x, struct dloat *y);

/* The forward real transform of a pair of real sequences x[1..n] and
 * y[1..n] (n a power of two, at least 2; not checked): each becomes bit for
 * bit what ddfun5(., n, 1) makes of it, its packed spectrum, and the
 * twiddles and sines are formed once for both. Allocates nothing. */
void d_inner_real_fft_pair(double *x, double *y, unsigned int n);

/* The carry pass of d_inner_mul: y[1..n] holds p times the convolution sums
 * of a product (p a power of two), up to rounding error. Rounds each sum to
 * the nearest integer, propagates the carries from y[n] up and writes
 * {r, nr} (r[1] the final carry; y is left with the digit fractions).
 * Returns 0, or -1 without writing r when a sum lies more than 0.25 away
 * from an integer. */
int d_inner_carry(unsigned char *r, double *y, size_t n, size_t p, long long nr);

/* ---- Precision scopes and the scope guard for numbers ----------------- */

/* A precision scope: saves d_inner_precision, sets it to p, and sets the
 * saved value back when the scope ends, whether by return or by an error. */
struct precision_scope {
    explicit precision_scope(int p) : saved(d_inner_precision) { d_inner_precision = p; }
    ~precision_scope() { d_inner_precision = saved; }
    precision_scope(const precision_scope &) = delete;
    precision_scope &operator=(const precision_scope &) = delete;
    int saved;
};

/* The scratch numbers of one operation: count numbers made by create_dloat
 * at the working precision, numbered 1..count, released (count down to 1,
 * then the slot array) when the holder ends, also when an error leaves.
 * When memory runs out while they are made, those made so far are released
 * and the failure of create_dloat, or of the slot array
 * ("...*sizeof(struct dloat *)"), leaves. release() hands the numbers on as
 * a vector for free_dloat_vector(v, count): create_dloat_vector is this
 * holder released. */
class dloat_scratch {
public:
    explicit dloat_scratch(int count);
    ~dloat_scratch() { free_dloat_vector(v_, n_); }
    dloat_scratch(const dloat_scratch &) = delete;
    dloat_scratch &operator=(const dloat_scratch &) = delete;

    struct dloat *operator[](int i) const { return v_[i]; }
    struct dloat **release()
    {
        struct dloat **v = v_;
        v_ = nullptr;
        n_ = 0;
        return v;
    }

private:
    /* The empty holder, which the counting constructor completes first, so
     * that the destructor releases what it has made if a later number
     * cannot be had. */
    dloat_scratch() : v_(nullptr), n_(0) {}
    struct dloat **v_;
    int n_; /* numbers made so far */
};

/* The same guard for one number that carries its precision: the hpn made by
 * create_hpn(precision), released by free_hpn when the holder ends, also
 * when an error leaves. */
class hpn_scratch {
public:
    explicit hpn_scratch(int precision) : h_(create_hpn(precision)) {}
    ~hpn_scratch() { free_hpn(h_); }
    hpn_scratch(const hpn_scratch &) = delete;
    hpn_scratch &operator=(const hpn_scratch &) = delete;
    struct hpn *get() const { return h_; }

private:
    struct hpn *h_;
};

/* ---- Decimal display -------------------------------------------------- */

/* buf has entries 0..n. show_store_digit stores the digit d (0..10) as entry
 * i (1..n) and returns 0; a ten leaves entry i at 0, adds one into entry
 * i - 1, turning nines into zeros on its way left (entry 0 at most), and
 * returns 1. show_print_digits prints the first digit with its point, the
 * n - 1 digits after it and the exponent k, plus one when entry 0 took a
 * carry. */
int show_store_digit(unsigned char *buf, int i, int d);
void show_print_digits(const unsigned char *buf, int n, long long k);

#endif
