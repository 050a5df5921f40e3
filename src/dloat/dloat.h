/* dloat.h: base-256 multi-precision floating-point numbers and their operations. */
#ifndef SORVANE_DLOAT_H
#define SORVANE_DLOAT_H

#include "../export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A multi-precision number.
 *
 * Value, with p = d_inner_precision at the time of use:
 *     sign * (digits[1] + digits[2]/256 + ... + digits[p]/256^(p-1)) * 256^exponent
 *
 * Invariants:
 *   - sign is +1 or -1;
 *   - digits[0] is allocated and never used;
 *   - a non-zero number has digits[1] in 1..255 (mantissa in [1, 256));
 *     digits[1] == 0 means zero; the canonical zero is sign +1, exponent 0,
 *     digits 1..p all 0;
 *   - exponents from DLOAT_EXP_MIN to DLOAT_EXP_MAX are in range: below it a
 *     result becomes the canonical zero, above it the overflow flag is set;
 *   - the digit array holds as many digits as the working precision had when
 *     the number was created, so a number must never be used at a higher one. */
struct dloat {
    int sign;
    int exponent;
    unsigned char *digits;
};

#define DLOAT_EXP_MIN (-1073741822)
#define DLOAT_EXP_MAX 1073741821

/* A number paired with the precision it was made for. */
struct hpn {
    int precision;
    struct dloat *value;
};

/* The working precision, in base-256 digits; 0 when the library is loaded.
 * Changed only in save / set / restore scopes. */
extern SORVANE_EXPORT int d_inner_precision;

/* ---- Numbers and storage ---------------------------------------------- */

/* Allocates a record and a digit array of d_inner_precision + 1 elements
 * (at least one). Sign, exponent and digits are left without a value.
 * If memory cannot be had, prints "Error: cannot allocate memory ..." and
 * throws, with nothing left allocated. */
SORVANE_EXPORT struct dloat *create_dloat(void);

/* Releases the digit array, then the record. A null pointer is ignored. */
SORVANE_EXPORT void free_dloat(struct dloat *v);

/* Stores the canonical zero: sign +1, exponent 0, digits 1..p all 0, with
 * p = d_inner_precision (no digit is touched when p <= 0). */
SORVANE_EXPORT void letitbe0(struct dloat *v);

/* Copies sign, exponent and digits 1..p (p = d_inner_precision) into dst's
 * own array; digits beyond p keep their contents. dst may be src. */
SORVANE_EXPORT void dcopy(struct dloat *dst, struct dloat *src);

/* Allocates max(n, 0) + 1 pointer slots and fills slots 1..n, in increasing
 * order, with numbers from create_dloat; slot 0 is never set. If memory
 * runs out, everything made so far is released, then it fails as
 * create_dloat does. */
SORVANE_EXPORT struct dloat **create_dloat_vector(int n);

/* Releases the numbers of slots n down to 1, then the array. */
SORVANE_EXPORT void free_dloat_vector(struct dloat **v, int n);

/* ---- Digit-string kernels (elements 1..n, most significant first) ----- */

/* A digit string {s, n} is s[1..n], read as the integer
 * S = s[1]*256^(n-1) + ... + s[n]; element 0 is never read or written.
 * These kernels keep no state and do not read d_inner_precision. */

/* {r, n+1} = A + B: r[2..n+1] the n low digits, r[1] the carry (0 or 1).
 * r needs room for element n + 1. r may be the same array as a or b:
 * r[k+1] is written only after a[k+1] and b[k+1] have been read.
 * At n = 0 only r[1] = 0 is written. */
SORVANE_EXPORT void d_inner_add(unsigned char *r, unsigned char *a, unsigned char *b, int n);

/* {r, n} = (A - B) mod 256^n; *borrow = 0 when A >= B, -1 when A < B.
 * r may be a or b. At n = 0 nothing is written and *borrow = 0. */
SORVANE_EXPORT void d_inner_sub(int *borrow, unsigned char *r, unsigned char *a, unsigned char *b, int n);

/* In place, {a, n} = (256^n - A) mod 256^n, the complement; zero stays zero. */
SORVANE_EXPORT void ddfun1(unsigned char *a, int n);

