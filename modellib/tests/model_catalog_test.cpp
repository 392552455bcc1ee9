// The model list as every program reads it: line number = model id, so a
// blank line keeps its place; directories end with "/"; names are found
// without regard to letter case, the first of equal names winning.
#include "modellib/model_catalog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

namespace xylor {
namespace {

TEST(ModelCatalog, LinesKeepTheirIdsAndDirectoriesEndWithASlash) {
  QTemporaryDir dir;
  QSaveFile list(dir.filePath(QStringLiteral("modellist.ini")));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write("Alpha= /models/a \n\nbeta=/models/b/\nALPHA=/models/c\n");
  ASSERT_TRUE(list.commit());

  QString error;
  const auto catalog = LoadModelCatalog(dir.path(), &error);  // no "/" after the folder
  ASSERT_TRUE(catalog.has_value()) << error.toStdString();
  ASSERT_EQ(catalog->size(), 4u);
  const struct {
    const char* name;
    const char* directory;
  } expected[] = {
      {"Alpha", "/models/a/"}, {"", ""}, {"beta", "/models/b/"}, {"ALPHA", "/models/c/"}};
  for (std::size_t i = 0; i < catalog->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*catalog)[i].Name, QString::fromUtf8(expected[i].name));
    EXPECT_EQ((*catalog)[i].Directory, QString::fromUtf8(expected[i].directory));
  }
  EXPECT_EQ(FindCatalogEntry(*catalog, QStringLiteral("alpha")), 0);
  EXPECT_EQ(FindCatalogEntry(*catalog, QStringLiteral("BETA")), 2);
  EXPECT_EQ(FindCatalogEntry(*catalog, QStringLiteral("gamma")), -1);
}

TEST(ModelCatalog, MissingListIsAnErrorNotAnEmptyList) {
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(LoadModelCatalog(dir.path(), &error).has_value());
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ModelListPath(dir.path()), QDir(dir.path()).filePath(QStringLiteral("modellist.ini")));
}

TEST(ModelCatalog, DemComesFromTheSetup) {
  QTemporaryDir dir;
  const auto write = [&](const char* name, const QByteArray& text) {
    QSaveFile file(dir.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    ASSERT_TRUE(file.commit());
  };
  write("IniVals.ini", "StandardAltitude=x\nDEM= /grids/dem.asc \n");
  const CatalogEntry entry{QStringLiteral("M"), dir.path() + QLatin1Char('/')};
  // A bad number elsewhere in the file does not hide the grid.
  EXPECT_EQ(CatalogDem(entry), QStringLiteral("/grids/dem.asc"));
  EXPECT_EQ(CatalogDem({QStringLiteral("None"), dir.path() + QStringLiteral("/none/")}), QString());
}

}  // namespace
}  // namespace xylor
