// Day length and potential radiation from the sun-position library
// ("SunPath.DLL", libSunPath.so here), loaded at run time by name.
#pragma once

#include <stdexcept>
#include <string>

#include "common/date_time.h"

namespace xylor {

// Thrown when a value needs the sun-position library and it is not loaded.
class SunLibraryUnavailable : public std::runtime_error {
 public:
  SunLibraryUnavailable();
};

inline constexpr const char* SunLibraryName = "SunPath.DLL";
inline constexpr const char* SunLibraryLoadFailedMessage =
    "Cannot load SunPath.DLL. This functionality is disabled!";

// Loads the library and binds its functions. Once loaded it stays loaded
// and later calls return true at once. On failure (library or a function
// missing) the error message goes through the message sink on every call.
bool LoadSunLibrary(const char* libraryName = SunLibraryName);
bool SunLibraryLoaded();
// Releases the library; later calls need LoadSunLibrary again. Loading and
// releasing are serialised; releasing while another thread still asks the
// library is not allowed.
void UnloadSunLibrary();

// The positions the sun-position library accepts: finite, longitude within
// +-360 degrees, latitude within +-90 degrees.
bool ValidSunPosition(double longitude, double latitude);
// The message that refuses an invalid position, naming it and the bounds.
std::string InvalidPositionMessage(double longitude, double latitude);

// Sets the position of all later calls: longitude degrees east, latitude
// degrees north. Times of the library are then on the UTC+1 clock. Throws
// std::invalid_argument for a position the library would refuse: it keeps no
// position then and would answer every day as one without daylight.
void SetSunPosition(double longitude, double latitude);

// Local times (fractions of the day, UTC+1 clock) of sunrise and sunset.
double SunriseOf(TDateTime date);
double SunsetOf(TDateTime date);

// Hours of sunlight of the date at the current position.
double DayLength(TDateTime date);

// Potential (extraterrestrial, horizontal) radiation of a day in Wh/m2 at the
// current position.
double PotentialRadiation(int dayOfYear, int year);
// The same for the day whose whole date is `date`.
double PotentialRadiationOn(TDateTime date);

// The sun terms of one date at a position given with the call.
struct SunDayTerms {
  double DayLength = 0;           // hours of sunlight, as DayLength
  double PotentialRadiation = 0;  // Wh/m2, as PotentialRadiation
};

// DayLength and PotentialRadiation of `date` at longitude / latitude (degrees
// east / north) without the current position: the library keeps nothing of
// the call, so any number of threads may ask at once. Throws
// SunLibraryUnavailable without the library and std::invalid_argument for a
// position SetSunPosition refuses.
SunDayTerms SunTermsAt(double longitude, double latitude, TDateTime date);

}  // namespace xylor
