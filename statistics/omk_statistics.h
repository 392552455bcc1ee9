/* Statistics library (libOMKStatistics.so): critical values and
 * distribution functions of the normal, t, chi-square and F distributions
 * with their selectable back ends, and a least-squares statistics object
 * behind a current-object handle interface. Valid C.
 *
 * Types: long double is the 80-bit extended type of x86-64; Boolean results
 * are one byte (0 false, 1 true); texts are owned by the library and stay
 * valid while it is loaded. Functions that cannot produce a value answer the
 * marker -9999.9999.
 *
 * The library reads "OMKStatistics.ini" from the current directory when it
 * is loaded (keys LibraryMode-N, LibraryMode-T, LibraryMode-C,
 * LibraryMode-F, EnsureVFdll).
 *
 * Statistics objects: StatisticsCreate makes a new object current,
 * StatisticsSelect switches to another, StatisticsTerminate destroys the
 * current one. The library owns the objects until then. Without a current
 * object (or with a handle that is not a live object) the statistics calls
 * answer the marker or 0 and do nothing.
 *
 * One calling thread. */
#ifndef XYLOR_OMK_STATISTICS_H
#define XYLOR_OMK_STATISTICS_H

#include <stdint.h>

#include "common/xylor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Distribution functions: lower-tail quantiles and probabilities. */
XYLOR_API double Krit_Normal(double p);
XYLOR_API double Alpha_n(double z);
XYLOR_API long double Krit_t(long double p, int32_t df);
XYLOR_API long double Alpha_t(long double t, int32_t df);
XYLOR_API long double Krit_chi2(long double p, int32_t df);
XYLOR_API long double Alpha_chi2(long double x, int32_t df);
/* df1 numerator, df2 denominator degrees of freedom. */
XYLOR_API long double Krit_F(long double p, int32_t df1, int32_t df2);
XYLOR_API long double Alpha_F(long double x, int32_t df1, int32_t df2);
/* Probability of the correlation coefficient r with df degrees of freedom
 * (n - 2 for n pairs). */
XYLOR_API long double CorrelationProbability(long double r, int32_t df);

/* ---- Library modes: 0 approximations, 1 Algorithm 322, 2 libQuantar. */
XYLOR_API int32_t LibraryCount(void);
/* Display name of library 0...2; "" for other indexes. */
XYLOR_API const char* LibraryName(int32_t index);
XYLOR_API uint8_t ReadModeLibraryN(void);
XYLOR_API uint8_t ReadModeLibraryT(void);
XYLOR_API uint8_t ReadModeLibraryC(void);
XYLOR_API uint8_t ReadModeLibraryF(void);
/* Mode 2 loads libQuantar; when that fails the distribution gets mode 1. */
XYLOR_API void SetModeLibraryNormal(uint8_t mode);
XYLOR_API void SetModeLibraryT(uint8_t mode);
XYLOR_API void SetModeLibraryChi2(uint8_t mode);
XYLOR_API void SetModeLibraryF(uint8_t mode);
/* 1 when libQuantar is loaded (loads it if needed). */
XYLOR_API uint8_t EnableVF(void);

/* ---- Statistics object. */
/* A new object; it becomes the current one. */
XYLOR_API void* StatisticsCreate(void);
/* Makes `handle` current; its 0-based position among the live objects, or
 * -1 when it is not one. */
XYLOR_API int32_t StatisticsSelect(void* handle);
/* Adds the pair (x, y) to the current object; note the order, y first.
 * 1 added, 0 refused (x or y is -9999.9999, or no current object). */
XYLOR_API int32_t StatisticsAddData(double y, double x);
/* Fits the polynomial of the given degree (truncated toward zero, low 8
 * bits) and answers the correlation coefficient R. */
XYLOR_API double StatisticsExecute(double degree);
XYLOR_API int32_t StatisticsCount(void);
/* Coefficient `index` (0 ... fitted degree) of the fitted polynomial. */
XYLOR_API double StatisticsRegresCoeff(int32_t index);
/* The fitted polynomial at x. */
XYLOR_API double StatisticsEstimate(double x);
/* Destroys the current object: -1 when one was destroyed, 0 when none. */
XYLOR_API int32_t StatisticsTerminate(void);

#ifdef __cplusplus
}
#endif

#endif
