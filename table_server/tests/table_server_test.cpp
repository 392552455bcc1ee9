// The table server's window on dBase and Paradox tables of a few places, with
// the demo model: what lands in the file is what the model library answers
// for the same arguments; clearing, the field map file, the helpers, and the
// ways a run fails without spoiling the table.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/settings_list.h"
#include "common/tests/full_disk.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/ui/form_table.h"
#include "modellib/xylorlib.h"
#include "table_server/form_xylorsvr.h"
#include "table_server/table_server.h"
#include "table_server/tests/test_home.h"

namespace xylor {
namespace {

using dbtools::FieldDef;
using dbtools::FieldType;
using dbtools::TableFormat;
using testing::Child;

// Places in and around the demo model's elevation grid (16.2-17.0 E,
// 48.9-49.5 N). Altitude empty: the model looks it up.
struct Place {
  // Written to the NAME field, and used as the SCOPED_TRACE label that tells which row failed.
  const char* name;
  // Degrees east and north, as the server hands them to ModelG unchanged.
  double lon, lat;
  // A nullopt becomes an invalid QVariant in PlaceRows, so ALT stays empty in the file; the server
  // reads an empty altitude as -1 and the model looks it up.
  std::optional<double> alt;
};
// The order is relied on: tests pick rows by index (rows[1] is Hills with 300 m, rows[3] the place
// off the grid), and the server numbers rows from 1 in the same order.
const Place kPlaces[] = {
    {"Brno", 16.6, 49.2, std::nullopt},
    {"Hills", 16.4, 49.0, 300.0},
    {"North", 16.9, 49.4, std::nullopt},
    {"Outside", 15.0, 50.0, std::nullopt},  // off the grid: no altitude found
};

const double kJuly15 = 45488;  // 2024-07-15 as a date value (EncodeDate below checks it)

// dBase fields are spelled out with their sizes and type letters; MVAL and PVAL carry 12 decimals,
// finer than the 1e-9 tolerance of ExpectRow.
std::vector<FieldDef> PlaceFields(TableFormat format) {
  if (format == TableFormat::DBase) {
    return {{"NAME", FieldType::Text, 20, 0, 'C'}, {"LON", FieldType::Real, 10, 5, 'N'},
            {"LAT", FieldType::Real, 10, 5, 'N'},  {"ALT", FieldType::Real, 9, 2, 'N'},
            {"MDATE", FieldType::Date, 8, 0, 'D'}, {"MVAL", FieldType::Real, 20, 12, 'N'},
            {"PDATE", FieldType::Date, 8, 0, 'D'}, {"PVAL", FieldType::Real, 20, 12, 'N'}};
  }
  // Other formats take the format's default field for each type, in the same order as the dBase
  // list, so field indices (fields[1] is LON) hold for every format.
  std::vector<FieldDef> fields;
  const TableFormat fieldFormat = format;
  for (const auto& [name, type] : std::vector<std::pair<const char*, FieldType>>{
           {"NAME", FieldType::Text},
           {"LON", FieldType::Real},
           {"LAT", FieldType::Real},
           {"ALT", FieldType::Real},
           {"MDATE", FieldType::Timestamp},  // both date kinds of the format
           {"MVAL", FieldType::Real},
           {"PDATE", FieldType::Date},
           {"PVAL", FieldType::Real}}) {
    // Paradox and Text get MDATE as a timestamp and PDATE as a date, so one run exercises both
    // date branches of the server's DateFor.
    fields.push_back(dbtools::DefaultFieldFor(fieldFormat, name, type));
  }
  return fields;
}

// Creates the table file with the given rows (one QVariant per field; an
// invalid one stays empty).
void MakeTable(const QString& path, TableFormat format, const std::vector<FieldDef>& fields,
               const std::vector<std::vector<QVariant>>& rows) {
  // A fatal ASSERT in this void helper returns only from MakeTable; the calling test goes on with
  // whatever file exists.
  dbtools::TableContent layout;
  layout.format = format;
  layout.fields = fields;
  std::string error;
  ASSERT_TRUE(dbtools::CreateTableFile(path.toStdString(), layout, &error)) << error;
  dbtools::TableDataset table;
  QString message;
  ASSERT_TRUE(table.Open(path, &message)) << message.toStdString();
  for (const auto& row : rows) {
    ASSERT_TRUE(table.Append(&message));
    for (std::size_t i = 0; i < row.size(); ++i) {
      // An invalid QVariant is never set, which is how an empty ALT and the empty result fields
      // are made.
      if (row[i].isValid()) {
        ASSERT_TRUE(table.SetValue(QString::fromStdString(fields[i].name), row[i], &message))
            << message.toStdString();
      }
    }
    // Each row is posted on its own before the next Append.
    ASSERT_TRUE(table.Post(&message)) << message.toStdString();
  }
}

// Eight values per row, in the order of PlaceFields: NAME, LON, LAT, ALT, then MDATE, MVAL, PDATE
// and PVAL left empty.
std::vector<std::vector<QVariant>> PlaceRows() {
  std::vector<std::vector<QVariant>> rows;
  for (const Place& p : kPlaces) {
    rows.push_back({QString::fromLatin1(p.name), p.lon, p.lat,
                    p.alt ? QVariant(*p.alt) : QVariant(), QVariant(), QVariant(), QVariant(),
                    QVariant()});
  }
  return rows;
}

// One row of the file as read back.
struct Written {
  // nullopt is an empty field; ReadBack does not check the error text, so a read failure looks the
  // same.
  std::optional<double> alt, mdate, mval, pdate, pval;
};

// A fresh dataset opened on the path, so it shows what reached the file, not what the window's
// dataset holds.
std::vector<Written> ReadBack(const QString& path) {
  dbtools::TableDataset table;
  QString error;
  std::vector<Written> rows;
  // EXPECT rather than ASSERT, because this function returns a value; on failure the loop below
  // finds no rows and the size checks fail instead.
  EXPECT_TRUE(table.Open(path, &error)) << error.toStdString();
  for (bool more = table.First(); more; more = table.Next()) {
    Written w;
    w.alt = table.Number("ALT", &error);
    w.mdate = table.Date("MDATE", &error);
    w.mval = table.Number("MVAL", &error);
    w.pdate = table.Date("PDATE", &error);
    w.pval = table.Number("PVAL", &error);
    rows.push_back(w);
  }
  return rows;
}

// The SHA-256 of the whole file; equal hashes before and after show a failed run left the file
// byte for byte as it was.
QByteArray FileHash(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// What the library answers for a row asked the way the server asks.
struct Answer {
  double value, date, prognosisValue, prognosisDate;
  float altitude;
};

// Calls ModelG with the same arguments Calculate uses, so the answer can be compared with what the
// server wrote.
Answer AskLibrary(const char* model, double lon, double lat, double date, float altitude) {
  // Zero-initialised, like the server's prognosisValue and prognosisDate before its call.
  Answer a{};
  a.altitude = altitude;
  // a.date is passed where the server passes lastDate, starting at the run's date; it becomes the
  // model date the server writes to MDATE.
  a.date = date;
  // A separate copy for the date argument, which ModelG may move, as in Calculate.
  double d = date;
  bool terminated = false;
  a.value = ModelG(model, lon, lat, &d, &a.altitude, &a.prognosisValue, &a.date, &a.prognosisDate,
                   &terminated);
  return a;
}

class TableServerTest : public ::testing::Test {
 protected:
  // Messages go to messages_ instead of boxes; FormActivate fills the model list, expected to hold
  // two models (Demo and Broken, both used below).
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetMessageSink([this](MessageKind kind, const std::string& text) {
      messages_.emplace_back(kind, QString::fromStdString(text));
    });
    window_ = std::make_unique<TFormXYLORsvr>();
    window_->show();
    window_->FormActivate();
    ASSERT_EQ(Child<QComboBox>(window_.get(), "cbModel")->count(), 2);
  }
  // Flushing DeferredDelete removes windows closed with deleteLater, such as table windows, before
  // the next test counts them; the sink is reset so no later message reaches this fixture.
  void TearDown() override {
    window_->close();
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMessageSink({});
  }

  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(window_.get(), name); }
  void Click(const char* name) { Child<QPushButton>(window_.get(), name)->click(); }

