// xylor outlook: the rest of the season with each past year of the model's
// weather, through the model library's C++ outlook.
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "common/date_time.h"
#include "common/number_text.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"
#include "service/service_api.h"
#include "weather/weather_csv.h"

namespace xylor {
namespace {

// A date of 0 means none and prints as "-".
std::string DateText(TDateTime date) {
  return date == 0 ? std::string("-") : FormatIsoDate(date);
}

// Prints the outlook as text. A header gives the altitude and its source, followed by the index on
// the start date, the analog years and the skipped years. A row per stage follows, then the number
// of analog years that short days ended.
void PrintTable(const SeasonOutlook& outlook, const std::string& model, double latitude,
                double longitude, const TModelParams& params,
                const std::vector<std::pair<double, std::string>>& labels, std::ostream& out) {
  // The outlook's altitude is used when it has one, otherwise the model's standard altitude. The
  // source reads "given" when the altitude came from --altitude, "grid" when it did not but the
  // outlook still has one, and "station" otherwise.
  const double altitude =
      FloatAsWritten(outlook.Altitude ? *outlook.Altitude : params.StandardAltitude);
  char line[256];
  out << "Model " << model << " at " << ShortestText(latitude) << " N, " << ShortestText(longitude)
      << " E, altitude " << ShortestText(altitude) << " m ("
      << (outlook.AltitudeGiven ? "given"
          : outlook.Altitude    ? "grid"
                                : "station")
      << ")\n";
  std::snprintf(line, sizeof line, "%.4f", outlook.Index);
  out << "Development index on " << FormatIsoDate(outlook.Date) << ": " << line << "\n";
  out << "Analog years:";
  for (const int year : outlook.AnalogYears) {
    out << " " << year;
  }
  out << "\n";
  for (const SkippedYear& skipped : outlook.Skipped) {
    out << "Skipped " << skipped.Year << ": " << skipped.Reason << "\n";
  }
  const std::size_t years = outlook.AnalogYears.size();
  // The header lists G, reached date, median, the p10 to p90 range and how many analog years
  // reached the stage.
  std::snprintf(line, sizeof line, "%-6s %-10s %-10s %-10s   %-10s %s\n", "G", "reached", "median",
                "p10", "p90", "years");
  out << line;
  for (const OutlookStage& stage : outlook.Stages) {
    // Stage G 0 is printed as "onset".
    const std::string g = stage.G == 0 ? "onset" : ShortestText(stage.G);
    // A step reached already has its date; the others their median and range.
    if (stage.Reached != 0) {
      // A stage already reached gets its date and blanks where the median and range columns are.
      std::snprintf(line, sizeof line, "%-6s %-10s %-36s %d of %zu", g.c_str(),
                    DateText(stage.Reached).c_str(), "", stage.Years, years);
    } else {
      std::snprintf(line, sizeof line, "%-6s %-10s %-10s %-10s - %-10s %d of %zu", g.c_str(), "-",
                    DateText(stage.Median).c_str(), DateText(stage.P10).c_str(),
                    DateText(stage.P90).c_str(), stage.Years, years);
    }
    out << line;
    // A label is appended only when the stage table has one for this G.
    if (const std::string label = OutlookStageLabel(labels, stage.G); !label.empty()) {
      out << "  " << label;
    }
    out << "\n";
  }
  int terminated = 0;
  // Counts the analog years whose run was ended by short days, so 3 true flags among 10 years
  // print "3 of 10 years".
  for (const bool t : outlook.Terminated) {
    terminated += t ? 1 : 0;
  }
  out << "Ended by short days: " << terminated << " of " << years << " years\n";
}

}  // namespace

// Builds an OutlookRequest from the position, date, altitude, optional observation and optional
// forecast CSV, then finds the model. It reads the stage labels from the data directory, runs the
// outlook, and prints JSON or a table. It returns 0 and throws on every failure.
int OutlookCommand(std::span<const std::string> args, std::ostream& out) {
  const Arguments a(args,
                    {"model", "lat", "lon", "date", "altitude", "obs-date", "obs-g", "appdata",
                     "format", "forecast"},
                    {});
  const std::string asked = a.RequiredText("model");
  const Position position = a.RequiredPosition();
  OutlookRequest request;
  request.Longitude = position.longitude;
  request.Latitude = position.latitude;
  request.Date = DateOption(a, "date");
  const bool json = a.Choice("format", {"text", "json"}, "text") == "json";
  if (const auto given = a.Number("altitude", SiteAltitudeRange)) {
    request.Altitude = static_cast<float>(*given);
  }
  if (a.Has("obs-date") != a.Has("obs-g")) {
    throw UsageError("--obs-date and --obs-g go together");
  }
  if (a.Has("obs-date")) {
    request.ObservationDate = DateOption(a, "obs-date");
    request.ObservedG = *a.Number("obs-g");
  }
  if (const auto forecast = a.Text("forecast")) {
    // A forecast CSV is read into the request.
    request.Forecast = ReadWeatherCsv(*forecast);
  }
  const std::string appdata = AppDataOption(a);

  ModelLibrary library(QString::fromStdString(appdata));
  const int id = ModelId(library, asked);
  TModelModule* module = id < 0 ? nullptr : library.Model(id);
  if (module == nullptr) {
    throw std::runtime_error("model \"" + asked + "\" cannot be initialized (model list in " +
                             appdata + ")");
  }
  // The name of the model list, as the service answers it.
  const std::string model = library.Name(id).toStdString();
  std::vector<std::pair<double, std::string>> labels;
  try {
    // A stage table that cannot be read stops the command before the model runs.
    labels = OutlookLabels(AppStageLabels(QString::fromStdString(appdata)));
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("the stage table cannot be read: ") + error.what());
  }
  SeasonOutlook outlook;
  try {
    outlook = RunOutlook(*module, request);
  } catch (const std::exception& error) {
    // Errors from the run are rethrown under the model list's name, not the name the user typed.
    throw std::runtime_error("model \"" + model + "\" gave no outlook: " + error.what());
  }
  if (json) {
    // JSON and the table get the same outlook, name, position, model parameters and labels.
    out << OutlookJson(outlook, model, position.latitude, position.longitude, module->Setup.Params,
                       labels);
  } else {
    PrintTable(outlook, model, position.latitude, position.longitude, module->Setup.Params, labels,
               out);
  }
  return 0;
}

}  // namespace xylor
