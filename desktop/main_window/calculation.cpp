/*
 * Runs one season of the development model over weather rows and turns its outcome into the
 * window's texts. CalculateSeason feeds each row to a SeasonRun, first until onset is reached and
 * then for the development index G. It adds a series point per computed row and a grid row at each
 * new whole generation. It stops at the first row out of date order, an impossible G or a thrown
 * error, and never runs past the first day without a row; every reason is gathered into one Error
 * text. ResultGridTexts and ResultCsvText read the rows and the stop date, while RunNames and
 * RunDescription read the list built by RunParameters, expecting its first three items to be
 * model, year and altitude.
 */
#include "desktop/main_window/calculation.h"

#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/date_time.h"
#include "common/number_text.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "model/phenology.h"
#include "model/season.h"
#include "model/sun_rad.h"
#include "weather/sql/sql_weather.h"
#include "weather/weather_check.h"

namespace xylor::desktop {
namespace {

// The row adapter of every season run, telling the window whether the row
// added to G: the run asks for the radiation only on a row that develops (a
// short day after 21 June does not).
class ScaledRowValues : public WeatherRowValues {
 public:
  using WeatherRowValues::WeatherRowValues;
  // Only notes that the run asked for radiation; the value itself is the base class's.
  double Radiation() override {
    developed = true;
    return WeatherRowValues::Radiation();
  }
  // A new object is made for each row, so the flag never carries over from one row to the next.
  bool developed = false;
};

// The day length of the row's day of year (not of its date field), kept for
// the day-length series.
class RowDayLength : public DayLengthSource {
 public:
  RowDayLength(DayLengthSource& source, TDateTime dayDate) : source_(source), dayDate_(dayDate) {}
  // The asked date is ignored. The first call asks the source for dayDate, and later calls reuse
  // that answer, so the run and the day-length series see the same hours while the source is asked
  // once per row.
  double HoursOf(TDateTime) override {
    if (!hours_) {
      hours_ = source_.HoursOf(dayDate_);
    }
    return *hours_;
  }

