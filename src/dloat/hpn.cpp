/* hpn.cpp: numbers that carry their own working precision. */
#include "dloat.h"

/* PLACEHOLDER: not yet implemented. */
struct hpn *create_hpn(int) { return nullptr; }
void free_hpn(struct hpn *) {}
void int2hpn(int, struct hpn *) {}
void show_hpn(struct hpn *, int) {}
void hpn_exp(int *, struct hpn *, struct hpn *) {}
