// xylor location: one answer of the model library, asked through its C++
// location run with a model list of the command's own.
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "cli/xylor_cli.h"
#include "common/date_time.h"
#include "common/number_text.h"
#include "modellib/location_run.h"
#include "modellib/model_library.h"

namespace xylor {

// Reads the options, finds the model in the library under the data directory, runs it at the
// position and date, and checks the answer. It then prints the answer as a table or as one JSON
// line and returns 0; every failure is thrown rather than returned.
int LocationCommand(std::span<const std::string> args, std::ostream& out) {
  const Arguments a(args,
                    {"model", "lat", "lon", "date", "end-date", "altitude", "obs-date", "obs-g",
                     "appdata", "format"},
                    {});
  const std::string model = a.RequiredText("model");
  const Position position = a.RequiredPosition();
  TDateTime date = DateOption(a, "date");
  const bool json = a.Choice("format", {"table", "json"}, "table") == "json";
  // Without --altitude the model's elevation grid answers.
  std::optional<float> altitude;
  if (const auto given = a.Number("altitude", SiteAltitudeRange)) {
    altitude = static_cast<float>(*given);
  }
  // Without --obs-date and --obs-g the request carries 0 for both.
  TDateTime observationDate = 0;
  double observedG = 0;
  // Comparing the two presence flags rejects exactly one of the pair, for example --obs-date
  // without --obs-g.
  if (a.Has("obs-date") != a.Has("obs-g")) {
    throw UsageError("--obs-date and --obs-g go together");
  }
  if (a.Has("obs-date")) {
    observationDate = DateOption(a, "obs-date");
    observedG = *a.Number("obs-g");
  }
  const std::string appdata = AppDataOption(a);

  ModelLibrary library(QString::fromStdString(appdata));
  const int id = ModelId(library, model);
  // A negative id skips the lookup, so an unknown name and a model that gives no module both end
  // in the same error.
  TModelModule* module = id < 0 ? nullptr : library.Model(id);
  if (module == nullptr) {
    throw std::runtime_error("model \"" + model + "\" cannot be initialized (model list in " +
                             appdata + ")");
  }
  // --end-date overrides the library's own end date.
  const TDateTime endDate = a.Has("end-date") ? DateOption(a, "end-date") : library.EndDate();
  TModelResult result;
  try {
    result =
        RunLocation(*module, {position.longitude, position.latitude, observationDate, observedG},
                    date, altitude, endDate);
  } catch (const std::exception& error) {
    // Any exception from the run is rethrown with the model's name in front, so the command
    // reports one kind of error.
    throw std::runtime_error("model \"" + model + "\" gave no answer: " + error.what());
  }
  const double value = result.Value, prognosisValue = result.PrognosisValue;
  const double lastDate = result.Date, prognosisDate = result.PrognosisDate;
  const bool terminated = result.Terminated;
  // A value that is not a number is no answer either; it is never printed.
  if (value < -1 || !std::isfinite(value) || !std::isfinite(prognosisValue)) {
    throw std::runtime_error("model \"" + model + "\" gave no answer");
  }
  // The altitude the temperatures apply to: the given or the grid's; 0 when
  // the grid has none there.
  const float usedAltitude = altitude.value_or(0);

  // A date of 0 stands for no date: it prints as empty text in the table and as an unquoted null
  // in JSON.
  auto dateText = [](TDateTime d) { return d == 0 ? std::string() : FormatIsoDate(d); };
  if (json) {
    auto quoted = [&](TDateTime d) { return d == 0 ? "null" : "\"" + FormatIsoDate(d) + "\""; };
    out << "{\"value\":" << ShortestText(value) << ",\"date\":" << quoted(lastDate)
        << ",\"prognosis_value\":" << ShortestText(prognosisValue)
        << ",\"prognosis_date\":" << quoted(prognosisDate)
        << ",\"terminated\":" << (terminated ? "true" : "false")
        << ",\"altitude\":" << ShortestText(usedAltitude) << "}\n";
    return 0;
  }
  char line[128];
  out << "Model " << model << " at " << position.latitude << " N, " << position.longitude
      << " E, altitude " << ShortestText(usedAltitude) << " m\n";
  // The index has four decimals in the table, so 0.5 prints as "0.5000".
  std::snprintf(line, sizeof line, "%.4f", value);
  out << "Development index: " << line << " on "
      << (lastDate == 0 ? std::string("(no weather rows)") : dateText(lastDate)) << "\n";
  // The prognosis line is printed only when the run gave a prognosis date.
  if (prognosisDate != 0) {
    std::snprintf(line, sizeof line, "%.1f", prognosisValue);
    out << "Prognosis: " << line << " on " << dateText(prognosisDate) << "\n";
  } else {
    out << "Prognosis: none\n";
  }
  out << "Ended by short days: " << (terminated ? "yes" : "no") << "\n";
  return 0;
}

}  // namespace xylor