 private:
  DayLengthSource& source_;
  TDateTime dayDate_;
  std::optional<double> hours_;
};

// More generations than this in one season can only come from wrong
// parameters; the grid would need a row for each of them.
constexpr double MaxSeasonGenerations = 100;

// Grows rows until index n exists, leaving any skipped rows with an empty label and no date. For
// example, if G jumps from 0.8 to 2.3, row 2 is set and row 1 stays empty.
void SetRow(std::vector<ResultRow>& rows, std::size_t n, const QString& label,
            std::optional<TDateTime> date) {
  if (rows.size() < n + 1) {
    rows.resize(n + 1);
  }
  rows[n] = {label, date};
}

// The days without a row, at most ten runs of them named.
QString MissingDatesMessage(const std::vector<MissingDates>& missing) {
  // At most ten runs of days are named; with 13 runs, ten are named and "and 3 more" follows.
  constexpr std::size_t shown = 10;
  QStringList parts;
  for (std::size_t i = 0; i < std::min(shown, missing.size()); ++i) {
    const MissingDates& m = missing[i];
    parts.append(
        m.First == m.Last
            ? QStringLiteral("%1 (day %2)").arg(FormatShortDate(m.First)).arg(DayOfYear(m.First))
            : QStringLiteral("%1 to %2 (days %3 to %4)")
                  .arg(FormatShortDate(m.First), FormatShortDate(m.Last))
                  .arg(DayOfYear(m.First))
                  .arg(DayOfYear(m.Last)));
  }
  if (missing.size() > shown) {
    parts.append(QStringLiteral("and %1 more").arg(missing.size() - shown));
  }
  // Takes the stop date from missing.front(), so it is called only with at least one run of
  // missing days.
  return QStringLiteral(
             "No weather rows for %1. The run stopped at %2; the results are "
             "incomplete.")
      .arg(parts.join(QStringLiteral(", ")), FormatShortDate(missing.front().First));
}

}  // namespace

CalculationResult CalculateSeason(std::span<const TWeatherDay> rows, const CalculationInput& input,
                                  SunTerms& sun) {
  CalculationResult result;
  // Row 0 is always Infestation, so the grid has that row even when no row is computed.
  SetRow(result.Rows, 0, QStringLiteral("Infestation"), std::nullopt);
  if (rows.empty()) {
    result.Error = NoWeatherRowsMessage(input.Year, input.Params.StartDay);
    return result;
  }
  // Days without a row would silently move every later date; the run stops at
  // the first of them. Days missing at the start day are such a gap too: a
  // run from a later first row would move the onset and every date after it.
  const std::vector<MissingDates> missing =
      FindMissingDates(rows, DateOfDayOfYear(input.Year, input.Params.StartDay));
  // The index of the first row after the first gap, so no row at or past a gap is run.
  const std::size_t usable = missing.empty() ? rows.size() : missing.front().RowAfter;
  QStringList errors;
  SeasonRun run(input.Year, input.Params, ShortDayPolicy::Skip);
  // The window's rule: a target altitude of 0 or below asks for none.
  const RowRules rules{
      input.Params, RadiationModelSetAt(input.CoefficientSet),
      input.TargetAltitude > 0 ? std::optional<float>(input.TargetAltitude) : std::nullopt,
      input.RadiationFactor};
  // The day-length threshold in hours. It scales the day-length series and finds the end of
  // development.
  const double threshold = input.Params.DayLength;
  // Holds the positive part of the last G, so a negative G never makes a later whole generation
  // look new.
  double previousG = 0;
  std::size_t index = 0;
  try {
    for (; index < usable; ++index) {
      const TWeatherDay& row = rows[index];
      // Written with !(>) so that an equal date also counts as out of order.
      if (index > 0 && !(row.dat > rows[index - 1].dat)) {
        errors.append(QStringLiteral("Weather row of %1 (day %2) comes after %3: the rows must "
                                     "be in date order, one per day.")
                          .arg(FormatShortDate(row.dat))
                          .arg(row.dy)
                          .arg(FormatShortDate(rows[index - 1].dat)));
        result.StoppedAt = row.dat;
        break;
      }
      const double x = row.dat;
      // The sun terms follow the row's day of year, through dayDate, rather than its date field.
      const TDateTime dayDate = DateOfDayOfYear(input.Year, row.dy);
      RowDayLength hours(sun, dayDate);
      ScaledRowValues values(row, dayDate, rules, sun);
      // FirstDay is set once, and LastDay moves to every row the run has taken in.
      const auto computed = [&] {
        if (!result.FirstDay) {
          result.FirstDay = row.dat;
        }
        result.LastDay = row.dat;
      };
      if (!run.State().OnsetReached) {
        run.AddDay(row.dy, row.dat, values, hours);
        computed();
        const SeasonState& state = run.State();
        // Each row before onset adds one infestation point from the swarming sum over its
        // threshold; for example, a sum of 300 with a threshold of 600 gives 0.5 before
        // InfestationIndex.
        result.Infestation.append(
            {x,
             InfestationIndex(input.AsIndex, state.SwarmingSum / input.Params.SwarmingThreshold)});
        if (state.OnsetReached) {
          // The row on which onset is reached dates the Infestation row. The continue keeps that
          // row out of the generation series.
          result.Rows[0].Date = row.dat;
        }
        if (input.WithDayLength) {
          result.DayLength.append({x, hours.HoursOf(row.dat) / threshold});
        }
        continue;
      }
      run.AddDay(row.dy, row.dat, values, hours);
      // A row that never asked for radiation adds no G point, no day-length point and no grid row,
      // yet still counts for LastDay.
      if (!values.developed) {
        computed();
        continue;  // a short day after 21 June
      }
      const double G = run.State().G;
      // Written so that NaN fails too; never cast such a G to a row number.
      if (!(std::abs(G) <= MaxSeasonGenerations)) {
        errors.append(
            QStringLiteral("Weather row of %1 (day %2): the development index G = %3 is not "
                           "a possible value; check K and the other parameters.")
                .arg(FormatShortDate(row.dat))
                .arg(row.dy)
                .arg(QLocale().toString(G, 'g', 6)));
        result.StoppedAt = row.dat;
        break;
      }
      computed();
      result.Generation.append({x, PositivePart(G)});
      if (input.WithDayLength) {
        result.DayLength.append({x, hours.HoursOf(row.dat) / threshold});
      }
      const double whole = std::trunc(G);
      // A grid row is set only when G passes a new whole number. For example, previousG 0.97 and G
      // 1.04 give trunc values 0 and 1, so the row G = 1 gets this row's date; a negative G
      // truncates to 0 and adds none.
      if (whole > std::trunc(previousG)) {
        const auto n = static_cast<std::size_t>(whole);
        SetRow(result.Rows, n, QStringLiteral("G = %1").arg(n), row.dat);
      }
      previousG = PositivePart(G);
    }
  } catch (const WeatherValueError& e) {
    // index still points at the row being run when the throw happened, and the exception's Detail
    // is preferred over what() when it is not empty.
    const TWeatherDay& row = rows[index];
    errors.append(QStringLiteral("Weather row of %1 (day %2): %3")
                      .arg(FormatShortDate(row.dat))
                      .arg(row.dy)
                      .arg(QString::fromStdString(e.Detail().empty() ? e.what() : e.Detail())));
    result.StoppedAt = row.dat;
  } catch (const std::exception& e) {
    errors.append(QStringLiteral("Weather row of %1 (day %2): %3")
                      .arg(FormatShortDate(rows[index].dat))
                      .arg(rows[index].dy)
                      .arg(QString::fromStdString(e.what())));
    result.StoppedAt = rows[index].dat;
  }
  // Even a run that stopped early gets its end of development once onset is reached. The search
  // goes day by day from 21 June to 31 December, and DevelopmentEnd stays unset if no day falls
  // short of the threshold.
  if (run.State().OnsetReached) {
    // Day length only shrinks after the solstice: the first short day ends
    // development for the rest of the year.
    try {
      const TDateTime last = EncodeDate(input.Year, 12, 31);
      for (TDateTime day = EncodeDate(input.Year, 6, 21); day <= last; day += 1) {
        if (sun.HoursOf(day) < threshold) {
          result.DevelopmentEnd = day;
          break;
        }
      }
    } catch (const std::exception&) {
      // Without day lengths there is no end to tell; the run said why.
    }
  }
  if (!missing.empty()) {
    errors.append(MissingDatesMessage(missing));
    // A stop date set by an earlier failing row is kept; otherwise the run is marked as stopped at
    // the first missing day.
    if (!result.StoppedAt) {
      result.StoppedAt = missing.front().First;
    }
  }
  // Error is empty when nothing went wrong.
  result.Error = errors.join(QLatin1Char('\n'));
  return result;
}

// One line per result row, with an empty date text for rows without a date, including the empty
// rows SetRow leaves; a Stopped at line is added only for a stopped run.
QList<QStringList> ResultGridTexts(const CalculationResult& result, const QLocale& locale) {
  QList<QStringList> texts;
  for (const ResultRow& row : result.Rows) {
    texts.append({row.Label, row.Date ? FormatShortDate(*row.Date, locale) : QString()});
  }
  if (result.StoppedAt) {
    texts.append({QStringLiteral("Stopped at"), FormatShortDate(*result.StoppedAt, locale)});
  }
  return texts;
}

QString NoWeatherRowsMessage(int year, int startDay) {
  return QStringLiteral("No weather rows for %1 from day %2 on.").arg(year).arg(startDay);
}

QString RadiationSourceName(int sunCalc) {
  // Maps 0 and 1 to their source names; any other value gives "none".
  switch (sunCalc) {
    case 0:
      return QStringLiteral("Global radiation");
    case 1:
      return QStringLiteral("Sun duration");
    default:
      return QStringLiteral("none");
  }
}

QString RadiationText(int sunCalc, int coefficientSet) {
  return RadiationSourceName(sunCalc) + QStringLiteral(", coefficients ") +
         QString::fromLatin1(RadiationModelSetAt(coefficientSet).Label);
}

// Fields are separated by semicolons and end in CR LF. Every name and value is quoted, with inner
// quotes doubled (a"b becomes "a""b"). Dates are in ISO form and numbers use the C locale, so the
// file reads the same whatever the user's locale.
QString ResultCsvText(const RunRecord& run, const std::vector<ResultRow>& rows) {
  const auto quoted = [](QString text) {
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
  };
  const auto iso = [](std::optional<TDateTime> date) {
    return date ? QDateOf(*date).toString(Qt::ISODate) : QString();
  };
  const auto number = [](double value) { return FloatToStr(value, QLocale::c()); };
  const QString eol = QStringLiteral("\r\n");
  QString text;
  const auto line = [&](const QString& name, const QString& value) {
    text += quoted(name) + QLatin1Char(';') + quoted(value) + eol;
  };
  // First, so that no spreadsheet shows the dates below as a whole season.
  if (!run.Incomplete.isEmpty()) {
    line(QStringLiteral("INCOMPLETE RUN"),
         QString(run.Incomplete).replace(QLatin1Char('\n'), u' '));
    line(QStringLiteral("Stopped at"), iso(run.StoppedAt));
  }
  const TModelParams& p = run.Input.Params;
  line(QStringLiteral("Model"), run.Model);
  line(QStringLiteral("Year"), QString::number(run.Input.Year));
  line(QStringLiteral("K"), number(p.K));
  line(QStringLiteral("Start day"), QString::number(p.StartDay));
  line(QStringLiteral("Radiation source"), RadiationSourceName(p.SunCalc));
  line(QStringLiteral("Coefficient set"),
       QString::fromLatin1(RadiationModelSetAt(run.Input.CoefficientSet).Label));
  line(QStringLiteral("Lambda (E)"), number(run.Lambda));
  line(QStringLiteral("Phi (N)"), number(run.Phi));
  line(QStringLiteral("Altitude (m)"), number(FloatAsWritten(p.StandardAltitude)));
  line(QStringLiteral("Target altitude (m)"), number(FloatAsWritten(run.Input.TargetAltitude)));
  line(QStringLiteral("First day computed"), iso(run.FirstDay));
  line(QStringLiteral("Last day computed"), iso(run.LastDay));
  // A blank line separates the parameter block from the table of stages.
  text += eol;
  text += QStringLiteral("\"Run\";\"Stage\";\"Date\"") + eol;
  for (const ResultRow& row : rows) {
    // Rows without a label are skipped: these are the empty rows SetRow leaves between whole
    // generations.
    if (row.Label.isEmpty()) {
      continue;
    }
    text += quoted(run.Title) + QLatin1Char(';') + quoted(row.Label) + QLatin1Char(';') +
            iso(row.Date) + eol;
  }
  return text;
}

// The altitude is rounded to whole metres, so 811.6 gives 812 m; a blank model leaves only the
// year and the altitude.
QString RunTitle(const QString& model, int year, double altitude) {
  const QString run =
      QStringLiteral("%1, %2 m").arg(year).arg(static_cast<long long>(std::llround(altitude)));
  return model.trimmed().isEmpty() ? run : model.trimmed() + QLatin1Char(' ') + run;
}

// The same rule as in CalculateSeason: a target altitude of 0 or below falls back to the
// station's.
double RunAltitude(double targetAltitude, double stationAltitude) {
  return targetAltitude > 0 ? targetAltitude : stationAltitude;
}

// Numbers use the user's locale, unlike the CSV. The first three items must stay model, year and
// altitude, since RunNames builds the head of every name from them. Coefficients appear only for
// sunshine duration, and the radiation factor is shown as a percentage, so 0.85 gives 85 %.
QList<RunParameter> RunParameters(const QString& model, const CalculationInput& input,
                                  double lambda, double phi) {
  const TModelParams& p = input.Params;
  const QLocale locale;
  const auto number = [&](double v) { return FloatToStr(v, locale); };
  QList<RunParameter> list;
  list.append({QStringLiteral("Model"), model.trimmed()});
  list.append({QStringLiteral("Year"), QString::number(input.Year)});
  list.append({QStringLiteral("Altitude"),
               QStringLiteral("%1 m").arg(static_cast<long long>(std::llround(
                   RunAltitude(input.TargetAltitude, FloatAsWritten(p.StandardAltitude)))))});
  list.append({QStringLiteral("start day"), QString::number(p.StartDay)});
  list.append({QStringLiteral("K"), number(p.K)});
  list.append({QStringLiteral("G lag"), number(p.Glag)});
  list.append({QStringLiteral("day length"), number(p.DayLength) + QStringLiteral(" h")});
  list.append({QStringLiteral("source"), p.SunCalc == 1 ? QStringLiteral("sunshine duration")
                                                        : QStringLiteral("global radiation")});
  if (p.SunCalc == 1) {
    list.append({QStringLiteral("coefficients"),
                 QString::fromLatin1(RadiationModelSetAt(input.CoefficientSet).Label)});
  }
  list.append({QStringLiteral("radiation"), number(input.RadiationFactor * 100) + " %"});
  list.append({QStringLiteral("Tavg lapse"), number(p.DegPerMavg) + QStringLiteral(" °/m")});
  list.append({QStringLiteral("Tmax lapse"), number(p.DegPerMmax) + QStringLiteral(" °/m")});
  list.append({QStringLiteral("lambda"), number(lambda)});
  list.append({QStringLiteral("phi"), number(phi)});
  list.append({QStringLiteral("station"),
               number(FloatAsWritten(p.StandardAltitude)) + QStringLiteral(" m")});
  list.append({QStringLiteral("swarming"),
               input.AsIndex ? QStringLiteral("index") : QStringLiteral("sum / threshold")});
  return list;
}

QStringList RunNames(const QList<QList<RunParameter>>& runs) {
  constexpr qsizetype kTitleItems = 3;  // model, year, altitude
  QStringList names;
  for (const QList<RunParameter>& run : runs) {
    // The head of the name is the model and year, or the year alone when the model is blank,
    // followed by the altitude.
    QString name = run.value(0).Value.trimmed().isEmpty()
                       ? run.value(1).Value
                       : run.value(0).Value.trimmed() + QLatin1Char(' ') + run.value(1).Value;
    name += QStringLiteral(", ") + run.value(2).Value;
    for (qsizetype i = kTitleItems; i < run.size(); ++i) {
      const RunParameter& item = run[i];
      // Named when another run has another value, or lacks the parameter.
      const bool differs = std::any_of(runs.begin(), runs.end(), [&](const auto& other) {
        const auto found = std::find_if(other.begin(), other.end(),
                                        [&](const RunParameter& o) { return o.Name == item.Name; });
        return found == other.end() || found->Value != item.Value;
      });
      if (differs) {
        name += QStringLiteral(", ") + item.Name + QLatin1Char(' ') + item.Value;
      }
    }
    names.append(name);
  }
  // Runs alike in everything keep apart by number.
  const QStringList plain = names;
  for (qsizetype i = 1; i < names.size(); ++i) {
    // seen counts this name among the names up to and including index i, so the second identical
    // name gets #2 and the third #3, while the first stays plain.
    const qsizetype seen = plain.mid(0, i + 1).count(plain[i]);
    if (seen > 1) {
      names[i] += QStringLiteral(" #%1").arg(seen);
    }
  }
  return names;
}

QString RunDescription(const QList<RunParameter>& run) {
  QStringList lines;
  for (const RunParameter& item : run) {
    QString name = item.Name;
    // Only the first letter is raised, so "start day" becomes "Start day".
    name[0] = name[0].toUpper();
    lines.append(name + QStringLiteral(": ") + item.Value);
  }
  return lines.join(QLatin1Char('\n'));
}

QString InfestationTitle(const QString& run) {
  return run + QStringLiteral(": Infestation");
}

QString GenerationTitle(const QString& run) {
  return run + QStringLiteral(": Generation");
}

QString DayLengthTitle(const QString& run, double threshold) {
  return run + QStringLiteral(": Day length/%1h").arg(FloatToStr(threshold));
}

// Any exception from the query or the rows becomes nullopt, with its message stored in *error.
std::optional<std::vector<TWeatherDay>> RunWeatherQuery(const QSqlDatabase& db, const QString& sql,
                                                        int year, int startDay, int sunCalc,
                                                        QString* error) {
  try {
    return ModelColumnsWeatherSource(db, sql, sunCalc).Rows(year, startDay);
  } catch (const std::exception& e) {
    *error = QString::fromStdString(e.what());
    return std::nullopt;
  }
}

}  // namespace xylor::desktop
