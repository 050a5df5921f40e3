/* show.cpp: decimal display of a dloat number on R's console: myshow. */
#include "dloat_internal.h"

#include <R_ext/Print.h>

#include <climits>

int show_store_digit(unsigned char *buf, int i, int d)
{
    if (d != 10) {
        buf[i] = static_cast<unsigned char>(d);
        return 0;
    }
    /* A ten is one more in the digit before, which may itself roll over from
     * nine; entry 0 takes what passes the first digit. */
    buf[i] = 0;
    int j = i - 1;
    while (j > 0 && buf[j] == 9) {
        buf[j] = 0;
        j--;
    }
    buf[j] = static_cast<unsigned char>(buf[j] + 1);
    return 1;
}

void show_print_digits(const unsigned char *buf, int n, long long k)
{
    /* With a carry in entry 0 the number has one more decimal place: entry 0
     * leads and the last entry falls off. */
    const int s = buf[0] != 0 ? 1 : 0;
    Rprintf("%1d.", static_cast<int>(buf[1 - s]));
    for (int i = 2 - s; i <= n - s; i++)
        Rprintf("%1d", static_cast<int>(buf[i]));
    const long long shown = k + s;
    /* Only a number near the ends of the exponent range has a decimal
     * exponent beyond an int. */
    if (shown >= INT_MIN && shown <= INT_MAX)
        Rprintf("E%+d", static_cast<int>(shown));
    else
        Rprintf("E%+lld", shown);
}

/* Base 256 to base 10 in the library's own arithmetic: v is scaled by ten or
 * by one tenth until it lies below 1, having come from 1 or more, and each
 * multiplication by ten then lifts the next decimal digit into the integer
 * part, which is taken away again. */
void myshow(struct dloat *v, int n)
{
    if (v->digits[1] == 0) {
        Rprintf("0\n");
        return;
    }
    /* Fewer than one digit cannot be shown in this notation; one is the
     * least that keeps its shape. */
    if (n < 1)
        n = 1;

    const long long entries = static_cast<long long>(n) + 1;
    scratch_buffer<unsigned char> hold(entries);
    hold.zero(entries);
    unsigned char *buf = hold.get();
    dloat_scratch s(4);
    struct dloat *ten = s[1], *tenth = s[2], *product = s[3], *whole = s[4];
    int ignored;

    if (v->sign < 0) {
        Rprintf("%s", "-");
        v->sign = 1;
    } else {
        Rprintf("%s", "+");
    }

    int2d(10, ten);
    dinv(tenth, ten);
    auto scale = [&](struct dloat *factor) {
        dmul(&ignored, product, v, factor);
        dcopy(v, product);
    };

    /* k is the decimal weight of the first digit to be extracted. */
    long long k = 0;
    while (v->exponent < 0) {
        scale(ten);
        k--;
    }
    for (;;) {
        scale(tenth);
        if (v->exponent < 0)
            break;
        k++;
    }

    bool stop = false;
    for (int i = 1; i <= n; i++) {
        scale(ten);
        /* Exponent 0: the integer part is the next digit. Below 1 (a leading
         * zero) the entry stays 0; after a carry every digit stays 0. */
        if (stop || v->exponent != 0)
            continue;
        const int d = v->digits[1];
        if (show_store_digit(buf, i, d))
            stop = true;
        letitbe0(whole);
        whole->digits[1] = static_cast<unsigned char>(d);
        whole->sign = d != 0 ? -v->sign : v->sign;
        dadd(&ignored, product, v, whole);
        dcopy(v, product);
    }

    show_print_digits(buf, n, k);
}
