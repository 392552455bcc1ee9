/*
 * Keeps the single process-wide set of tool slots, built on first use.
 */
#include "charttools/editor/chart_prop_hooks.h"

namespace xylor {

ChartPropHooks& ChartPropertyHooks() {
  static ChartPropHooks hooks;
  return hooks;
}

}  // namespace xylor
