// A model's setup: what its directory says about how to run it (parameter
// set, weather source and statement, elevation grid, radiation source) plus
// the radiation coefficient set the program chooses. Read from the
// parameter file "IniVals.ini" by one reader with one list of keys and their
// defaults, written back by one function. Programs differ only in which keys
// they honour and how strictly they read: that is the SetupReader they ask
// with. Qt Core only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "common/settings_list.h"
#include "model/model_params.h"
#include "model/sun_rad.h"

namespace xylor {

// Who reads, and so which keys count and what stops the reading.
enum class SetupReader {
  // The model library: the file and "Weather.sql" must exist, StandardAltitude
  // must be given, the first number that does not convert stops the load.
  // Never reads the lapse rates (their defaults are in force).
  Library,
  // The SQL batch calculator: the file must exist; only start day, K and
  // day-length threshold are read, the first bad number stops the load.
  SqlBatch,
  // The desktop program: a missing file is a file without keys; numbers
  // that do not convert are listed in BadNumbers and keep their defaults.
  Desktop,
};

struct ModelSetup {
  TModelParams Params;
  // Index into RadiationModelSets; not in the file: each program chooses
  // ("Rudolfov" unless it selects another).
  int CoefficientSet = 0;
  QString DatabasePath;      // weather source: the tables' directory (or an ".ini")
  QString WeatherStatement;  // "Weather.sql" (SetupReader::Library only)
  QString Dem;               // elevation grid file; empty for none
  double GeoLambda = 0;      // station position (desktop), degrees east
  double GeoPhi = 0;         // degrees north
  QString WeatherActualizeCommand;
  QString WeatherActualizeParams;
  // The lines as read, so that a save keeps every line it does not write.
  KeyValueList Lines;
  // "key=text" of the numbers that did not convert (SetupReader::Desktop).
  QStringList BadNumbers;

  const RadiationModelSet& Coefficients() const { return RadiationModelSetAt(CoefficientSet); }
};

// Why a setup could not be read. Each program words its own message.
struct SetupError {
  enum class Kind {
    FileMissing,         // no "IniVals.ini"
    FileUnreadable,      // Detail: the reason
    BadNumber,           // Key and Text: the first value that is not a number
    KeyMissing,          // Key: a key the reader requires
    StatementUnreadable  // "Weather.sql"; Detail: the reason
  };
  Kind What = Kind::FileMissing;
  QString Path;  // of "IniVals.ini"
  QString Key;
  QString Text;
  QString Detail;
};

inline constexpr const char* SetupFileName = "IniVals.ini";

// Reads the setup of the model in `directory` ("/" is added when missing) as
// `reader` reads it. Keys that are missing or empty keep their defaults.
// Numbers carry "." in every locale; a decimal comma is read too.
std::optional<ModelSetup> LoadModelSetup(const QString& directory, SetupReader reader,
                                         SetupError* error);

// Writes the keys the desktop program keeps into setup.Lines (in file order,
// new keys at the end, numbers with "." in every locale) and saves the lines as
// the directory's "IniVals.ini" through a temporary file. False with *error
// (the system's reason) when the file cannot be written.
bool SaveModelSetup(const QString& directory, ModelSetup& setup, QString* error);

}  // namespace xylor
