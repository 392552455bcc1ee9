// xylor season: one season over the rows of a weather CSV.
#include <cstdio>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/xylor_cli.h"
#include "common/number_text.h"
#include "model/season.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "modellib/model_setup.h"
#include "weather/weather_csv.h"

namespace xylor {
namespace {

// The setup of the run: the defaults every program starts from, with the
// model options over them.
ModelSetup SetupFromOptions(const Arguments& a) {
  // Starts from ModelSetup's defaults. Each model option replaces its parameter only when given,
  // after its range check.
  ModelSetup setup;
  TModelParams& params = setup.Params;
  if (auto K = a.Number("K", KRange)) {
    params.K = *K;
  }
  if (auto day = a.Integer("start-day", StartDayRange)) {
    params.StartDay = *day;
  }
  if (auto hours = a.Number("day-length", DayLengthRange)) {
    params.DayLength = *hours;
  }
  if (auto lag = a.Number("glag", GlagRange)) {
    params.Glag = *lag;
  }
  if (auto reference = a.Number("ref-altitude", SiteAltitudeRange)) {
    params.StandardAltitude = static_cast<float>(*reference);
  }
  // --sun-calc is read as an integer with no range given here.
  if (auto source = a.Integer("sun-calc")) {
    params.SunCalc = *source;
  }
  // Only "valmor" sets CoefficientSet; the default "rudolfov" leaves it false.
  setup.CoefficientSet = a.Choice("coeffs", {"rudolfov", "valmor"}, "rudolfov") == "valmor";
  return setup;
}

// Formats a date with its day number, such as an ISO date followed by " (day 101)".
std::string DateAndDay(TDateTime date, int dy) {
  return FormatIsoDate(date) + " (day " + std::to_string(dy) + ")";
}

// rows must not be empty, because the header reads its first row. DayIndex is indexed by day
// number, so LastDy selects the last day's index.
void PrintTable(const SeasonState& s, const std::vector<TWeatherDay>& rows, int year,
                std::ostream& out) {
  out << "Season " << year << ": " << rows.size() << " rows from "
      << DateAndDay(rows.front().dat, rows.front().dy) << "\n";
  if (s.Stages.empty()) {
    out << "Swarming onset: not reached (swarming index "
        << ShortestText(s.DayIndex[static_cast<std::size_t>(s.LastDy)]) << ")\n";
  }
  for (const TStageRecord& stage : s.Stages) {
    // Stage 0 is the swarming onset. Every other stage number is twice its G, so stage 3 prints "G
    // = 1.5 reached:".
    if (stage.Stage == 0) {
      out << "Swarming onset: " << DateAndDay(stage.Date, stage.Dy) << "\n";
    } else {
      char label[64];
      std::snprintf(label, sizeof label, "G = %.1f reached:", stage.Stage / 2.0);
      out << label << " " << DateAndDay(stage.Date, stage.Dy) << "\n";
    }
  }
  char value[64];
  std::snprintf(value, sizeof value, "%.4f", s.DayIndex[static_cast<std::size_t>(s.LastDy)]);
  out << "Last day computed: " << DateAndDay(s.LastDate, s.LastDy) << ", index " << value << "\n";
  std::snprintf(value, sizeof value, "%.4f", s.G);
  out << "Development index G: " << value << "\n";
  out << "Ended by short days: " << (s.Terminated ? "yes" : "no") << "\n";
}

// Writes one JSON object holding the daily index of each row up to LastDy, the stages reached, the
// last day, G and whether short days ended the season.
void PrintJson(const SeasonState& s, const std::vector<TWeatherDay>& rows, std::ostream& out) {
  out << "{\"days\":[";
  bool first = true;
  for (const TWeatherDay& row : rows) {
    // Rows are read in day order, so the first row past LastDy ends the list.
    if (row.dy > s.LastDy) {
      break;
    }
    out << (first ? "" : ",") << "{\"dy\":" << row.dy << ",\"date\":\"" << FormatIsoDate(row.dat)
        << "\",\"index\":" << ShortestText(s.DayIndex[static_cast<std::size_t>(row.dy)]) << "}";
    first = false;
  }
  out << "],\"stages\":[";
  first = true;
  for (const TStageRecord& stage : s.Stages) {
    out << (first ? "" : ",") << "{\"stage\":" << stage.Stage << ",\"dy\":" << stage.Dy
        << ",\"date\":\"" << FormatIsoDate(stage.Date) << "\"}";
    first = false;
  }
  out << "],\"last_dy\":" << s.LastDy << ",\"last_date\":\"" << FormatIsoDate(s.LastDate)
      << "\",\"G\":" << ShortestText(s.G) << ",\"terminated\":" << (s.Terminated ? "true" : "false")
      << "}\n";
}

}  // namespace

// Reads the weather CSV and the season and model options. It checks that the chosen year has
// gap-free rows from the start day on, then runs one season at the position and prints it as a
// table or JSON. It returns 0 and throws on every failure.
int SeasonCommand(std::span<const std::string> args, std::ostream& out) {
  const Arguments a(args,
                    {"weather", "year", "policy", "sun-calc", "coeffs", "lat", "lon", "altitude",
                     "start-day", "K", "day-length", "glag", "ref-altitude", "format"},
                    {"unclipped"});
  const std::string path = a.RequiredText("weather");
  const Position position = a.RequiredPosition();
  const std::string format = a.Choice("format", {"table", "json"}, "table");
  SeasonSettings settings;
  settings.Policy = a.Choice("policy", {"stop", "skip"}, "stop") == "skip" ? ShortDayPolicy::Skip
                                                                           : ShortDayPolicy::Stop;
  settings.StoreUnclippedG = a.Has("unclipped");
  // Without --altitude the temperatures stay at the station's altitude.
  if (const auto altitude = a.Number("altitude", SiteAltitudeRange)) {
    settings.Altitude = static_cast<float>(*altitude);
  }
  const ModelSetup setup = SetupFromOptions(a);
  const TModelParams& params = setup.Params;

  CsvWeatherSource weather(path);
  if (weather.AllRows().empty()) {
    throw CsvError(path + ": no weather rows");
  }
  settings.Year =
      a.Integer("year", YearRange).value_or(DecodeDate(weather.AllRows().front().dat).year);
  // An empty season is reported with its year and start day before the rows are checked day by
  // day.
  if (weather.Rows(settings.Year, params.StartDay).empty()) {
    throw CsvError(path + ": no rows of " + std::to_string(settings.Year) + " from day " +
                   std::to_string(params.StartDay) + " on");
  }
  // The check of every run: a missing day would move every later date.
  std::vector<TWeatherDay> rows;
  try {
    rows = CheckedSeasonRows(weather, settings.Year, params.StartDay);
  } catch (const WeatherValueError& error) {
    // A bad weather value is reported as a CSV error prefixed with the file's path.
    throw CsvError(path + ": " + error.what());
  }

  // The sun library has to be loaded before the position is checked or a PlaceSun is made.
  if (!LoadSunLibrary()) {
    throw SunLibraryUnavailable();
  }
  if (!ValidSunPosition(position.longitude, position.latitude)) {
    throw std::invalid_argument(InvalidPositionMessage(position.longitude, position.latitude));
  }
  PlaceSun sun(position.longitude, position.latitude);
  // Each row from the start day goes through RunSeason with the chosen coefficient set.
  const SeasonState season = RunSeason(rows, settings, sun, params, setup.Coefficients());
  if (format == "json") {
    PrintJson(season, rows, out);
  } else {
    PrintTable(season, rows, settings.Year, out);
  }
  return 0;
}

}  // namespace xylor
