/* A library with one export, opened by the run-time loader tests. */
#include "common/xylor_export.h"

XYLOR_API int ProbeValue(void) { return 42; }