  // The extension selects the format; the file is created in the temporary directory with the four
  // places.
  QString PlacesTable(TableFormat format) {
    const QString path = dir_.path() + (format == TableFormat::DBase     ? "/places.dbf"
                                        : format == TableFormat::Paradox ? "/places.db"
                                                                         : "/places.txt");
    MakeTable(path, format, PlaceFields(format), PlaceRows());
    return path;
  }

  // The field names of the place tables, the model and the date.
  void FillControls(const QString& model = "Demo", double date = kJuly15) {
    // The edit names are the keys of the field map file, so FillControls also sets what Calculate
    // saves there.
    const std::pair<const char*, const char*> names[] = {
        {"EditLambda", "LON"},  {"EditPhi", "LAT"},   {"EditAltitude", "ALT"},
        {"EditMdate", "MDATE"}, {"EditMval", "MVAL"}, {"EditPdate", "PDATE"},
        {"EditPval", "PVAL"}};
    for (const auto& [edit, field] : names) {
      Edit(edit)->setText(field);
    }
    auto* cb = Child<QComboBox>(window_.get(), "cbModel");
    cb->setCurrentIndex(cb->findText(model));
    // The date in the default locale's short format, the format the window reads back.
    Edit("EditDate")->setText(table_server::FormatShortDate(date));
  }

