// The one reader and writer of "IniVals.ini": which keys each reader
// honours, what stops each one, what a save keeps, and that the model
// library's loaded model runs with what LoadModelSetup reads.
#include "modellib/model_setup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "model_fixture.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

using testing::DayWeather;
using testing::ModelFixture;

// Every key away from its default, so each key a reader honours shows.
constexpr const char* kEveryKey =
    "StartDay=100\nparameter_K=600.5\nparameter_Glag=0.25\nparDayLength=15\nGeoLambda=16.6\n"
    "GeoPhi=49.2\nStandardAltitude=250\nDegPerMavg=-0.006\nDegPerMmax=-0.01\nSunCalc=1\n"
    "DEM= dem.asc \nWeatherActualizeCommand=/bin/true\nWeatherActualizeParams= -v\nOther=kept\n";

DayWeather Mild(int, int) {
  return {20, 12, 3000, 6};
}

class ModelSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  std::optional<ModelSetup> Load(const std::string& dir, SetupReader reader) {
    return LoadModelSetup(QString::fromStdString(dir), reader, &error_);
  }
  ModelFixture fixture_{"setup"};
  SetupError error_;
};

TEST_F(ModelSetupTest, EachReaderHonoursItsKeysOnly) {
  const std::string dir = fixture_.AddModel("every", kEveryKey, Mild);
  const TModelParams defaults;
  struct Case {
    const char* name;
    SetupReader reader;
    std::int32_t startDay;
    double K, glag, dayLength;
    float standardAltitude;
    double degPerMavg, degPerMmax;
    std::int32_t sunCalc;
    const char* dem;
    double lambda;
    const char* command;
  } cases[] = {
      // The library never reads the lapse rates; the SQL batch only three keys.
      {"library", SetupReader::Library, 100, 600.5, 0.25, 15, 250, defaults.DegPerMavg,
       defaults.DegPerMmax, 1, "dem.asc", 0, ""},
      {"sql batch", SetupReader::SqlBatch, 100, 600.5, defaults.Glag, 15, defaults.StandardAltitude,
       defaults.DegPerMavg, defaults.DegPerMmax, 0, "", 0, ""},
      {"desktop", SetupReader::Desktop, 100, 600.5, 0.25, 15, 250, -0.006, -0.01, 1, "dem.asc",
       16.6, "/bin/true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ModelSetup> setup = Load(dir, c.reader);
    ASSERT_TRUE(setup.has_value());
    const TModelParams& p = setup->Params;
    EXPECT_EQ(p.StartDay, c.startDay);
    EXPECT_EQ(p.K, c.K);
    EXPECT_EQ(p.Glag, c.glag);
    EXPECT_EQ(p.DayLength, c.dayLength);
    EXPECT_EQ(p.StandardAltitude, c.standardAltitude);
    EXPECT_EQ(p.DegPerMavg, c.degPerMavg);
    EXPECT_EQ(p.DegPerMmax, c.degPerMmax);
    EXPECT_EQ(p.SunCalc, c.sunCalc);
    EXPECT_EQ(p.SwarmingThreshold, defaults.SwarmingThreshold);
    EXPECT_EQ(setup->Dem, c.dem);
    EXPECT_EQ(setup->GeoLambda, c.lambda);
    EXPECT_EQ(setup->WeatherActualizeCommand, c.command);
    EXPECT_EQ(setup->CoefficientSet, 0);  // "Rudolfov" until a program chooses
    EXPECT_EQ(setup->Lines.Value("Other"), "kept");
    EXPECT_TRUE(setup->BadNumbers.isEmpty());
  }
  EXPECT_EQ(Load(dir, SetupReader::Desktop)->WeatherActualizeParams, " -v");  // as written
  EXPECT_TRUE(Load(dir, SetupReader::Library)->WeatherStatement.startsWith("SELECT dy"));
}

TEST_F(ModelSetupTest, WhatStopsEachReader) {
  using Kind = SetupError::Kind;
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no "IniVals.ini"
    bool withQuery;
    // The outcome per reader: none when it reads the setup.
    std::optional<Kind> library, sqlBatch, desktop;
    const char* key;
  } cases[] = {
      {"no file", nullptr, true, Kind::FileMissing, Kind::FileMissing, std::nullopt, ""},
      {"K not a number", "StandardAltitude=0\nparameter_K=5x7\n", true, Kind::BadNumber,
       Kind::BadNumber, std::nullopt, "parameter_K"},
      // A key a reader does not honour is not looked at.
      {"lapse rate not a number", "StandardAltitude=0\nDegPerMavg=steep\n", true, std::nullopt,
       std::nullopt, std::nullopt, ""},
      {"no reference altitude", "StartDay=100\n", true, Kind::KeyMissing, std::nullopt,
       std::nullopt, "StandardAltitude"},
      {"empty reference altitude", "StandardAltitude= \n", true, Kind::KeyMissing, std::nullopt,
       std::nullopt, "StandardAltitude"},
      {"infinite K", "StandardAltitude=0\nparameter_K=1e999\n", true, Kind::BadNumber,
       Kind::BadNumber, std::nullopt, "parameter_K"},
      {"no weather statement", "StandardAltitude=0\n", false, Kind::StatementUnreadable,
       std::nullopt, std::nullopt, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir =
        fixture_.AddModel("case" + std::to_string(n++), c.ini ? c.ini : "", Mild);
    if (c.ini == nullptr) {
      std::filesystem::remove(dir + "IniVals.ini");
    }
    if (!c.withQuery) {
      std::filesystem::remove(dir + "Weather.sql");
    }
    const std::pair<SetupReader, std::optional<Kind>> readers[] = {
        {SetupReader::Library, c.library},
        {SetupReader::SqlBatch, c.sqlBatch},
        {SetupReader::Desktop, c.desktop}};
    for (const auto& [reader, expected] : readers) {
      SCOPED_TRACE(static_cast<int>(reader));
      const std::optional<ModelSetup> setup = Load(dir, reader);
      EXPECT_EQ(setup.has_value(), !expected.has_value());
      if (expected) {
        EXPECT_EQ(error_.What, *expected);
        EXPECT_EQ(error_.Key, c.key);
        EXPECT_EQ(error_.Path, QString::fromStdString(dir + "IniVals.ini"));
      }
    }
  }
  // The desktop reads on past bad numbers, lists them and keeps the defaults.
  const std::string bad =
      fixture_.AddModel("bad", "parameter_K=5x7\nSunCalc=one\nStartDay=95\n", Mild);
  const std::optional<ModelSetup> setup = Load(bad, SetupReader::Desktop);
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->BadNumbers, QStringList({"parameter_K=5x7", "SunCalc=one"}));
  EXPECT_EQ(setup->Params.K, TModelParams().K);
  EXPECT_EQ(setup->Params.StartDay, 95);
}

