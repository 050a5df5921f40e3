/* hpn.cpp: numbers that carry their own working precision: create_hpn, free_hpn, int2hpn, show_hpn, hpn_exp. */
#include "dloat_internal.h"

#include <cstdlib>

struct hpn *create_hpn(int precision)
{
    scratch_buffer<struct hpn> h(1);
    h->precision = precision;
    {
        precision_scope scope(precision);
        h->value = create_dloat();
    }
    return h.release();
}

void free_hpn(struct hpn *h)
{
    if (h == nullptr)
        return;
    free_dloat(h->value);
    std::free(h);
}

void int2hpn(int i, struct hpn *h)
{
    precision_scope scope(h->precision);
    int2d(i, h->value);
}

void show_hpn(struct hpn *h, int n)
{
    precision_scope scope(h->precision);
    myshow(h->value, n);
}

void hpn_exp(int *flag, struct hpn *r, struct hpn *x)
{
    precision_scope scope(r->precision);
    if (x->precision >= r->precision) {
        dexp(flag, r->value, x->value);
        return;
    }
    /* x has fewer digits than r's precision reads: widen a copy of it with
     * zeros, so that nothing past x's own digit array is touched. */
    dloat_scratch s(1);
    struct dloat *wide = s[1];
    wide->sign = x->value->sign;
    wide->exponent = x->value->exponent;
    for (int j = 1; j <= r->precision; j++)
        wide->digits[j] = j <= x->precision ? x->value->digits[j] : 0;
    dexp(flag, r->value, wide);
}