  // The last message, and forgets all.
  std::pair<MessageKind, QString> TakeMessage() {
    if (messages_.empty()) {
      return {MessageKind::Information, "(no message)"};
    }
    auto last = messages_.back();
    messages_.clear();
    return last;
  }

  // Removed with its files when the fixture ends, so each test starts with an empty directory.
  QTemporaryDir dir_;
  std::unique_ptr<TFormXYLORsvr> window_;
  std::vector<std::pair<MessageKind, QString>> messages_;
};

// Names and captions are what the tests find controls by; a renamed control breaks every test
// below.
TEST_F(TableServerTest, ControlsCarryTheirNamesAndTexts) {
  EXPECT_EQ(window_->windowTitle(), "XYLORsvr");
  const std::pair<const char*, const char*> captions[] = {
      {"btnClearAltit", "Clear altitude field"},
      {"btnClearModel", "Clear model fields"},
      {"btnClearProgn", "Clear prognosis fields"},
      {"btnCalculate", "Calculate"},
      {"btnTable", "Table"}};
  for (const auto& [name, caption] : captions) {
    SCOPED_TRACE(name);
    // ASSERT stops the test before a missing button is dereferenced on the next line.
    ASSERT_NE(Child<QPushButton>(window_.get(), name), nullptr);
    EXPECT_EQ(Child<QPushButton>(window_.get(), name)->text(), caption);
  }
  EXPECT_NE(Child<QPushButton>(window_.get(), "btnOpenTbl"), nullptr);
  EXPECT_NE(Child<QPushButton>(window_.get(), "btnInfo"), nullptr);
  EXPECT_NE(Child<QListWidget>(window_.get(), "ListFields"), nullptr);
  EXPECT_TRUE(Edit("EditTbl")->isReadOnly());

  // Each edit's label; the date and value edits sit under their group's title.
  const std::tuple<const char*, const char*, const char*> labels[] = {
      {"EditTbl", "Data table", ""},
      {"ListFields", "Fields", ""},
      {"cbModel", "Model", ""},
      {"EditDate", "Date", ""},
      {"EditLambda", "Geo lambda", ""},
      {"EditPhi", "Geo phi", ""},
      {"EditAltitude", "Altitude", ""},
      {"EditMdate", "G date", "Model results:"},
      {"EditMval", "G value", "Model results:"},
      {"EditPdate", "G date", "Prognosis:"},
      {"EditPval", "G value", "Prognosis:"}};
  // The third member is the group title; an empty one means the control is not checked for a group
  // box.
  for (const auto& [name, label, group] : labels) {
    SCOPED_TRACE(name);
    QWidget* control = Child(window_.get(), name);
    ASSERT_NE(control, nullptr);
    const QLabel* found = nullptr;
    // The label is found by its buddy; if several labels pointed at the control the last one would
    // be kept.
    for (const QLabel* l : window_->findChildren<QLabel*>()) {
      if (l->buddy() == control) {
        found = l;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text(), label);
    // Tests the first character, that is, whether the group title is non-empty.
    if (*group != 0) {
      auto* box = qobject_cast<QGroupBox*>(control->parentWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->title(), group);
    }
  }
  // Start-up: the model list, no table, today's date.
  EXPECT_EQ(Child<QComboBox>(window_.get(), "cbModel")->itemText(0), "Demo");
  EXPECT_TRUE(Edit("EditTbl")->text().isEmpty());
  // The date edit starts at today, read back through the same short date parser.
  EXPECT_EQ(table_server::ParseShortDate(Edit("EditDate")->text()), Today());
}

TEST_F(TableServerTest, OpenDialogOffersTheTableFormatsAndOpensTheChoice) {
  const QString path = PlacesTable(TableFormat::DBase);
  testing::ScriptedPrompts prompts;
  QStringList filters;
  // Answers the open-file dialog with the table's path and records the filters it offered.
  prompts.OnOpenFileName([&](const QString& caption, const QStringList& offered) {
    EXPECT_EQ(caption, "Open data table");
    filters = offered;
    return path;
  });
  Click("btnOpenTbl");
  EXPECT_EQ(filters, QStringList({"Paradox (*.db)", "dBase / FoxPro (*.dbf)", "Text table (*.txt)",
                                  "Any file (*)"}));
  EXPECT_EQ(Edit("EditTbl")->text(), path);
  // Eight fields, in table order, so item 1 is LON.
  EXPECT_EQ(Child<QListWidget>(window_.get(), "ListFields")->count(), 8);
  EXPECT_EQ(Child<QListWidget>(window_.get(), "ListFields")->item(1)->text(), "LON");
  EXPECT_TRUE(messages_.empty());

  // A missing file is reported as an error and leaves no table open and an empty table edit.
  window_->OpenTable(dir_.path() + "/missing.dbf");
  EXPECT_EQ(TakeMessage(),
            std::make_pair(MessageKind::Error, QString("Selected table does not exist!")));
  EXPECT_TRUE(Edit("EditTbl")->text().isEmpty());
  EXPECT_FALSE(window_->Table().IsOpen());
}

class CalculateTest : public TableServerTest, public ::testing::WithParamInterface<TableFormat> {};

// The row as the library answers it, against the row in the file. Dates of a
// date-only field hold the whole day.
void ExpectRow(const Written& w, const Answer& a, std::optional<double> altitude) {
  ASSERT_TRUE(w.mval && w.mdate && w.pval && w.pdate);
  EXPECT_NEAR(*w.mval, a.value, 1e-9);
  EXPECT_EQ(*w.mdate, std::floor(a.date));
  EXPECT_NEAR(*w.pval, a.prognosisValue, 1e-9);
  EXPECT_EQ(*w.pdate, std::floor(a.prognosisDate));
  ASSERT_EQ(w.alt.has_value(), altitude.has_value());
  if (altitude) {
    EXPECT_FLOAT_EQ(static_cast<float>(*w.alt), static_cast<float>(*altitude));
  }
}

TEST_P(CalculateTest, WritesWhatTheLibraryAnswers) {
  // Guards the constant, since the date edit is filled from it.
  ASSERT_EQ(EncodeDate(2024, 7, 15), kJuly15);
  const QString path = PlacesTable(GetParam());
  window_->OpenTable(path);
  FillControls();
  // No "Rows skipped" line is expected: RunSummary adds one only when a row was skipped, and even
  // the place off the grid gets an answer.
  Click("btnCalculate");
  EXPECT_EQ(TakeMessage(),
            std::make_pair(MessageKind::Information, QString("Completed.\nRows written: 4")));

  const std::vector<Written> rows = ReadBack(path);
  ASSERT_EQ(rows.size(), std::size(kPlaces));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Place& p = kPlaces[i];
    SCOPED_TRACE(p.name);
    // An empty altitude is asked as -1, the value the server passes for an empty ALT.
    const Answer a = AskLibrary("Demo", p.lon, p.lat, kJuly15, p.alt ? float(*p.alt) : -1.0f);
    ASSERT_GE(a.value, -1);
    // A looked-up altitude above 0 is written; a given one the library kept
    // stays; none found stays empty.
    std::optional<double> altitude = p.alt;
    // Follows the server: a changed altitude is written only when above 0, so a place where none
    // is found keeps its empty field.
    if (!p.alt && a.altitude > 0) {
      altitude = a.altitude;
    }
    ExpectRow(rows[i], a, altitude);
  }
  // The demo grid covers the first three places, not the last.
  EXPECT_GT(rows[0].alt.value_or(0), 0);
  EXPECT_EQ(rows[1].alt, 300.0);
  EXPECT_FALSE(rows[3].alt.has_value());
}

TEST_P(CalculateTest, ClearButtonsEmptyTheirFieldsAndAltitudeIsLookedUpAgain) {
  const QString path = PlacesTable(GetParam());
  window_->OpenTable(path);
  FillControls();
  Click("btnCalculate");
  // Only the start is checked here; the summary follows on the next line of the message.
  ASSERT_TRUE(TakeMessage().second.startsWith("Completed."));
  const std::vector<Written> computed = ReadBack(path);

  Click("btnClearModel");
  // FillFields names the fields it cleared in map order, then the summary.
  EXPECT_EQ(TakeMessage().second, "Cleared MDATE, MVAL.\nRows written: 4");
  std::vector<Written> rows = ReadBack(path);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(kPlaces[i].name);
    EXPECT_FALSE(rows[i].mdate || rows[i].mval);
    EXPECT_EQ(rows[i].pval, computed[i].pval);
    EXPECT_EQ(rows[i].pdate, computed[i].pdate);
  }
  Click("btnClearProgn");
  for (const Written& w : ReadBack(path)) {
    EXPECT_FALSE(w.pdate || w.pval);
  }
  // The prognosis clear's message is not checked, so it is dropped.
  messages_.clear();

