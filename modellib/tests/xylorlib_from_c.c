/* Calls the model library from C through its header: proves the header is C
 * and the exports link. */
#include <stdio.h>

#include "modellib/xylorlib.h"

int XylorlibFromC(const char* directory, double date, char* report, size_t size) {
  double prognosisValue = 0, lastDate = 0, prognosisDate = 0, value;
  float altitude = 0;
  bool terminated = false;
  char why[128];
  int code;
  InitDll(directory);
  if (!InitModelID(0)) {
    snprintf(report, size, "model 0 not loaded (list \"%s\")", GetModelList());
    return 1;
  }
  SetEndDate(date);
  value = ModelGfromID2(0, 16.6, 49.2, 0, 0, &date, &altitude, &prognosisValue, &lastDate,
                        &prognosisDate, &terminated);
  code = GetLastRunError(why, (int)sizeof why);
  snprintf(report, size, "%s %.4f %.0f %.1f %d (%d %s)", GetModelList(), value, lastDate,
           (double)altitude, terminated ? 1 : 0, code, why);
  if (code != XYLOR_RUN_OK || value < -1) {
    FinitModels();
    return 2;
  }
  /* A latitude beyond the pole is refused, not answered. */
  value = ModelGfromID2(0, 16.6, -95, 0, 0, &date, &altitude, &prognosisValue, &lastDate,
                        &prognosisDate, &terminated);
  code = GetLastRunError(NULL, 0);
  FinitModels();
  return value < -1 && code == XYLOR_RUN_INVALID_INPUT ? 0 : 3;
}
