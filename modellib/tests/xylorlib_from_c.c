/* Calls the model library from C through its header: proves the header is C
 * and the exports link. */
#include <stdio.h>

#include "modellib/xylorlib.h"

int XylorlibFromC(const char* directory, double date, char* report, size_t size) {
  double prognosisValue = 0, lastDate = 0, prognosisDate = 0, value;
  float altitude = 0;
  bool terminated = false;
  InitDll(directory);
  if (!InitModelID(0)) {
    snprintf(report, size, "model 0 not loaded (list \"%s\")", GetModelList());
    return 1;
  }
  SetEndDate(date);
  value = ModelGfromID2(0, 16.6, 49.2, 0, 0, &date, &altitude, &prognosisValue, &lastDate,
                        &prognosisDate, &terminated);
  snprintf(report, size, "%s %.4f %.0f %.1f %d", GetModelList(), value, lastDate,
           (double)altitude, terminated ? 1 : 0);
  FinitModels();
  return value >= -1 ? 0 : 2;
}