  // Measured altitudes are overwritten only when the user says so.
  const std::vector<Written> measured = ReadBack(path);
  {
    testing::ScriptedPrompts prompts;
    QString question;
    // Cancel must leave every altitude as it was.
    prompts.OnDialog<QMessageBox>([&question](QMessageBox& box) {
      question = box.text();
      box.button(QMessageBox::Cancel)->click();
    });
    Click("btnClearAltit");
    // MeasuredAltitudes counts values above 0: Brno and North looked up by the first run and
    // Hills' 300, but not Outside, which stayed empty, giving 3.
    EXPECT_TRUE(question.startsWith("3 rows hold an altitude.")) << question.toStdString();
    for (std::size_t i = 0; i < measured.size(); ++i) {
      EXPECT_EQ(ReadBack(path)[i].alt, measured[i].alt);
    }
    // Ok lets ClearAltitude run, which sets ALT to -1 in every row.
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    Click("btnClearAltit");
  }
  for (const Written& w : ReadBack(path)) {
    EXPECT_EQ(w.alt, -1.0);
  }
  EXPECT_EQ(TakeMessage().second, "Cleared ALT.\nRows written: 4");

  // Every altitude is -1 now, so even the place that had 300 m is looked up.
  Click("btnCalculate");
  rows = ReadBack(path);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Place& p = kPlaces[i];
    SCOPED_TRACE(p.name);
    const Answer a = AskLibrary("Demo", p.lon, p.lat, kJuly15, -1.0f);
    // With -1 passed for every row, a looked-up altitude above 0 is written; where none is found
    // the server leaves the -1 in place, not an empty field.
    ExpectRow(rows[i], a, a.altitude > 0 ? std::optional<double>(a.altitude) : -1.0);
  }
  // Hills no longer keeps its 300, since -1 made the model look it up.
  EXPECT_NE(rows[1].alt, 300.0);
}

