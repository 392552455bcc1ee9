// The bulk commands of the table window on a 100,000-record dBase table: the
// fill of one field of every record, posted record by record through a table
// model's connection (one transaction, the file written once at its end), and
// "Clear all"; and the grid's edit of one cell of a 1,000,000-record table.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "dbtools/connections/database.h"
#include "dbtools/connections/query_text.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/ui/field_tools.h"
#include "dbtools/ui/table_commands.h"

namespace {

using namespace xylor;
using namespace xylor::dbtools;

void MakeTable(const std::string& path, int records) {
  TableContent t;
  t.fields = {DefaultFieldFor(TableFormat::DBase, "ID", FieldType::Integer),
              DefaultFieldFor(TableFormat::DBase, "NAME", FieldType::Text),
              DefaultFieldFor(TableFormat::DBase, "VAL", FieldType::Real)};
  t.fields[1].width = 12;
  t.fields[2].width = 10;
  t.fields[2].decimals = 2;
  std::string error;
  if (!CreateTableFile(path, t, &error) || !LoadTableFile(path, &t, &error)) {
    std::abort();
  }
  for (int i = 0; i < records; ++i) {
    t.rows.push_back({std::int64_t{i}, std::string("plot ") + std::to_string(i), i * 0.5});
  }
  if (!SaveTableFile(path, t, &error)) {
    std::abort();
  }
}

void BM_FillSeriesDBase(benchmark::State& state) {
  QTemporaryDir dir;
  MakeTable(dir.filePath("plots.dbf").toStdString(), static_cast<int>(state.range(0)));
  QString error;
  if (!OpenTableDirectory("fill_bench", dir.path(), &error)) {
    state.SkipWithError(error.toStdString().c_str());
    return;
  }
  {
    QSqlTableModel model(nullptr, QSqlDatabase::database("fill_bench"));
    model.setTable("plots");
    model.select();
    FillRequest request;
    request.mode = FillMode::Series;
    request.field = "VAL";
    for (auto _ : state) {
      RecordEditor editor;
      if (!editor.Open(&model, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        break;
      }
      const FillOutcome outcome = RunFill(editor, request);
      if (!outcome.ok) {
        state.SkipWithError(outcome.error.toStdString().c_str());
        break;
      }
      ++request.from;  // a new value every time, so every record is written
    }
  }
  CloseDatabase("fill_bench");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillSeriesDBase)->Arg(100000)->Unit(benchmark::kMillisecond);

// "Clear all": the table is made again (not timed) before each clearing.
void BM_ClearAllDBase(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("plots.dbf").toStdString();
  QString error;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(path.c_str());
    MakeTable(path, static_cast<int>(state.range(0)));
    if (!OpenTableDirectory("clear_bench", dir.path(), &error)) {
      state.SkipWithError(error.toStdString().c_str());
      break;
    }
    int deleted = 0;
    {
      QSqlTableModel model(nullptr, QSqlDatabase::database("clear_bench"));
      model.setTable("plots");
      model.select();
      state.ResumeTiming();
      if (!DeleteAllRecords(&model, &deleted, &error) || deleted != state.range(0)) {
        state.SkipWithError(error.toStdString().c_str());
        break;
      }
      state.PauseTiming();
    }
    CloseDatabase("clear_bench");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClearAllDBase)->Arg(100000)->Unit(benchmark::kMillisecond);

// A figure of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 when unknown.
double StatusMegabytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
  }
  return 0;
}

// One cell edited in the table window's grid: the model's check that the
// record is unchanged, the UPDATE of its row, the write of the file, the
// model read again. The table is made and opened once (not timed), as a
// user's table is open in the window.
void BM_EditOneRecordDBase(benchmark::State& state) {
  QTemporaryDir dir;
  MakeTable(dir.filePath("plots.dbf").toStdString(), static_cast<int>(state.range(0)));
  QString error;
  if (!OpenTableDirectory("edit_bench", dir.path(), &error)) {
    state.SkipWithError(error.toStdString().c_str());
    return;
  }
  {
    std::unique_ptr<QSqlTableModel> model =
        OpenEditableTable("edit_bench", "plots", QString(), QString(), &error);
    auto* records = qobject_cast<RecordTableModel*>(model.get());
    if (records == nullptr) {
      state.SkipWithError(error.toStdString().c_str());
    } else {
      // A record well inside the file; the grid has it loaded.
      const QModelIndex cell = records->index(200, 2);
      double value = 0.25;
      // The peak from here on is the edits' own ("5" resets the high-water mark).
      std::ofstream("/proc/self/clear_refs") << "5";
      state.counters["open_MB"] = StatusMegabytes("VmRSS");
      for (auto _ : state) {
        value += 1.0;
        if (!records->setData(cell, value) || !records->SubmitAllReported()) {
          state.SkipWithError(records->lastError().text().toStdString().c_str());
          break;
        }
      }
      state.counters["peak_MB"] = StatusMegabytes("VmHWM");
    }
  }
  CloseDatabase("edit_bench");
}
BENCHMARK(BM_EditOneRecordDBase)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
