/*
 * A single process-wide parameter set, built on first use and shared by reference.
 */
#include "model/model_params.h"

namespace xylor {

TModelParams& ModelParams() {
  static TModelParams params;
  return params;
}

}  // namespace xylor