/* Copies src[1..n] to dst[1..n]; overlapping strings are allowed. Nothing
 * when n <= 0. */
SORVANE_EXPORT void d_inner_mov(unsigned char *dst, unsigned char *src, int n);

/* Returns doubles valid from index lo to index hi (hi >= lo - 1), contents
 * unset; release with ddfun3(v, lo). If memory cannot be had, prints
 * "Error: cannot allocate memory ..." and throws. */
SORVANE_EXPORT double *ddfun2(int lo, int hi);

/* Releases a vector from ddfun2 made with lower index lo. */
SORVANE_EXPORT void ddfun3(double *v, int lo);

/* ---- Transforms, product and reciprocal ------------------------------- */

/* In place, unscaled: z_k = sum_j z_j exp(sigma 2 pi i jk/m), k = 0..m-1, for
 * m complex values, value j in z[2j+1] (real) and z[2j+2] (imaginary); z[0]
 * is not touched. m must be a power of two (not checked); m <= 1 leaves z
 * as it is. sigma is +1 or -1. Allocates nothing. */
SORVANE_EXPORT void ddfun4(double *z, unsigned int m, int sigma);

/* n reals x[1..n] (n a power of two, at least 2; not checked). sigma = 1:
 * replaced by the packed spectrum of F_k = sum_j x_j exp(2 pi i jk/n):
 * x[1] = F_0, x[2] = F_(n/2), x[2k+1], x[2k+2] = re, im F_k for
 * k = 1..n/2-1. Any other sigma: the inverse, unscaled, so a packed
 * spectrum of x becomes (n/2) x. Allocates nothing. */
SORVANE_EXPORT void ddfun5(double *x, unsigned int n, int sigma);

/* {r, na+nb} = A * B exactly, as an integer of na + nb digits (read as
 * mantissas, r = a b / 256). r needs room for element max(na + nb, 1);
 * when na + nb <= 1 only r[1] is written. r may lie over a or b: both are
 * read whole before r is written. Every product goes through the real FFT
 * of 2P points, P the least power of two not below max(na, nb).
 * Allocates 4P + 1 doubles of scratch for the call. Fails (message, then
 * the error exception, scratch released) when the scratch cannot be had
 * and when a convolution sum comes out of the transforms more than 0.25
 * away from an integer, so that the rounding could give wrong digits: a
 * product is exact or an error, never wrong digits. */
SORVANE_EXPORT void d_inner_mul(unsigned char *r, unsigned char *a, unsigned char *b, int na, int nb);

/* {u, n} = 1/v by Newton's iteration, as a mantissa: u[1] the units digit,
 * u[2] the 1/256 digit, and so on. Every product inside is truncated to n
 * digits, never rounded; the result lies within one unit of digit n of the
 * exact 1/v, on either side of it. v is {v, m} read as
 * the mantissa v[1] + v[2]/256 + ...; needs n >= 2, m >= 1 and v[1] != 0,
 * or a divisor whose leading min(m, 4) digits are 0, which gives all zeros.
 * u must not overlap v. Allocates 3 max(n, m) + 2 bytes of scratch, and the
 * products their own; fails as d_inner_mul does. */
SORVANE_EXPORT void d_inner_inv(unsigned char *u, unsigned char *v, int n, int m);

/* ---- Conversions ------------------------------------------------------ */
/* P is d_inner_precision at the call; v's digit array must hold P digits.
 * None of them allocates. */

/* v := i exactly, in normal form; i = 0 gives the canonical zero. Fails
 * (message, then the error exception) for i < 0, leaving v untouched, and
 * when i needs more than P base-256 digits (P < 1 included), leaving v with
 * sign +1, exponent 0 and digits 1..P holding the P low-order digits of i. */
SORVANE_EXPORT void int2d(int i, struct dloat *v);

/* v := x approximately, through ln and exp: the digits are those of the
 * double 256^(frac(log256 |x|)), at most eight of them non-zero. +-0 gives
 * the canonical zero. A NaN or an infinity gives exponent INT_MIN and zero
 * digits, sign -1 only for -inf: a value that the arithmetic reads as zero. */
