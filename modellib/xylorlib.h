/* The model library libXYLORlib.so: development states of the bark beetle for
 * a place and a date from configured models. Valid C.
 *
 * Dates are date values: days from 30 December 1899, the fraction being the
 * time of day. Longitude (lambda) in degrees east, latitude (phi) in degrees
 * north, altitude in m. Texts are zero-terminated.
 *
 * A model that is not in the list or cannot be loaded answers MissingValue
 * (-9999.99) and leaves every argument untouched; callers take a result of -1
 * or more as an answer. A run that fails (refused input, a database or weather
 * error) answers MissingValue the same way; GetLastRunError tells why, and
 * callers must not take such a run as a place without an answer. Nothing here
 * is thread-safe: the library keeps process-wide state and is called from one
 * thread.
 */
#ifndef XYLOR_XYLORLIB_H
#define XYLOR_XYLORLIB_H

#include <stdbool.h>
#include <stdint.h>

#include "common/xylor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads "<directory>modellist.ini" (line number = model id) and sets the end
 * date to today. May be called again, also after FinitModels. A list that
 * cannot be read leaves no models and reports the file on standard error (or
 * the host's message sink). */
XYLOR_API void InitDll(const char* directory);

/* Loads the model by name (letter case ignored) or by id; true when it is
 * loaded afterwards. */
XYLOR_API bool InitModel(const char* modelName);
XYLOR_API bool InitModelID(int32_t modelId);

/* Releases every model and the model list. */
XYLOR_API void FinitModels(void);

/* The model names in list order joined by ";". The text belongs to the
 * library and stays valid until the next GetModelList or FinitModels. */
XYLOR_API const char* GetModelList(void);

/* Rows after this date are not used by any run. */
XYLOR_API void SetEndDate(double date);

/* The development index at the last day computed in the year of *date (up to
 * the end date). On success *date and *lastDate receive the last date
 * computed, *altitude the altitude used (0 or below asks the model's
 * elevation grid), *prognosisValue the next step (-1 none), *prognosisDate its
 * predicted date (0 none), *terminated whether short days ended development. */
XYLOR_API double ModelG(const char* modelName, double lambda, double phi, double* date,
                        float* altitude, double* prognosisValue, double* lastDate,
                        double* prognosisDate, bool* terminated);
XYLOR_API double ModelGfromID(int32_t modelId, double lambda, double phi, double* date,
                              float* altitude, double* prognosisValue, double* lastDate,
                              double* prognosisDate, bool* terminated);
/* The same with an observed stage: observedG (generations) seen on
 * observationDate (0 for none) shifts the result to agree with it. */
XYLOR_API double ModelGfromID2(int32_t modelId, double lambda, double phi, double observationDate,
                               double observedG, double* date, float* altitude,
                               double* prognosisValue, double* lastDate, double* prognosisDate,
                               bool* terminated);

/* Codes of GetLastRunError. */
enum XylorRunError {
  XYLOR_RUN_OK = 0,            /* the last run answered */
  XYLOR_RUN_NO_MODEL = 1,      /* the model is not in the list or cannot be loaded */
  XYLOR_RUN_INVALID_INPUT = 2, /* an argument was refused: a position the sun-position
                                  library does not accept (latitude beyond +-90, longitude
                                  beyond +-360 degrees), a date outside years 1 to 9999, a
                                  non-finite observed G, an altitude that is not finite or
                                  above 9000 m, a null output pointer */
  XYLOR_RUN_DATA_ERROR = 3,    /* the weather query failed, a row lacks a value the run
                                  needs, or the model's elevation grid, asked for a place
                                  without an altitude, cannot be read */
  XYLOR_RUN_FAILED = 4         /* any other failure, such as a missing sun-position library */
};

/* The outcome of the last ModelG, ModelGfromID or ModelGfromID2 call: one of
 * the XYLOR_RUN_ codes, 0 when it answered. The reason (empty for 0) is copied
 * into text, cut to textSize - 1 bytes and zero-terminated; text may be NULL
 * when textSize is 0 or below. */
XYLOR_API int GetLastRunError(char* text, int textSize);

#ifdef __cplusplus
}
#endif

#endif
