/* inv.cpp: reciprocal of a digit string by Newton iteration. */
#include "dloat_internal.h"

#include <cmath>

/* Newton's iteration for 1/v, u <- u (2 - u v), started from a double
 * estimate built from the leading digits of v. Each pass roughly doubles the
 * number of correct digits; it ends when the correction 2 - u v, cut to n
 * digits, has zeros in all of digits 2 .. n-1 (digits 1 and n are not looked
 * at), that is when u v agrees with 1 to within a unit of digit n - 1, and
 * after the first pass when n = 2. All products go through d_inner_mul and
 * are truncated to n digits. */
void d_inner_inv(unsigned char *u, unsigned char *v, int n, int m)
{
    const long long wide = n > m ? n : m;
    /* Product buffer B of 2 wide + 1 digits and correction string W of
     * wide + 1 digits, in one block. */
    const long long bytes = (2 * wide + 1) + (wide + 1);
    scratch_buffer<unsigned char> hold(bytes, "a reciprocal");
    unsigned char *B = hold.get();
    unsigned char *W = B + (2 * wide + 1);

    /* Estimate from at most four leading digits: x = v[1] + v[2]/256 + ...,
     * then the digits of the double 1/x. A divisor that starts with zeros
     * there gives zero digits, and the first pass below then stops. */
    const int lead = m < 4 ? m : 4;
    double x = v[lead];
    for (int i = lead - 1; i >= 1; i--)
        x = x * 0.00390625 + v[i];
    if (x == 0.0) {
        for (int j = 1; j <= n; j++)
            u[j] = 0;
    } else {
        double y = 1.0 / x;
        for (int j = 1; j <= n; j++) {
            const double t = std::trunc(y);
            u[j] = static_cast<unsigned char>(static_cast<long long>(t) & 255);
            y = (y - t) * 256.0;
        }
    }

    for (;;) {
        d_inner_mul(B, u, v, n, m);      /* u v, n + m digits */
        d_inner_mov(W, B + 1, n);        /* cut to n digits, units first */
        ddfun1(W, n);                    /* -u v */
        W[1] = static_cast<unsigned char>((W[1] + 2) & 255); /* 2 - u v */
        d_inner_mul(B, W, u, n, n);
        d_inner_mov(u, B + 1, n);        /* u (2 - u v), n digits */
        if (n == 2)
            break;
        bool settled = true;
        for (int k = 2; k <= n - 1; k++) {
            if (W[k] != 0) {
                settled = false;
                break;
            }
        }
        if (settled)
            break;
    }
}