SORVANE_EXPORT void float2d(float x, struct dloat *v);

/* The value of v in single precision, from digits 1..min(P, 4); v is not
 * changed. Digit 1 = 0 gives +0. An exponent of 16 or more gives +-inf, one
 * of -19 or less a zero with v's sign (the power of 256 is formed alone). */
SORVANE_EXPORT float dloat2f(struct dloat *v);

/* ---- Signed arithmetic ------------------------------------------------ */
/* P is d_inner_precision at the call, at least 1; every record holds P
 * digits. An operand whose digit 1 is 0 is zero. Results are truncated to
 * P digits, never rounded. Range rules of dadd and dmul, applied to the
 * result: an exponent below DLOAT_EXP_MIN gives the canonical zero and flag
 * 0; one above DLOAT_EXP_MAX keeps the value and sets *flag = -1; otherwise
 * *flag = 0. Exponents are formed in 64 bits; one beyond the int range
 * (only from operands already outside the exponent range) is held at
 * INT_MAX. The scratch string of dmul (2P digits) and of dinv (P + 1
 * digits) is taken from the heap only when it is longer than 1024 digits;
 * one that cannot be had fails with "Error: cannot allocate memory of ...",
 * and every error leaves nothing allocated. */

/* r := a + b. S, the operand of smaller magnitude, is first cut to the digit
 * positions of the larger one L (its digits below L's last are dropped),
 * then added or subtracted; a carry out drops the last digit of the sum.
 * The result has L's sign (a, of two equal magnitudes); a cancellation gives
 * the canonical zero. A zero operand, or one P or more places below the
 * other, gives a copy of the other with flag 0 and no range rule. Formed in
 * r's digits: allocates nothing, and r may be the same record as a or b. */
SORVANE_EXPORT void dadd(int *flag, struct dloat *r, struct dloat *a, struct dloat *b);

/* r := a * b: the exact 2P-digit product of the mantissas (d_inner_mul) cut
 * to its first P significant digits. A zero operand gives the canonical
 * zero. r, a and b may be any mix of the same records. */
SORVANE_EXPORT void dmul(int *flag, struct dloat *r, struct dloat *a, struct dloat *b);

/* r := 1 / a from P + 1 digits of the Newton reciprocal (d_inner_inv) of a's
 * mantissa m: digits 2..P+1 with exponent -e-1 when its units digit is 0,
 * digits 1..P with exponent -e when it reaches 1 (m = 1, or m so close to 1
 * that the reciprocal is within a unit of it). |r - 1/a| is within one unit
 * of r's digit P (1 + 1/256 units in the second case). An exponent of a
 * above DLOAT_EXP_MAX gives the canonical zero; there is no upper limit and
 * no flag. A zero a gives zero digits with a's sign and exponent -e - 1: a
 * zero, but not the canonical one. r may be a. */
SORVANE_EXPORT void dinv(struct dloat *r, struct dloat *a);

/* 1 when |x| >= |y|, else 0; a zero y gives 1. Nothing is changed. */
SORVANE_EXPORT int dabsbig(struct dloat *x, struct dloat *y);

/* r := a[1]*b[1] + ... + a[n]*b[n], each product by dmul and added to the
 * running total by dadd, in the order i = 1 upward; n <= 0 gives zero. The
 * overflow flags are not reported. r may be any of the operands: it is
 * written last. Uses three scratch numbers, released before it returns. */
SORVANE_EXPORT void sum(struct dloat *r, struct dloat **a, struct dloat **b, int n);

/* ---- Exponential ------------------------------------------------------ */

/* r := e^x by the Taylor series 1 + x + x^2/2! + ..., each term made from the
 * one before it (times 1/k, then times x), at working precision P. Meant for
 * 0 < |x| < 1 (exponent of x negative). The series stops at the first term
 * that lies P or more base-256 places below the sum, or that is zero (x = 0,
 * or a term fell below the exponent range): the sum then already equals e^x
 * to P digits. r is used as working storage while x is still read, so r and
 * x must be different records. Truncates, never rounds; no flag. */
SORVANE_EXPORT void d_exp(struct dloat *r, struct dloat *x);

