/* dloat.h: base-256 multi-precision floating-point numbers and their operations. */
#ifndef SORVANE_DLOAT_H
#define SORVANE_DLOAT_H

#include <R_ext/Visibility.h>

#ifndef SORVANE_EXPORT
#define SORVANE_EXPORT attribute_visible
#endif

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

SORVANE_EXPORT struct dloat *create_dloat(void);
SORVANE_EXPORT void free_dloat(struct dloat *v);
SORVANE_EXPORT void letitbe0(struct dloat *v);
SORVANE_EXPORT void dcopy(struct dloat *dst, struct dloat *src);
SORVANE_EXPORT struct dloat **create_dloat_vector(int n);
SORVANE_EXPORT void free_dloat_vector(struct dloat **v, int n);

/* ---- Digit-string kernels (elements 1..n, most significant first) ----- */

SORVANE_EXPORT void d_inner_add(unsigned char *r, unsigned char *a, unsigned char *b, int n);
SORVANE_EXPORT void d_inner_sub(int *borrow, unsigned char *r, unsigned char *a, unsigned char *b, int n);
SORVANE_EXPORT void ddfun1(unsigned char *a, int n);
SORVANE_EXPORT void d_inner_mov(unsigned char *dst, unsigned char *src, int n);
SORVANE_EXPORT double *ddfun2(int lo, int hi);
SORVANE_EXPORT void ddfun3(double *v, int lo);

/* ---- Transforms, product and reciprocal ------------------------------- */

SORVANE_EXPORT void ddfun4(double *z, unsigned int m, int sigma);
SORVANE_EXPORT void ddfun5(double *x, unsigned int n, int sigma);
SORVANE_EXPORT void d_inner_mul(unsigned char *r, unsigned char *a, unsigned char *b, int na, int nb);
SORVANE_EXPORT void d_inner_inv(unsigned char *u, unsigned char *v, int n, int m);

/* ---- Conversions ------------------------------------------------------ */

SORVANE_EXPORT void int2d(int i, struct dloat *v);
SORVANE_EXPORT void float2d(float x, struct dloat *v);
SORVANE_EXPORT float dloat2f(struct dloat *v);

/* ---- Signed arithmetic ------------------------------------------------ */

SORVANE_EXPORT void dadd(int *flag, struct dloat *r, struct dloat *a, struct dloat *b);
SORVANE_EXPORT void dmul(int *flag, struct dloat *r, struct dloat *a, struct dloat *b);
SORVANE_EXPORT void dinv(struct dloat *r, struct dloat *a);
SORVANE_EXPORT int dabsbig(struct dloat *x, struct dloat *y);
SORVANE_EXPORT void sum(struct dloat *r, struct dloat **a, struct dloat **b, int n);

/* ---- Exponential ------------------------------------------------------ */

SORVANE_EXPORT void d_exp(struct dloat *r, struct dloat *x);
SORVANE_EXPORT void dexp1(int *flag, struct dloat *r, struct dloat *x);
SORVANE_EXPORT void dexp(int *flag, struct dloat *r, struct dloat *x);

/* ---- Decimal display -------------------------------------------------- */

SORVANE_EXPORT void myshow(struct dloat *v, int n);

/* ---- Precision-scoped numbers ----------------------------------------- */

SORVANE_EXPORT struct hpn *create_hpn(int precision);
SORVANE_EXPORT void free_hpn(struct hpn *h);
SORVANE_EXPORT void int2hpn(int i, struct hpn *h);
SORVANE_EXPORT void show_hpn(struct hpn *h, int n);
SORVANE_EXPORT void hpn_exp(int *flag, struct hpn *r, struct hpn *x);

#ifdef __cplusplus
}
#endif

/* Internal to the arithmetic (not exported). */
#ifdef __cplusplus
int d_inner_cmp(struct dloat *x, struct dloat *y);
#endif

#endif
