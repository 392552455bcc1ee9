/* Distribution function library (libQuantar.so): standard normal, Student t,
 * chi-square and F distribution functions and their inverses, plus the
 * single-precision Algorithm 322 series of the F distribution. Loaded at run
 * time by name ("Quantar.dll") and bound by function name; valid C.
 *
 * Conventions
 * - Every argument is passed by reference: values and probabilities as
 *   single-precision reals, degrees of freedom as 32-bit integers. Every
 *   result is a single-precision real.
 * - Probabilities are lower-tail: P(X <= x); quantiles answer the x of a
 *   lower-tail probability.
 * - The missing-value marker is -10000.0. A first argument within 0.0002 of
 *   it marks a missing input and yields -10000.0 (not for vf_PROB).
 * - Quantiles clamp P into [0, 1]. At P = 0 they answer the lower end of the
 *   support (-infinity for normal and t, 0 for chi-square and F), at P = 1
 *   +infinity. Degrees of freedom below 1, and a NaN argument, yield -10000.0.
 * - Nothing here prints, throws or ends the process.
 *
 * State: none that callers see. The functions are reentrant.
 */
#ifndef XYLOR_QUANTAR_H
#define XYLOR_QUANTAR_H

#include <stdint.h>

#include "common/xylor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Standard normal quantile of P. */
XYLOR_API float vf_N(const float* P);
/* P(Z <= X), Z standard normal. */
XYLOR_API float vf_Nalpha(const float* X);
/* Student t quantile of P with DF degrees of freedom. */
XYLOR_API float vf_T(const float* P, const int32_t* DF);
/* P(T <= t) with DF degrees of freedom. */
XYLOR_API float vf_Talpha(const float* T, const int32_t* DF);
/* Chi-square quantile of P with DF degrees of freedom. */
XYLOR_API float vf_Chi2(const float* P, const int32_t* DF);
/* P(chi2 <= X); a negative X counts as 0. */
XYLOR_API float vf_Chi2alpha(const float* X, const int32_t* DF);
/* F quantile of P, DFN numerator and DFD denominator degrees of freedom. */
XYLOR_API float vf_F(const float* P, const int32_t* DFN, const int32_t* DFD);
/* P(F <= X); a negative X counts as 0. */
XYLOR_API float vf_Falpha(const float* X, const int32_t* DFN, const int32_t* DFD);
/* P(F <= X) by the finite series of CACM Algorithm 322, M numerator and N
 * denominator degrees of freedom (reduced to 300 and 5000 when larger).
 * -1.0 when either is below 1; the result is clamped into [0, 1]. */
XYLOR_API float vf_PROB(const int32_t* M, const int32_t* N, const float* X);

#ifdef __cplusplus
}
#endif

#endif