// The name generator gives the parameter names used in test names; they must be valid identifiers.
INSTANTIATE_TEST_SUITE_P(Formats, CalculateTest,
                         ::testing::Values(TableFormat::DBase, TableFormat::Paradox,
                                           TableFormat::Text),
                         [](const auto& info) {
                           return info.param == TableFormat::DBase     ? "dBase"
                                  : info.param == TableFormat::Paradox ? "Paradox"
                                                                       : "Text";
                         });

// An answer of -1 still passes the server's result >= -1 check, so every row is written, not
// skipped.
TEST_F(TableServerTest, DateBeforeTheStartDayAnswersMinusOneInEveryRow) {
  const QString path = PlacesTable(TableFormat::DBase);
  window_->OpenTable(path);
  const double january15 = EncodeDate(2024, 1, 15);
  FillControls("Demo", january15);
  Click("btnCalculate");
  EXPECT_TRUE(TakeMessage().second.startsWith("Completed.\nRows written: 4"));
  for (const Written& w : ReadBack(path)) {
    EXPECT_EQ(w.mval, -1.0);
    // MDATE is the run's date, since the model's last date comes back where it started.
    EXPECT_EQ(w.mdate, january15);
    EXPECT_EQ(w.pval, 0.0);
    EXPECT_EQ(w.pdate, 0.0);  // the date zero, 30 Dec 1899
  }
}

// Calculate saves the field map before it touches the table, and OpenTable of any window restores
// it.
TEST_F(TableServerTest, FieldMapIsWrittenOnCalculateAndRestoredOnOpening) {
  const QString path = PlacesTable(TableFormat::DBase);
  window_->OpenTable(path);
  FillControls();
  Edit("EditAltitude")->clear();  // an empty name is kept as such
  Click("btnCalculate");
  ASSERT_EQ(table_server::FieldMapFile(path), dir_.path() + "/places.ini");
  KeyValueList file;
  ASSERT_TRUE(file.LoadFromFile(dir_.path() + "/places.ini"));
  // All eight keys, in the order of the server's key table, with the empty altitude written as
  // "EditAltitude=" rather than left out.
  EXPECT_EQ(file.Lines(),
            QStringList({"EditLambda=LON", "EditPhi=LAT", "EditAltitude=", "EditMdate=MDATE",
                         "EditMval=MVAL", "EditPdate=PDATE", "EditPval=PVAL", "cbModel=Demo"}));

  // A second window with no state of its own, so the values below can only come from the file.
  TFormXYLORsvr other;
  other.FormActivate();
  other.OpenTable(path);
  // Aggregate order is FieldMap's member order: lambda, phi, altitude, mdate, mval, pdate, pval,
  // model.
  table_server::FieldMap expected{"LON", "LAT", "", "MDATE", "MVAL", "PDATE", "PVAL", "Demo"};
  EXPECT_EQ(other.FieldMapOfControls(), expected);

  // A model no longer in the list selects none.
  file.SetValue("cbModel", "Gone");
  ASSERT_TRUE(file.SaveToFile(dir_.path() + "/places.ini"));
  other.OpenTable(path);
  EXPECT_EQ(Child<QComboBox>(&other, "cbModel")->currentIndex(), -1);
  EXPECT_EQ(other.FieldMapOfControls().lambda, "LON");
  other.close();
}

