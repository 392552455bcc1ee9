// xylor location: one answer of the model library, asked through its C
// exports as the batch programs ask it.
#include <cmath>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "cli/xylor_cli.h"
#include "common/date_time.h"
#include "common/number_text.h"
#include "modellib/xylorlib.h"

namespace xylor {

int LocationCommand(std::span<const std::string> args, std::ostream& out) {
  const Arguments a(args,
                    {"model", "lat", "lon", "date", "end-date", "altitude", "obs-date", "obs-g",
                     "appdata", "format"},
                    {});
  const std::string model = a.RequiredText("model");
  const Position position = a.RequiredPosition();
  TDateTime date = DateOption(a, "date");
  const bool json = a.Choice("format", {"table", "json"}, "table") == "json";
  float altitude =
      static_cast<float>(a.Number("altitude", SiteAltitudeRange).value_or(0));
  TDateTime observationDate = 0;
  double observedG = 0;
  if (a.Has("obs-date") != a.Has("obs-g")) {
    throw UsageError("--obs-date and --obs-g go together");
  }
  if (a.Has("obs-date")) {
    observationDate = DateOption(a, "obs-date");
    observedG = *a.Number("obs-g");
  }
  const std::string appdata = AppDataOption(a);

  InitDll(appdata.c_str());
  const int id = ModelId(model);
  if (id < 0 || !InitModelID(id)) {
    FinitModels();
    throw std::runtime_error("model \"" + model + "\" cannot be initialized (model list in " +
                             appdata + ")");
  }
  if (a.Has("end-date")) {
    SetEndDate(DateOption(a, "end-date"));
  }
  double prognosisValue = 0, lastDate = 0, prognosisDate = 0;
  bool terminated = false;
  const double value =
      ModelGfromID2(id, position.longitude, position.latitude, observationDate, observedG, &date,
                    &altitude, &prognosisValue, &lastDate, &prognosisDate, &terminated);
  char why[1024];
  GetLastRunError(why, sizeof why);
  FinitModels();
  // A value that is not a number is no answer either; it is never printed.
  if (value < -1 || !std::isfinite(value) || !std::isfinite(prognosisValue)) {
    throw std::runtime_error("model \"" + model + "\" gave no answer" +
                             (why[0] != '\0' ? std::string(": ") + why : std::string()));
  }

  auto dateText = [](TDateTime d) { return d == 0 ? std::string() : FormatIsoDate(d); };
  if (json) {
    auto quoted = [&](TDateTime d) { return d == 0 ? "null" : "\"" + FormatIsoDate(d) + "\""; };
    out << "{\"value\":" << ShortestText(value) << ",\"date\":" << quoted(lastDate)
        << ",\"prognosis_value\":" << ShortestText(prognosisValue)
        << ",\"prognosis_date\":" << quoted(prognosisDate)
        << ",\"terminated\":" << (terminated ? "true" : "false")
        << ",\"altitude\":" << ShortestText(altitude) << "}\n";
    return 0;
  }
  char line[128];
  out << "Model " << model << " at " << position.latitude << " N, " << position.longitude
      << " E, altitude " << ShortestText(altitude) << " m\n";
  std::snprintf(line, sizeof line, "%.4f", value);
  out << "Development index: " << line << " on "
      << (lastDate == 0 ? std::string("(no weather rows)") : dateText(lastDate)) << "\n";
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
