/*
 * Tests the unattended command-line path of the SQL batch in three layers: parsing arguments into
 * UnattendedOptions, turning a model named in modellist.ini into BatchSettings, and the exit
 * status and standard error of the built XYLORsql program when a run cannot start. The model test
 * builds a temporary data directory holding a model list and per-model IniVals.ini files, then
 * checks the read parameters against the shared setup reader. The program test starts the real
 * binary with HOME pointed at an empty temporary directory, so no model list is found.
 */
#include "sql_batch/unattended.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "modellib/model_setup.h"

namespace xylor::sqlbatch {
namespace {

TEST(UnattendedOptions, ParsesOrRefuses) {
  QString error;
  // The capitalised "Valmor" is accepted as coefficient set 1. "--limits" followed by an empty
  // value is kept as an empty table name, while an empty "--results" is refused below.
  const auto full =
      ParseUnattended({"--run", "--model", "Beetle", "--sun", "Valmor", "--settings", "s.ini",
                       "--cycle", "c.sql", "--data", "d.sql", "--results", "R", "--limits", ""},
                      &error);
  ASSERT_TRUE(full) << error.toStdString();
  EXPECT_EQ(full->Model, "Beetle");
  EXPECT_EQ(full->SunSet, 1);
  EXPECT_EQ(full->SettingsFile, "s.ini");
  EXPECT_EQ(full->CycleFile, "c.sql");
  EXPECT_EQ(full->DataFile, "d.sql");
  EXPECT_EQ(full->ResultsTable, "R");
  EXPECT_EQ(full->LimitsTable, "");

  // Option order is free (--run after --model). Without --sun, --results or --limits the defaults
  // are set 0, XYLOR and Xylor_limits.
  const auto plain = ParseUnattended({"--model", "B", "--run"}, &error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->SunSet, 0);
  EXPECT_EQ(plain->ResultsTable, "XYLOR");
  EXPECT_EQ(plain->LimitsTable, "Xylor_limits");

  struct Case {
    const char* name;
    QStringList args;
    const char* error;
  };
  // Each case must give exactly this message. "no value" has the option as the last argument, with
  // nothing after it to take as its value.
  const Case refused[] = {
      {"no model", {"--run"}, "Missing --model NAME"},
      {"no run", {"--model", "B"}, "Missing --run"},
      {"no value", {"--run", "--model"}, "Option --model needs a value"},
      {"unknown", {"--run", "--model", "B", "--fast"}, "Unknown option --fast"},
      {"repeated", {"--run", "--model", "B", "--model", "C"}, "Repeated option --model"},
      {"bad sun",
       {"--run", "--model", "B", "--sun", "moon"},
       "--sun takes rudolfov or valmor, not moon"},
      {"empty results", {"--run", "--model", "B", "--results", ""}, "--results needs a table name"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    QString why;
    EXPECT_FALSE(ParseUnattended(c.args, &why));
    EXPECT_EQ(why, c.error);
  }
}

// ASSERT_TRUE inside a void helper returns only from the helper, so a failed open does not stop
// the calling test by itself.
void Write(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Start day, K and day-length threshold come from the model; G lag stays 0
// whatever the file says; a missing file or a bad number stops the run.
TEST(UnattendedModel, ParametersFromTheModelList) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("beetle"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("broken"));
  // Beetle's path has no trailing slash and Broken's has one, so both forms are read. Gone names a
  // directory that is never created.
  Write(dir.filePath("modellist.ini"),
        ("Beetle=" + dir.filePath("beetle") + "\nBroken=" + dir.filePath("broken") +
         "/\nGone=" + dir.filePath("gone") + "\n")
            .toUtf8());
  Write(dir.filePath("beetle/IniVals.ini"),
        "StartDay=100\nparameter_K=600.5\nparDayLength=15\nparameter_Glag=0.3\n");
  Write(dir.filePath("broken/IniVals.ini"), "parameter_K=many\n");

  QString error;
  // Asking for "BEETLE" finds the "Beetle" entry, so model names match without regard to case.
  const auto beetle = FindModelDirectory(dir.path(), "BEETLE", &error);
  ASSERT_TRUE(beetle) << error.toStdString();
  UnattendedOptions options;
  const auto settings = BatchSettingsFor(options, *beetle, &error);
  ASSERT_TRUE(settings) << error.toStdString();
  EXPECT_EQ(settings->Params.StartDay, 100);
  EXPECT_EQ(settings->Params.K, 600.5);
  EXPECT_EQ(settings->Params.DayLength, 15);
  EXPECT_EQ(settings->Params.Glag, 0);
  EXPECT_EQ(settings->CycleSql, DefaultCycleSql);
  // The parameters are those the one setup reader reads for the SQL batch.
  SetupError failure;
  // The batch parameters must equal those read by LoadModelSetup with SetupReader::SqlBatch, so
  // the two readers cannot drift apart.
  const auto setup = LoadModelSetup(*beetle, SetupReader::SqlBatch, &failure);
  ASSERT_TRUE(setup);
  EXPECT_EQ(settings->Params, setup->Params);
  EXPECT_EQ(settings->CoefficientSet, 0);
  options.SunSet = 1;
  EXPECT_EQ(BatchSettingsFor(options, *beetle, &error)->CoefficientSet, 1);  // --sun valmor
  options.SunSet = 0;

  EXPECT_FALSE(FindModelDirectory(dir.path(), "Nobody", &error));
  EXPECT_TRUE(error.startsWith("No model Nobody")) << error.toStdString();
  TModelParams params;
  // Gone is listed, so FindModelDirectory succeeds. The ini load then fails because the directory
  // does not exist.
  EXPECT_FALSE(
      LoadBatchModelParams(*FindModelDirectory(dir.path(), "Gone", &error), &params, &error));
  EXPECT_TRUE(error.startsWith("Error of the ini load: ")) << error.toStdString();
  EXPECT_FALSE(LoadBatchModelParams(dir.filePath("broken"), &params, &error));
  EXPECT_EQ(error, "IniVals.ini: parameter_K \"many\" is not a number");
  // A DataFile that cannot be read makes BatchSettingsFor fail, even with a valid model directory.
  options.DataFile = dir.filePath("none.sql");
  EXPECT_FALSE(BatchSettingsFor(options, *beetle, &error));
  EXPECT_TRUE(error.startsWith("Cannot read ")) << error.toStdString();
}

// The program: a non-zero status and a message on standard error for every
// run that stores nothing.
TEST(UnattendedProgram, FailsLoudly) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  struct Case {
    const char* name;
    QStringList args;
    int status;
    const char* message;
  };
  // Status 2 is for usage and option errors. Status 1 is for a run that parsed but could not
  // start, here because there is no model list under the empty HOME.
  const Case cases[] = {
      {"no model", {"--run"}, 2, "usage: XYLORsql --run"},
      {"bad option", {"--run", "--model", "B", "--fast"}, 2, "Unknown option --fast"},
      {"no model list", {"--run", "--model", "B"}, 1, "modellist.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME points at the empty temporary directory and XDG_DATA_HOME is removed, so the
    // application data lookup cannot reach a real modellist.ini.
    env.insert("HOME", home.path());
    env.remove("XDG_DATA_HOME");
    process.setProcessEnvironment(env);
    process.start(XYLOR_BINARY_DIR "/bin/XYLORsql", c.args);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.status);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
    // Every message must go to standard error; standard output stays empty.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
}  // namespace xylor::sqlbatch
