// The nine libQuantar entry points as bound by LoadQuantar. Internal to the
// distribution code.
#pragma once

#include "distlib/quantar.h"

namespace xylor {

struct QuantarEntryPoints {
  decltype(&::vf_N) vf_N = nullptr;
  decltype(&::vf_Nalpha) vf_Nalpha = nullptr;
  decltype(&::vf_T) vf_T = nullptr;
  decltype(&::vf_Talpha) vf_Talpha = nullptr;
  decltype(&::vf_Chi2) vf_Chi2 = nullptr;
  decltype(&::vf_Chi2alpha) vf_Chi2alpha = nullptr;
  decltype(&::vf_F) vf_F = nullptr;
  decltype(&::vf_Falpha) vf_Falpha = nullptr;
  decltype(&::vf_PROB) vf_PROB = nullptr;
};

// Null while the library is not loaded.
const QuantarEntryPoints* BoundQuantar();

// A single-precision answer widened to extended; libQuantar's marker
// (-10000) becomes this code's marker.
long double FromQuantar(float v);

}  // namespace xylor
