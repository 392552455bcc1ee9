// The table server as a user runs it on a large table: Calculate over 10,000
// places of a dBase table (every row asks the demo model and posts its
// record), clearing a field in every row, and Calculate over 2,000 places of a
// dBase and of a text table (a text table is written whole, so it must be
// written once per run, not once per row).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/date_time.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"
#include "modellib/xylorlib.h"
#include "table_server/table_server.h"

namespace xylor {
namespace {

constexpr int kRows = 10000;

using dbtools::FieldType;

// The demo model installed into a temporary directory, and a table of places
// spread over its elevation grid (16.2-17.0 E, 48.9-49.5 N); every third
// place has an altitude, the others are looked up.
struct Setup {
  std::string root;
  QString table;
  bool ok = false;

  Setup() {
    root = (std::filesystem::temp_directory_path() /
            ("xylor_table_server_bench_" + std::to_string(getpid())))
               .string();
    std::filesystem::remove_all(root);
    const std::string command =
        std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " + root + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
      return;
    }
    table = MakeTable(dbtools::TableFormat::DBase, kRows);
    ok = !table.isEmpty();
    InitDll((root + "/").c_str());
    SetEndDate(EncodeDate(2024, 12, 31));
  }
  ~Setup() {
    FinitModels();
    std::filesystem::remove_all(root);
  }

  // A table of `rows` places in the model's directory; empty on failure.
  QString MakeTable(dbtools::TableFormat format, int rows) const {
    const bool text = format == dbtools::TableFormat::Text;
    const QString path =
        QString::fromStdString(root + "/places_" + std::to_string(rows) + (text ? ".txt" : ".dbf"));
    dbtools::TableContent content;
    content.format = format;
    content.fields = {{"LON", FieldType::Real, 10, 5, 'N'},   {"LAT", FieldType::Real, 10, 5, 'N'},
                      {"ALT", FieldType::Real, 9, 2, 'N'},    {"MDATE", FieldType::Date, 8, 0, 'D'},
                      {"MVAL", FieldType::Real, 20, 12, 'N'}, {"PDATE", FieldType::Date, 8, 0, 'D'},
                      {"PVAL", FieldType::Real, 20, 12, 'N'}};
    if (text) {
      for (dbtools::FieldDef& f : content.fields) {
        f = dbtools::DefaultFieldFor(format, f.name, f.type);
      }
    }
    std::string error;
    if (!dbtools::CreateTableFile(path.toStdString(), content, &error)) {
      return {};
    }
    for (int i = 0; i < rows; ++i) {
      dbtools::Row row(content.fields.size());
      row[0] = 16.2 + 0.8 * (i % 100) / 100.0;
      row[1] = 48.9 + 0.6 * (i / 100 % 100) / 100.0;
      if (i % 3 == 0) {
        row[2] = 350.0;
      }
      content.rows.push_back(row);
    }
    if (!text) {
      content.codePage = "CP1250";
      content.languageDriver = 0xC8;
    }
    return dbtools::SaveTableFile(path.toStdString(), content, &error) ? path : QString();
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

const table_server::FieldMap kMap{"LON", "LAT", "ALT", "MDATE", "MVAL", "PDATE", "PVAL", "Demo"};

void Calculate10000(benchmark::State& state) {
  Setup& s = TheSetup();
  dbtools::TableDataset table;
  QString error;
  if (!s.ok || !table.Open(s.table, &error)) {
    state.SkipWithError("the table or the demo model could not be set up");
    return;
  }
  const QString date = table_server::FormatShortDate(EncodeDate(2024, 9, 30));
  for (auto _ : state) {
    const table_server::RunResult r = table_server::Calculate(&table, kMap, date);
    if (!r.ok || r.rowsWritten != kRows) {
      state.SkipWithError(r.message.toStdString().c_str());
      return;
    }
  }
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Calculate10000)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// Calculate over 2,000 places; the argument is the format (0 dBase, 1 text).
void Calculate2000(benchmark::State& state) {
  constexpr int kSmall = 2000;
  Setup& s = TheSetup();
  const auto format =
      state.range(0) == 0 ? dbtools::TableFormat::DBase : dbtools::TableFormat::Text;
  const QString path = s.ok ? s.MakeTable(format, kSmall) : QString();
  dbtools::TableDataset table;
  QString error;
  if (path.isEmpty() || !table.Open(path, &error)) {
    state.SkipWithError("the table or the demo model could not be set up");
    return;
  }
  state.SetLabel(format == dbtools::TableFormat::DBase ? "dBase" : "text");
  const QString date = table_server::FormatShortDate(EncodeDate(2024, 9, 30));
  for (auto _ : state) {
    const table_server::RunResult r = table_server::Calculate(&table, kMap, date);
    if (!r.ok || r.rowsWritten != kSmall) {
      state.SkipWithError(r.message.toStdString().c_str());
      return;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kSmall),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(Calculate2000)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void ClearAltitude10000(benchmark::State& state) {
  Setup& s = TheSetup();
  dbtools::TableDataset table;
  QString error;
  if (!s.ok || !table.Open(s.table, &error)) {
    state.SkipWithError("the table could not be set up");
    return;
  }
  for (auto _ : state) {
    const table_server::RunResult r = table_server::ClearAltitude(&table, kMap);
    if (!r.ok) {
      state.SkipWithError(r.message.toStdString().c_str());
      return;
    }
  }
}
BENCHMARK(ClearAltitude10000)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
}  // namespace xylor
