/* Opens libOMKStatistics.so the way a C host does: the settings file is read
 * at load time from the current directory, then the distribution exports and
 * the handle interface are driven through their documented sequences. The
 * prototypes come from the header, so a signature drift breaks the build.
 * Exit code 0 on success. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "statistics/omk_statistics.h"

static int failures = 0;

#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

#define NEAR(actual, expected, tolerance) \
  CHECK(fabsl((long double)(actual) - (expected)) <= (tolerance))

#define BIND(name)                                                   \
  __typeof__(name)* p_##name = (__typeof__(name)*)dlsym(lib, #name); \
  if (p_##name == NULL) {                                            \
    fprintf(stderr, "missing export %s\n", #name);                   \
    return 1;                                                        \
  }

static const double kMarker = -9999.9999;

int main(void) {
  /* A private working directory holding the settings file. */
  char directory[] = "/tmp/omkstat-c-XXXXXX";
  char previous[4096];
  if (getcwd(previous, sizeof previous) == NULL || mkdtemp(directory) == NULL ||
      chdir(directory) != 0) {
    perror("working directory");
    return 1;
  }
  FILE* ini = fopen("OMKStatistics.ini", "w");
  if (ini == NULL) {
    perror("OMKStatistics.ini");
    return 1;
  }
  fputs("LibraryMode-N=0\nLibraryMode-C=0\n", ini);
  fclose(ini);

  void* lib = dlopen(OMKSTATISTICS_PATH, RTLD_NOW | RTLD_LOCAL);
  remove("OMKStatistics.ini");
  if (chdir(previous) != 0 || rmdir(directory) != 0) {
    perror("cleanup");
  }
  if (lib == NULL) {
    fprintf(stderr, "cannot open %s: %s\n", OMKSTATISTICS_PATH, dlerror());
    return 1;
  }

  BIND(Krit_Normal)
  BIND(Alpha_n)
  BIND(Krit_t) BIND(Alpha_t) BIND(Krit_chi2) BIND(Alpha_chi2) BIND(Krit_F) BIND(Alpha_F)
      BIND(CorrelationProbability) BIND(LibraryCount) BIND(LibraryName) BIND(ReadModeLibraryN)
          BIND(ReadModeLibraryT) BIND(ReadModeLibraryC) BIND(ReadModeLibraryF)
              BIND(SetModeLibraryNormal) BIND(SetModeLibraryT) BIND(SetModeLibraryChi2)
                  BIND(SetModeLibraryF) BIND(EnableVF) BIND(StatisticsCreate) BIND(StatisticsSelect)
                      BIND(StatisticsAddData) BIND(StatisticsExecute) BIND(StatisticsCount)
                          BIND(StatisticsRegresCoeff) BIND(StatisticsEstimate)
                              BIND(StatisticsTerminate)

      /* Modes as read at load time. */
      CHECK(p_ReadModeLibraryN() == 0);
  CHECK(p_ReadModeLibraryT() == 1);
  CHECK(p_ReadModeLibraryC() == 0);
  CHECK(p_ReadModeLibraryF() == 1);
  CHECK(p_LibraryCount() == 3);
  CHECK(strcmp(p_LibraryName(2), "Fortran IMSL library") == 0);
  CHECK(strcmp(p_LibraryName(3), "") == 0);

  /* Library-0 values (scripts/statistics_reference.py). */
  NEAR(p_Krit_Normal(0.975), 1.96039491692534L, 1e-12L);
  NEAR(p_Krit_t(0.975L, 5), 2.57113801787821L, 1e-12L);
  NEAR(p_Krit_chi2(0.95L, 10), 18.3100900586085L, 1e-11L);
  CHECK(p_Krit_Normal(1.2) == kMarker);
  CHECK(p_Alpha_n(0.0) == 0.5);
  /* The C caller's doubles 0.99995 and 0.00005 both sit on the clamp bounds:
   * neither is doubled, and the two answers are mirror images. */
  NEAR(p_Krit_Normal(0.99995), 3.8906, 5e-4L);
  NEAR(p_Krit_Normal(0.99995), -p_Krit_Normal(0.00005), 1e-9L);
  NEAR(p_Krit_Normal(0.99999), 2 * p_Krit_Normal(0.99995), 1e-12L);
  NEAR(p_Krit_Normal(0.00001), 2 * p_Krit_Normal(0.00005), 1e-12L);
  /* NaN gives the marker in modes 0 (normal, chi-square) and 1 (t, F). */
  CHECK(p_Krit_Normal(NAN) == kMarker);
  CHECK(p_Alpha_n(NAN) == kMarker);
  NEAR(p_Krit_chi2(NAN, 5), kMarker, 1e-6L);
  NEAR(p_Alpha_chi2(NAN, 5), kMarker, 1e-6L);
  NEAR(p_Krit_t(NAN, 5), kMarker, 1e-6L);
  NEAR(p_Alpha_t(NAN, 5), kMarker, 1e-6L);
  NEAR(p_Krit_F(NAN, 3, 7), kMarker, 1e-6L);
  NEAR(p_Alpha_F(NAN, 3, 7), kMarker, 1e-6L);
  /* Exact-series value (Boost.Math: P(F(11, 13) <= 2.6)). */
  NEAR(p_Alpha_F(2.6L, 11, 13), 0.947720L, 5e-6L);
  CHECK(p_Krit_F(0.9L, 5, 5000) == p_Krit_chi2(0.9L, 5) / 5);
  NEAR(p_Alpha_t(1.0L, 0), kMarker, 1e-6L);
  NEAR(p_CorrelationProbability(0.6L, 10), p_Alpha_t(0.6L * sqrtl(10) / sqrtl(1 - 0.36L), 10),
       1e-15L);

  /* Mode 2: libQuantar sits beside this library. */
  CHECK(p_EnableVF() == 1);
  p_SetModeLibraryT(2);
  CHECK(p_ReadModeLibraryT() == 2);
  CHECK(p_ReadModeLibraryN() == 0);
  NEAR(p_Krit_t(0.975L, 5), 2.570582L, 4e-6L);
  p_SetModeLibraryT(1);

  /* Without a current object every call is safe. */
  CHECK(p_StatisticsTerminate() == 0);
  CHECK(p_StatisticsAddData(1, 2) == 0);
  CHECK(p_StatisticsCount() == 0);
  CHECK(p_StatisticsExecute(1) == kMarker);
  CHECK(p_StatisticsEstimate(1) == kMarker);
  CHECK(p_StatisticsRegresCoeff(0) == kMarker);
  CHECK(p_StatisticsSelect(NULL) == -1);
  int notAnObject = 0;
  CHECK(p_StatisticsSelect(&notAnObject) == -1);
  CHECK(p_StatisticsCount() == 0);
  CHECK(p_StatisticsTerminate() == 0);

  /* One regression; the dependent value comes first. */
  void* a = p_StatisticsCreate();
  CHECK(a != NULL);
  CHECK(p_StatisticsEstimate(1) == kMarker); /* not calculated yet, warns */
  CHECK(p_StatisticsAddData(6, 3) == 1);
  CHECK(p_StatisticsAddData(kMarker, 4) == 0);
  CHECK(p_StatisticsAddData(4, kMarker) == 0);
  CHECK(p_StatisticsAddData(2, 1) == 1);
  CHECK(p_StatisticsAddData(4, 2) == 1);
  CHECK(p_StatisticsCount() == 3);
  NEAR(p_StatisticsExecute(1.9), 1.0L, 1e-12L); /* degree 1 */
  NEAR(p_StatisticsRegresCoeff(0), 0.0L, 1e-12L);
  NEAR(p_StatisticsRegresCoeff(1), 2.0L, 1e-12L);
  CHECK(p_StatisticsRegresCoeff(2) == kMarker);
  CHECK(p_StatisticsRegresCoeff(-1) == kMarker);
  NEAR(p_StatisticsEstimate(5), 10.0L, 1e-12L);
  CHECK(p_StatisticsAddData(11, 4) == 1);
  p_StatisticsExecute(258); /* low 8 bits: degree 2 */
  CHECK(p_StatisticsRegresCoeff(2) != kMarker);
  CHECK(p_StatisticsRegresCoeff(3) == kMarker);
  CHECK(p_StatisticsExecute(NAN) == kMarker);

  /* Two objects: A then B; select A, terminate it. */
  void* b = p_StatisticsCreate();
  CHECK(b != NULL && b != a);
  CHECK(p_StatisticsCount() == 0); /* B is current */
  CHECK(p_StatisticsSelect(a) == 0);
  CHECK(p_StatisticsCount() == 4);
  CHECK(p_StatisticsTerminate() == -1);
  CHECK(p_StatisticsCount() == 0); /* no current object */
  CHECK(p_StatisticsSelect(a) == -1);
  CHECK(p_StatisticsAddData(1, 1) == 0); /* a destroyed handle is never used */
  CHECK(p_StatisticsSelect(b) == 0);
  CHECK(p_StatisticsTerminate() == -1);
  CHECK(p_StatisticsTerminate() == 0);

  dlclose(lib);
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  return 0;
}
