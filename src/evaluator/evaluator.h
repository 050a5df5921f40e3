/* evaluator.h: module state and functions of the Coxian distribution evaluator. */
#ifndef SORVANE_EVALUATOR_H
#define SORVANE_EVALUATOR_H

#include "../export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Module state. The scalars keep their values for the life of the loaded
 * library; the seven vectors are 1-based (slot 0 unused) and exist only while
 * one call of the driver runs. */
extern SORVANE_EXPORT int ord;          /* 1 density, 2 distribution function */
extern SORVANE_EXPORT int xn;           /* number of x values */
extern SORVANE_EXPORT int pn;           /* number of phases */
extern SORVANE_EXPORT int lower_tail;   /* stored, never read */
extern SORVANE_EXPORT int log_p;        /* stored, never read */
extern SORVANE_EXPORT int log_ord;      /* stored, never read */
extern SORVANE_EXPORT double *xv;       /* x values, xn + 1 slots */
extern SORVANE_EXPORT double *pbv;      /* stopping probabilities, pn + 1 slots */
extern SORVANE_EXPORT double *lmbd;     /* given rates, pn + 1 slots */
extern SORVANE_EXPORT double *srt;      /* visiting order (phase numbers), pn + 1 slots */
extern SORVANE_EXPORT double *betav;    /* separated rates, pn + 1 slots */
extern SORVANE_EXPORT double *weightv;  /* mixture weights, pn + 1 slots */
extern SORVANE_EXPORT double *outv;     /* results, xn + 1 slots */
extern SORVANE_EXPORT double tolerance;          /* 0.001 */
extern SORVANE_EXPORT int suggested_precision;   /* 20 base-256 digits */
extern SORVANE_EXPORT int hpnflag;               /* 1 until double precision is shown to suffice */

/* 1-based double vectors. */
SORVANE_EXPORT double *create_vec(int n);
SORVANE_EXPORT void free_vec(double *v);
SORVANE_EXPORT void free_c_matrix(double **m, int n);

/* Rate separation. */
SORVANE_EXPORT void basic_coef_mod(double *a, int *v, double *b, double s, int n);
SORVANE_EXPORT void coef_mod(double *a, int *v, double *b, double tol, int n);
SORVANE_EXPORT void coef_mod_from_1(double tol, int n);

/* Mixture weights, precision bound and evaluation. */
SORVANE_EXPORT void weightv_ini(void);
SORVANE_EXPORT long double prec_low_bound(void);
SORVANE_EXPORT void compute_dcox(double *x, double *out, int n);
SORVANE_EXPORT void compute_pcox(double *x, double *out, int n);

/* High-precision probe. */
SORVANE_EXPORT double mymain(double x);

#ifdef __cplusplus
}
#endif

#endif