// Runs that must not touch the table: what the user is told, and whether the
// field map file was written before the run stopped.
struct FailureCase {
  const char* name;
  const char* model;
  const char* mvalField;
  const char* dateText;  // nullptr: 2024-07-15
  MessageKind kind;
  const char* message;  // the start of the message
  bool fieldMapWritten;
};

// An unknown result field fails at the first row's SetValue; the row is cancelled, nothing is
// posted, and the message ends with "Rows written: 0".
const FailureCase kFailures[] = {
    {"NoModel", "", "MVAL", nullptr, MessageKind::Warning, "Select model firstly.", false},
    {"ModelCannotLoad", "Broken", "MVAL", nullptr, MessageKind::Warning,
     "Model Broken cannot be initialized.", false},
    {"NotADate", "Demo", "MVAL", "next week", MessageKind::Error, "'next week' is not a valid date",
     true},
    {"UnknownField", "Demo", "GVALUE", nullptr, MessageKind::Error, "Field 'GVALUE' not found",
     true},
};

class FailureTest : public TableServerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, StopsBeforeTheFirstRowIsWritten) {
  const FailureCase& c = GetParam();
  const QString path = PlacesTable(TableFormat::DBase);
  window_->OpenTable(path);
  FillControls(c.model);
  Edit("EditMval")->setText(c.mvalField);
  if (c.dateText != nullptr) {
    Edit("EditDate")->setText(c.dateText);
  }
  // Hashed before the click so any change to the file, even a rewrite with equal content that
  // differs in bytes, is caught.
  const QByteArray before = FileHash(path);
  Click("btnCalculate");
  const auto [kind, message] = TakeMessage();
  EXPECT_EQ(kind, c.kind);
  EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
  EXPECT_EQ(FileHash(path), before);
  // False for the first two cases, because they stop before SaveFieldMap; true for the others,
  // which stop later.
  EXPECT_EQ(QFile::exists(dir_.path() + "/places.ini"), c.fieldMapWritten);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableServerTest, FailureInALaterRowKeepsTheRowsBeforeIt) {
  // The longitude as text, the third place's not a number.
  const QString path = dir_.path() + "/text_lon.dbf";
  std::vector<FieldDef> fields = PlaceFields(TableFormat::DBase);
  // A text LON field lets a row hold a value that is not a number.
  fields[1] = {"LON", FieldType::Text, 10, 0, 'C'};
  std::vector<std::vector<QVariant>> rows = PlaceRows();
  for (auto& row : rows) {
    // Each longitude stored as its text, so rows 1 and 2 still read as numbers.
    row[1] = row[1].toString();
  }
  // The third row, North; Coordinate reports the non-number and the run stops there.
  rows[2][1] = "east";
  MakeTable(path, TableFormat::DBase, fields, rows);
  window_->OpenTable(path);
  FillControls();
  Click("btnCalculate");
  const auto [kind, message] = TakeMessage();
  EXPECT_EQ(kind, MessageKind::Error);
  EXPECT_TRUE(message.contains("east")) << message.toStdString();
  // The error comes first and the summary last; rows 1 and 2 were posted before the stop and are
  // written when the run ends.
  EXPECT_TRUE(message.endsWith("Rows written: 2")) << message.toStdString();
  const std::vector<Written> written = ReadBack(path);
  ASSERT_EQ(written.size(), 4u);
  for (int i : {0, 1}) {
    const Answer a = AskLibrary("Demo", kPlaces[i].lon, kPlaces[i].lat, kJuly15,
                                kPlaces[i].alt ? float(*kPlaces[i].alt) : -1.0f);
    EXPECT_NEAR(written[i].mval.value_or(-99), a.value, 1e-9);
  }
  // The failing row and the row after it, never reached, keep empty results.
  EXPECT_FALSE(written[2].mval || written[3].mval);
}

