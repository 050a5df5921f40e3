/* conv.cpp: conversions between machine numbers and dloat numbers: int2d, float2d, dloat2f. */
#include "dloat.h"
#include "../fail.h"

#include <cfloat>
#include <climits>
#include <cmath>

/* ln(256) rounded to double. Both conversions of floating-point values use
 * this one value, so that float2d and dloat2f agree on every power of 256. */
static const double ln256 = 5.545177444479562;

/* The base-256 digits of i are written from the last position backwards, so a
 * value too large for the precision leaves its P low-order digits behind when
 * the conversion fails. A value that fits is then shifted up to normal form. */
void int2d(int i, struct dloat *v)
{
    if (i < 0)
        sorvane_fail("Error: Input i of function `void int2d(int i, struct dloat *v)' "
                     "must be not less than 0, Now, i= %d\n", i);

    const int p = d_inner_precision;
    unsigned char *d = v->digits;
    v->sign = 1;
    v->exponent = 0;
    if (p < 1)
        sorvane_fail("Error: Precision is too small, cannot transform i= %d\n", i);

    unsigned int q = static_cast<unsigned int>(i);
    for (int j = p; j >= 1; j--) {
        d[j] = static_cast<unsigned char>(q & 255u);
        q >>= 8;
    }
    if (q != 0)
        sorvane_fail("Error: Precision is too small, cannot transform i= %d\n", i);

    /* A non-zero i has at most four significant digits, all at the end. */
    int k = p - 3 > 1 ? p - 3 : 1;
    while (k <= p && d[k] == 0)
        k++;
    if (k > p)
        return; /* i = 0: every digit is already 0, sign +1, exponent 0 */
    int shift = k - 1;
    if (shift > 0) {
        for (int j = 1; j <= p - shift; j++)
            d[j] = d[j + shift];
        for (int j = p - shift + 1; j <= p; j++)
            d[j] = 0;
    }
    v->exponent = p - k;
}

/* x = m * 256^f with 1 <= m < 256, found through the logarithm; the digits are
 * then those of the double m, so at most the first eight can be non-zero. */
void float2d(float x, struct dloat *v)
{
    const int p = d_inner_precision;
    unsigned char *d = v->digits;
    double a;
    if (x < 0.0f) {
        v->sign = -1;
        a = -static_cast<double>(x);
    } else {
        v->sign = 1;
        a = static_cast<double>(x);
    }

    if (a == 0.0) {
        v->sign = 1;
        v->exponent = 0;
        for (int j = 1; j <= p; j++)
            d[j] = 0;
        return;
    }

    /* A NaN or an infinity has no exponent: it gets the smallest int as its
     * exponent and zero digits, keeping the sign found above. Converting the
     * non-finite logarithm to int would be undefined, so it is never tried. */
    if (!std::isfinite(a)) {
        v->exponent = INT_MIN;
        for (int j = 1; j <= p; j++)
            d[j] = 0;
        return;
    }

    double b = std::log(a) / ln256;
    double f = std::floor(b);
    v->exponent = static_cast<int>(f); /* -19 .. 15 for a finite single */
    double m = std::exp((b - f) * ln256);
    for (int j = 1; j <= p; j++) {
        double t = std::trunc(m);
        d[j] = static_cast<unsigned char>(static_cast<unsigned int>(t) & 255u);
        m = (m - t) * 256.0;
    }
}

/* The value of the first four digits, rounded once to single precision, times
 * the power of 256 formed on its own. The power alone decides the range: from
 * exponent 16 on it is infinite, from -19 down it is 0. */
float dloat2f(struct dloat *v)
{
    const unsigned char *d = v->digits;
    if (d[1] == 0)
        return 0.0f;

    const int p = d_inner_precision;
    int n = p < 4 ? p : 4;
    double mant = d[n]; /* four digits are 32 bits: exact in a double */
    for (int j = n - 1; j >= 1; j--)
        mant = mant * 0.00390625 + d[j];

    double pw = std::exp(static_cast<double>(v->exponent) * ln256);
    /* Above the single range the power is infinite, as IEEE rounding would
     * make it; written out because the narrowing is not defined otherwise. */
    float power = pw > static_cast<double>(FLT_MAX) ? HUGE_VALF : static_cast<float>(pw);
    return static_cast<float>(mant) * power * static_cast<float>(v->sign);
}
