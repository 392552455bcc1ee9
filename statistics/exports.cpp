// The 28 C exports of libOMKStatistics.so over the distribution code and
// TStatistics. No exception leaves an export: each answers its marker.
#include "statistics/omk_statistics.h"

#include <cmath>

#include "statistics/distributions.h"
#include "statistics/statistics_object.h"

namespace {

// The extended marker rounded to double, for the double-precision exports; the long double exports
// answer StatisticsMissingValue unchanged.
constexpr double kMarker = static_cast<double>(xylor::StatisticsMissingValue);

// The handle most recently created or selected; it may name no live object.
void* currentHandle = nullptr;

// The current object, only when its handle is one of the live objects.
xylor::TStatistics* Current() {
  if (currentHandle == nullptr) {
    return nullptr;
  }
  // A null handle, or one the registry does not list (destroyed, or not made by StatisticsCreate),
  // answers null, so the statistics exports treat it as having no current object.
  auto* candidate = static_cast<xylor::TStatistics*>(currentHandle);
  return xylor::StatisticsRegistryIndex(candidate) >= 0 ? candidate : nullptr;
}

// Runs body and answers onError for any exception. Result is fixed by onError, so body's answer
// must convert to it; the void exports pass an int they then discard.
template <typename Result, typename Body>
Result Guarded(Result onError, Body body) {
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

// The low 8 bits of the degree truncated toward zero; false when it is not
// a finite number.
bool DegreeByte(double degree, uint8_t& out) {
  if (!std::isfinite(degree)) {
    return false;
  }
  // fmod keeps the sign of the dividend, hence the wrap. 257.9 truncates to 257 and gives 1; -1.5
  // truncates to -1, fmod gives -1, and the wrap makes 255.
  double wrapped = std::fmod(std::trunc(degree), 256.0);
  if (wrapped < 0.0) {
    wrapped += 256.0;
  }
  out = static_cast<uint8_t>(wrapped);
  return true;
}

}  // namespace

extern "C" {

// p widens to extended precision and the answer narrows back to double; an exception answers the
// double marker.
double Krit_Normal(double p) {
  return Guarded(kMarker, [&] { return static_cast<double>(xylor::Krit_Normal(p)); });
}

double Alpha_n(double z) {
  return Guarded(kMarker, [&] { return static_cast<double>(xylor::Alpha_n(z)); });
}

long double Krit_t(long double p, int32_t df) {
  return Guarded(xylor::StatisticsMissingValue, [&] { return xylor::Krit_t(p, df); });
}

long double Alpha_t(long double t, int32_t df) {
  return Guarded(xylor::StatisticsMissingValue, [&] { return xylor::Alpha_t(t, df); });
}

long double Krit_chi2(long double p, int32_t df) {
  return Guarded(xylor::StatisticsMissingValue, [&] { return xylor::Krit_chi2(p, df); });
}

long double Alpha_chi2(long double x, int32_t df) {
  return Guarded(xylor::StatisticsMissingValue, [&] { return xylor::Alpha_chi2(x, df); });
}

long double Krit_F(long double p, int32_t df1, int32_t df2) {
  return Guarded(xylor::StatisticsMissingValue, [&] { return xylor::Krit_F(p, df1, df2); });
}

long double Alpha_F(long double x, int32_t df1, int32_t df2) {
  return Guarded(xylor::StatisticsMissingValue, [&] { return xylor::Alpha_F(x, df1, df2); });
}

long double CorrelationProbability(long double r, int32_t df) {
  return Guarded(xylor::StatisticsMissingValue,
                 [&] { return xylor::CorrelationProbability(r, df); });
}

int32_t LibraryCount(void) {
  return xylor::LibraryCount();
}

const char* LibraryName(int32_t index) {
  return xylor::LibraryName(index);
}

uint8_t ReadModeLibraryN(void) {
  return xylor::LibraryMode(xylor::Distribution::Normal);
}
uint8_t ReadModeLibraryT(void) {
  return xylor::LibraryMode(xylor::Distribution::T);
}
uint8_t ReadModeLibraryC(void) {
  return xylor::LibraryMode(xylor::Distribution::Chi2);
}
uint8_t ReadModeLibraryF(void) {
  return xylor::LibraryMode(xylor::Distribution::F);
}

void SetModeLibraryNormal(uint8_t mode) {
  // The int 0 only gives Guarded a result type; an exception while setting the mode is dropped.
  Guarded(0, [&] {
    xylor::SetLibraryMode(xylor::Distribution::Normal, mode);
    return 0;
  });
}
void SetModeLibraryT(uint8_t mode) {
  Guarded(0, [&] {
    xylor::SetLibraryMode(xylor::Distribution::T, mode);
    return 0;
  });
}
void SetModeLibraryChi2(uint8_t mode) {
  Guarded(0, [&] {
    xylor::SetLibraryMode(xylor::Distribution::Chi2, mode);
    return 0;
  });
}
void SetModeLibraryF(uint8_t mode) {
  Guarded(0, [&] {
    xylor::SetLibraryMode(xylor::Distribution::F, mode);
    return 0;
  });
}

uint8_t EnableVF(void) {
  // 1 when libQuantar is loaded after the call. A failed load answers 0 and is tried again on the
  // next call.
  return Guarded(uint8_t{0}, [] { return static_cast<uint8_t>(xylor::EnsureQuantar() ? 1 : 0); });
}

// The new object becomes current before its handle is returned. If construction throws, the
// assignment never happens, the current handle stays as it was, and null is answered.
void* StatisticsCreate(void) {
  return Guarded(static_cast<void*>(nullptr), [] {
    // Exact marker test: the caller's double -9999.9999 is refused.
    currentHandle = new xylor::TStatistics(xylor::MarkerTest::Exact);
    return currentHandle;
  });
}

// The handle is stored even when it is not live (index -1). Until a live handle is selected, the
// statistics calls then answer the marker or 0.
int32_t StatisticsSelect(void* handle) {
  currentHandle = handle;
  return xylor::StatisticsRegistryIndex(static_cast<xylor::TStatistics*>(handle));
}

int32_t StatisticsAddData(double y, double x) {
  return Guarded(int32_t{0}, [&] {
    xylor::TStatistics* object = Current();
    // The export takes y first and AddData takes x first; swapping them here keeps the pair in
    // order.
    return object != nullptr && object->AddData(x, y) ? 1 : 0;
  });
}

double StatisticsExecute(double degree) {
  return Guarded(kMarker, [&] {
    xylor::TStatistics* object = Current();
    uint8_t byte = 0;
    // With no object or a non-finite degree, the marker is answered and nothing is fitted;
    // otherwise R is read from the results after Execute.
    if (object == nullptr || !DegreeByte(degree, byte)) {
      return kMarker;
    }
    object->Execute(byte);
    return static_cast<double>(object->Results.R);
  });
}

int32_t StatisticsCount(void) {
  const xylor::TStatistics* object = Current();
  return object != nullptr ? object->Count() : 0;
}

double StatisticsRegresCoeff(int32_t index) {
  const xylor::TStatistics* object = Current();
  return object != nullptr ? static_cast<double>(object->RegressionCoefficient(index)) : kMarker;
}

double StatisticsEstimate(double x) {
  return Guarded(kMarker, [&] {
    const xylor::TStatistics* object = Current();
    return object != nullptr ? static_cast<double>(object->Estimate(x)) : kMarker;
  });
}

int32_t StatisticsTerminate(void) {
  xylor::TStatistics* object = Current();
  // The handle is cleared before the delete, so later calls see no current object. A stale handle
  // is only cleared and answers 0.
  currentHandle = nullptr;
  if (object == nullptr) {
    return 0;
  }
  delete object;
  return -1;
}

}  // extern "C"