// On a full disk neither the field map file nor the table is cut short, and
// the run says why it stopped instead of "Completed.".
TEST_F(TableServerTest, FullDiskKeepsFieldMapAndTable) {
  testing::SmallDisk disk("1m");
  if (!disk.Mounted()) {
    GTEST_SKIP() << "mounting a tmpfs needs root";
  }
  // A text table of some pages, written whole at the end of a run.
  const QString path = disk.Path("places.txt");
  std::vector<std::vector<QVariant>> rows = PlaceRows();
  for (auto& row : rows) {
    // Padding each name makes the text table large, so rewriting it needs more room than the field
    // map file does.
    row[0] = row[0].toString() + QString(4000, QLatin1Char('.'));
  }
  MakeTable(path, TableFormat::Text, PlaceFields(TableFormat::Text), rows);
  window_->OpenTable(path);
  FillControls();
  Click("btnCalculate");
  // The first run has room; its files are the baseline the failing runs must leave intact.
  ASSERT_TRUE(TakeMessage().second.startsWith("Completed."));
  const QString fieldMap = table_server::FieldMapFile(path);
  const QByteArray fieldMapBefore = FileHash(fieldMap);
  const QByteArray tableBefore = FileHash(path);

  // With no room SaveFieldMap fails, so the run stops with the system's reason before any row is
  // read.
  disk.Fill();
  Click("btnCalculate");
  auto [kind, message] = TakeMessage();
  EXPECT_EQ(kind, MessageKind::Error);
  EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
      << message.toStdString();
  EXPECT_EQ(FileHash(fieldMap), fieldMapBefore);
  EXPECT_EQ(FileHash(path), tableBefore);

  // Room for the field map file, not for the table: nothing of the run lands.
  disk.Free();
  // Now the field map saves, but the table write at the end of the run fails; Finish turns the run
  // into an error and reports 0 rows written.
  disk.Fill(8192);
  Click("btnCalculate");
  std::tie(kind, message) = TakeMessage();
  EXPECT_EQ(kind, MessageKind::Error);
  // The system's reason, in the system's language.
  EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
      << message.toStdString();
  EXPECT_TRUE(message.endsWith("Rows written: 0")) << message.toStdString();
  EXPECT_EQ(FileHash(path), tableBefore);
  // Only the files a successful run leaves: no temporary file remains after either failure.
  EXPECT_EQ(disk.Entries(), QStringList({"places.ini", "places.txt", "places.txt.schema"}));
}

// A place the library refuses is an error naming the row, never a row left
// without an answer under "Completed.".
TEST_F(TableServerTest, RefusedPlaceStopsTheRunNamingTheRow) {
  const QString path = dir_.path() + "/pole.dbf";
  std::vector<std::vector<QVariant>> rows = PlaceRows();
  // A latitude of -95 is beyond the pole; the library refuses it with a run error above
  // XYLOR_RUN_NO_MODEL, which stops the run.
  rows[2][2] = -95.0;
  MakeTable(path, TableFormat::DBase, PlaceFields(TableFormat::DBase), rows);
  window_->OpenTable(path);
  FillControls();
  Click("btnCalculate");
  const auto [kind, message] = TakeMessage();
  EXPECT_EQ(kind, MessageKind::Error);
  // Rows are counted from 1, so rows[2] is named as row 3.
  EXPECT_TRUE(message.startsWith("Row 3: invalid position")) << message.toStdString();
  const std::vector<Written> written = ReadBack(path);
  ASSERT_EQ(written.size(), 4u);
  EXPECT_TRUE(written[0].mval && written[1].mval);
  EXPECT_FALSE(written[2].mval || written[3].mval);
}

TEST_F(TableServerTest, DoubleClicksCopyTheSelectedFieldAndToday) {
  window_->OpenTable(PlacesTable(TableFormat::Paradox));
  auto* list = Child<QListWidget>(window_.get(), "ListFields");
  // No selection: nothing happens.
  list->clearSelection();
  // With no field selected in the list a double click leaves the edit empty.
  QTest::mouseDClick(Edit("EditLambda"), Qt::LeftButton);
  EXPECT_TRUE(Edit("EditLambda")->text().isEmpty());

  // Paradox tables keep the PlaceFields order, so row 2 is LAT.
  list->setCurrentRow(2);  // LAT
  for (const char* name : {"EditLambda", "EditPhi", "EditAltitude", "EditMdate", "EditMval",
                           "EditPdate", "EditPval"}) {
    SCOPED_TRACE(name);
    QTest::mouseDClick(Edit(name), Qt::LeftButton);
    EXPECT_EQ(Edit(name)->text(), "LAT");
  }
  // Any date there is replaced, so the double click sets today, not a parsed value.
  Edit("EditDate")->setText("1.1.2000");
  QTest::mouseDClick(Edit("EditDate"), Qt::LeftButton);
  EXPECT_EQ(Edit("EditDate")->text(), table_server::FormatShortDate(Today()));
}