/* r := e^x at working precision P, for any x; *flag := 0, or -1 on overflow.
 * x = 0 gives exactly 1. A negative exponent goes straight to d_exp (r and x
 * must then differ). Otherwise, with e the exponent of x, the series is summed
 * for T = x / 256^(e+1) (the digits of x under exponent -1) and its value is
 * squared 8 * (e+1) times, in 8 passes of e+1. A square above the exponent
 * range stops at once: *flag = -1 and r holds that square. A square below
 * it is zero: r is the canonical zero and *flag = 0. */
SORVANE_EXPORT void dexp1(int *flag, struct dloat *r, struct dloat *x);

/* r := e^x, cut to the working precision P; *flag as for dexp1. The work runs
 * at Q = P + g + a + 2 digits: g = 2 guard digits for P <= 199, floor(ln P)
 * from 200 on; a = floor((8|e| + 1) / 256) for the exponent e of x, one more
 * digit for every 32 units of e. x is copied (digits 1..P, zeros beyond)
 * before anything is written, so r may be x. Writes digits 1..P of r;
 * truncates, never rounds. d_inner_precision is P again on return, also when
 * an error leaves. The squarings of large arguments eat into the guard
 * digits, and the result comes out off in its last digits, low as a rule
 * (every step but the reciprocals of the series truncates): for x >= 1, by
 * at most (N + 6) m 256^(e - 1 - g - a) units of digit P and one more, to
 * first order, with N the number of series terms added and m the mantissa
 * of e^x. From exponent 4 on the loss can pass all the extra digits: at
 * P = 1, e^(-256^4) has no correct digit. An x <= -256^5 (negative, exponent 5 or more) gives the
 * canonical zero and *flag = 0 at once: e^x lies far below DLOAT_EXP_MIN. */
SORVANE_EXPORT void dexp(int *flag, struct dloat *r, struct dloat *x);

/* ---- Decimal display -------------------------------------------------- */

/* Prints v on R's console in decimal scientific notation with n significant
 * digits: the sign "+" or "-", one digit, a point, n - 1 digits, "E" and the
 * decimal exponent with its sign (+1.2345E+2), no newline. Zero prints "0\n"
 * and is left untouched. The digits are cut off, not rounded, from a value
 * scaled by ten and by the truncated one tenth, so that short decimals come
 * out just below themselves (5 as +4.99999999999E+0). A digit that comes out
 * as ten carries one into the digit before it, on through any nines, and
 * every later digit prints as 0; the output keeps its shape. A count n below 1
 * is taken as 1. v is the working value: on return it has sign +1 and holds
 * the residue of the extraction, so pass a copy to keep the number. Works at
 * the working precision; all scratch storage is released, also on error. */
SORVANE_EXPORT void myshow(struct dloat *v, int n);

/* ---- Precision-scoped numbers ----------------------------------------- */

/* Each function below except free_hpn runs its plain operation inside a
 * precision scope: d_inner_precision is set to the governing precision and is
 * back at its former value when the function returns or an error leaves it. */

/* A new hpn of the given precision; its number (made by create_dloat at that
 * precision) has no value yet. Fails with a message, releasing what it made,
 * when memory cannot be had. */
SORVANE_EXPORT struct hpn *create_hpn(int precision);

/* Releases the number's digits, the number, then the hpn; null is ignored. */
SORVANE_EXPORT void free_hpn(struct hpn *h);

/* h's number := i, by int2d at h's precision; fails as int2d does (i < 0, or
 * i too large for the precision), leaving the precision as it was. */
SORVANE_EXPORT void int2hpn(int i, struct hpn *h);

/* Prints h's number with n digits by myshow at h's precision; as with myshow
 * the number is the working value and holds the residue afterwards. */
SORVANE_EXPORT void show_hpn(struct hpn *h, int n);

/* r's number := e^(x's number) by dexp at r's precision, *flag as for dexp.
 * r and x may be the same hpn. An x of lower precision than r is read only
 * as far as its own digits go, as if the digits beyond were 0; one of higher
 * precision is read to r's precision. */
SORVANE_EXPORT void hpn_exp(int *flag, struct hpn *r, struct hpn *x);

#ifdef __cplusplus
}
#endif

#endif