// A save writes the keys it keeps and leaves every other line, its order and
// the file's line breaks as they were.
TEST_F(ModelSetupTest, SaveKeepsWhatItDoesNotWrite) {
  const std::string dir = fixture_.AddModel("save", "", Mild);
  const std::string original = "DEM=dem.asc\r\nStartDay=100\r\nOther=kept\r\n";
  std::ofstream(dir + "IniVals.ini", std::ios::binary) << original;
  std::optional<ModelSetup> setup = Load(dir, SetupReader::Desktop);
  ASSERT_TRUE(setup.has_value());
  setup->Params.K = 400;
  QString why;
  ASSERT_TRUE(SaveModelSetup(QString::fromStdString(dir), *setup, &why)) << why.toStdString();
  QFile file(QString::fromStdString(dir + "IniVals.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  EXPECT_TRUE(saved.startsWith(QByteArray::fromStdString(original))) << saved.toStdString();
  EXPECT_TRUE(saved.contains("\r\nparameter_K=400\r\n")) << saved.toStdString();
  const std::optional<ModelSetup> again = Load(dir, SetupReader::Desktop);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Params, setup->Params);
}

// A model file reads the same for every user: "." in every locale, a
// single decimal comma (older programs wrote the user's format) read too,
// and a save writes ".", also in a comma locale.
TEST_F(ModelSetupTest, NumbersAreTheSameInEveryLocale) {
  const struct {
    const char* text;
    std::optional<double> dayLength;  // nullopt: not a number
  } cases[] = {{"14.5", 14.5}, {"14,5", 14.5}, {"1,4,5", std::nullopt}, {"1.4,5", std::nullopt}};
  const std::string dir = fixture_.AddModel("locale", "", Mild);
  for (const char* locale : {"C", "cs_CZ"}) {
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + " " + c.text);
      std::ofstream(dir + "IniVals.ini") << "parDayLength=" << c.text << "\n";
      const std::optional<ModelSetup> setup = Load(dir, SetupReader::Desktop);
      ASSERT_TRUE(setup.has_value());
      if (c.dayLength) {
        EXPECT_EQ(setup->Params.DayLength, *c.dayLength);
        EXPECT_TRUE(setup->BadNumbers.isEmpty());
      } else {
        EXPECT_EQ(setup->BadNumbers, QStringList{QString("parDayLength=") + c.text});
      }
    }
  }
  std::ofstream(dir + "IniVals.ini") << "";
  std::optional<ModelSetup> setup = Load(dir, SetupReader::Desktop);
  ASSERT_TRUE(setup.has_value());
  setup->Params.K = 600.5;
  setup->GeoLambda = 16.6;
  ASSERT_TRUE(SaveModelSetup(QString::fromStdString(dir), *setup, nullptr));
  QFile file(QString::fromStdString(dir + "IniVals.ini"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  EXPECT_TRUE(saved.contains("parameter_K=600.5\n")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("GeoLambda=16.6\n")) << saved.toStdString();
  QLocale::setDefault(QLocale::c());
}

// The model library runs a model with what LoadModelSetup reads for it.
TEST_F(ModelSetupTest, TheLibrarysModelRunsWithTheLoadedSetup) {
  const std::string dir = fixture_.AddModel("library", kEveryKey, Mild);
  const std::unique_ptr<TModelModule> model =
      TModelModule::Load("Library", QString::fromStdString(dir));
  const std::optional<ModelSetup> setup = Load(dir, SetupReader::Library);
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(model->Setup.Params, setup->Params);
  EXPECT_EQ(model->Setup.Params.DegPerMavg, TModelParams().DegPerMavg);
  EXPECT_EQ(&model->Setup.Coefficients(), &RadiationModelSets[0]);
  EXPECT_EQ(model->DemFileName, "dem.asc");
}

}  // namespace
}  // namespace xylor
