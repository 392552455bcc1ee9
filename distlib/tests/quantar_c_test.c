/* Opens libQuantar.so the way a C host does and calls every export once.
 * The prototypes come from the header, so a signature drift breaks the
 * build. Exit code 0 on success. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>

#include "distlib/quantar.h"

/* Check counts each mismatch here, and main exits with 1 when any occurred. */
static int failures = 0;

static void Check(const char* what, float actual, float expected, float tolerance) {
  /* The comparison is negated so that a NaN result also counts as a failure, since every
     comparison with NaN is false. */
  if (!(fabsf(actual - expected) <= tolerance)) {
    fprintf(stderr, "%s: got %.7g, expected %.7g\n", what, actual, expected);
    ++failures;
  }
}

/* Declares p_name with the type of the header's prototype and binds it by symbol name; dlsym
   yields NULL for an absent symbol. */
#define BIND(lib, name) __typeof__(name)* p_##name = (__typeof__(name)*)dlsym(lib, #name)

int main(void) {
  /* RTLD_NOW resolves every symbol at open time, so an unresolvable dependency fails here rather
     than at the first call. */
  void* lib = dlopen(QUANTAR_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "cannot open %s: %s\n", QUANTAR_PATH, dlerror());
    return 1;
  }
  BIND(lib, vf_N);
  BIND(lib, vf_Nalpha);
  BIND(lib, vf_T);
  BIND(lib, vf_Talpha);
  BIND(lib, vf_Chi2);
  BIND(lib, vf_Chi2alpha);
  BIND(lib, vf_F);
  BIND(lib, vf_Falpha);
  BIND(lib, vf_PROB);
  if (!p_vf_N || !p_vf_Nalpha || !p_vf_T || !p_vf_Talpha || !p_vf_Chi2 || !p_vf_Chi2alpha ||
      !p_vf_F || !p_vf_Falpha || !p_vf_PROB) {
    fprintf(stderr, "an entry point is missing\n");
    return 1;
  }

  /* Reference values: Boost.Math 1.74 in double precision. */
  float p = 0.975f, x = 0.0f, missing = -10000.0f;
  int32_t df = 5, df1 = 3, df2 = 10, one = 1;
  Check("vf_N(0.975)", p_vf_N(&p), 1.959964f, 2e-6f);
  /* A tolerance of 0 demands exactly 0.5. */
  Check("vf_Nalpha(0)", p_vf_Nalpha(&x), 0.5f, 0.0f);
  Check("vf_T(0.975, 5)", p_vf_T(&p, &df), 2.570582f, 4e-6f);
  Check("vf_T(-10000, 5)", p_vf_T(&missing, &df), -10000.0f, 0.0f);
  x = 2.015048f;
  Check("vf_Talpha(2.015048, 5)", p_vf_Talpha(&x, &df), 0.95f, 2e-6f);
  p = 0.95f;
  df = 10;
  Check("vf_Chi2(0.95, 10)", p_vf_Chi2(&p, &df), 18.30704f, 4e-5f);
  x = 18.30704f;
  Check("vf_Chi2alpha(18.30704, 10)", p_vf_Chi2alpha(&x, &df), 0.95f, 2e-6f);
  Check("vf_F(0.95, 3, 10)", p_vf_F(&p, &df1, &df2), 3.708265f, 8e-6f);
  x = -3.0f;
  df1 = 2;
  df2 = 3;
  /* A negative X counts as 0, so the answer must be exactly 0. */
  Check("vf_Falpha(-3, 2, 3)", p_vf_Falpha(&x, &df1, &df2), 0.0f, 0.0f);
  x = 1.0f;
  /* With one degree each the series takes its odd-odd branch: 2/pi times atan(1) is 0.5. */
  Check("vf_PROB(1, 1, 1)", p_vf_PROB(&one, &one, &x), 0.5f, 1e-7f);

  dlclose(lib);
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0;
}