TEST_F(TableServerTest, ModelLabelLoadsTheModelOrWarns) {
  auto* cb = Child<QComboBox>(window_.get(), "cbModel");
  auto* label = Child<QLabel>(window_.get(), "LblModel");
  cb->setCurrentIndex(cb->findText("Demo"));
  QTest::mouseClick(label, Qt::LeftButton);
  // Clicking the label initializes the selected model; success reports nothing.
  EXPECT_TRUE(messages_.empty());
  cb->setCurrentIndex(cb->findText("Broken"));
  QTest::mouseClick(label, Qt::LeftButton);
  // This warning text has no final period, unlike Calculate's.
  EXPECT_EQ(TakeMessage(),
            std::make_pair(MessageKind::Warning, QString("Model Broken cannot be initialized")));
}

TEST_F(TableServerTest, TableButtonShowsTheOpenTable) {
  const QString path = PlacesTable(TableFormat::DBase);
  window_->OpenTable(path);
  Click("btnTable");
  ASSERT_EQ(TableWindows().size(), 1);
  TFormTable* table = TableWindows().constFirst();
  // The table window shows the four rows, and the first NAME is Brno.
  EXPECT_EQ(Child<QLabel>(table, "LblCount")->text(), "4");
  EXPECT_EQ(TableWindowFieldText(table, "NAME"), "Brno");
  // Records are addressed by their place in the file; prompts start beside it.
  EXPECT_NE(qobject_cast<xylor::dbtools::RecordTableModel*>(table->DataSet()), nullptr);
  EXPECT_EQ(table->TableFolder(), QFileInfo(path).absolutePath());
  // Clicking again brings up the same window rather than a second one.
  Click("btnTable");  // the same window again
  EXPECT_EQ(TableWindows().size(), 1);

  // The window follows a run, and goes when another table is opened.
  FillControls();
  Click("btnCalculate");
  // After the run the open table window shows the written MVAL without being reopened.
  EXPECT_NE(TableWindowFieldText(table, "MVAL"), "");
  window_->OpenTable(PlacesTable(TableFormat::Paradox));
  // The old table window is closed with deleteLater; the flush makes it gone before counting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(TableWindows().isEmpty());
}

TEST(ShortDate, ReadsBackWhatItShowsInEveryCentury) {
  struct Case {
    const char* locale;
    double date;
  };
  // Each date is formatted and parsed back; the year must appear in full so dates of any century
  // read back as the same value.
  const Case cases[] = {{"en_US", 45488}, {"cs_CZ", 45488}, {"de_DE", 1}, {"en_GB", 73050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const QLocale locale(c.locale);
    const QString text = table_server::FormatShortDate(c.date, locale);
    EXPECT_TRUE(text.contains(QString::number(DecodeDate(c.date).year))) << text.toStdString();
    EXPECT_EQ(table_server::ParseShortDate(text, locale), c.date);
    // Surrounding spaces are ignored.
    EXPECT_EQ(table_server::ParseShortDate(" " + text + " ", locale), c.date);
  }
  // A day that does not exist and empty text both give nullopt.
  EXPECT_FALSE(table_server::ParseShortDate("31/02/2024", QLocale("en_GB")));
  EXPECT_FALSE(table_server::ParseShortDate("", QLocale("en_GB")));
}

TEST(FieldMapFile, ReplacesTheExtension) {
  // An upper-case extension is replaced too, only the last extension goes, and a dot in a
  // directory name is not taken for one.
  const std::pair<const char*, const char*> cases[] = {{"/d/places.dbf", "/d/places.ini"},
                                                       {"/d/places.DB", "/d/places.ini"},
                                                       {"/d/my.places.txt", "/d/my.places.ini"},
                                                       {"/d.x/places", "/d.x/places.ini"}};
  for (const auto& [table, ini] : cases) {
    EXPECT_EQ(table_server::FieldMapFile(table), ini);
  }
}

}  // namespace
}  // namespace xylor
