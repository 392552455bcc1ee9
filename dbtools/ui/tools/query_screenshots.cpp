// Renders the query builder's two windows on a small table directory,
// offscreen: xylor_query_screenshots <output directory>.
#include "common/ui/screenshot_tool.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/ui/form_sel_tables.h"
#include "dbtools/ui/form_set_query.h"

#include <QComboBox>
#include <QListWidget>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

using xylor::dbtools::FieldType;

// The table format is taken from the path (the extension, .db and .dbf below), and each field gets
// that format's default shape. The function returns false when the path names no format or when
// creation fails; the creation error text is dropped.
bool MakeTable(const QString& path, const std::vector<std::pair<const char*, FieldType>>& fields) {
  xylor::dbtools::TableFormat format;
  if (!xylor::dbtools::TableFormatOfPath(path.toStdString(), &format)) {
    return false;
  }
  xylor::dbtools::TableContent layout;
  for (const auto& [name, type] : fields) {
    layout.fields.push_back(xylor::dbtools::DefaultFieldFor(format, name, type));
  }
  std::string error;
  return xylor::dbtools::CreateTableFile(path.toStdString(), layout, &error);
}

// Presses the tool button that has this object name among the window's children.
void Click(QWidget* window, const char* button) {
  window->findChild<QToolButton*>(QLatin1String(button))->click();
}

// Setting the current item does not run the builder's click handler, so ListFieldsClick is called
// directly with the same item; value(0) gives null when no item matches exactly.
void ChooseField(xylor::dbtools::TFormSetQuery& builder, const QString& field) {
  auto* list = builder.findChild<QListWidget*>(QStringLiteral("ListFields"));
  QListWidgetItem* item = list->findItems(field, Qt::MatchExactly).value(0);
  list->setCurrentItem(item);
  builder.ListFieldsClick(item);
}

}  // namespace

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    QTemporaryDir dir;
    const QString connection = QStringLiteral("query_screenshots");
    QString error;
    // Two tables in two formats, later joined on ID and STATION.
    if (!MakeTable(dir.filePath("stations.db"), {{"ID", FieldType::Integer},
                                                 {"NAME", FieldType::Text},
                                                 {"ALTITUDE", FieldType::Integer}}) ||
        !MakeTable(dir.filePath("weather.dbf"), {{"STATION", FieldType::Integer},
                                                 {"DAT", FieldType::Date},
                                                 {"MAXT", FieldType::Real}}) ||
        !xylor::dbtools::OpenTableDirectory(connection, dir.path(), &error)) {
      // Only OpenTableDirectory fills error, so a failed MakeTable ends the run with the prefix
      // alone.
      shelf.Fail(QStringLiteral("cannot make the tables: ") + error);
      return;
    }
    {
      QSqlQuery q(QSqlDatabase::database(connection, false));
      // The results are not checked. The table names are quoted because they hold the file
      // extension, and its dot would otherwise split the name.
      q.exec(
          QStringLiteral("INSERT INTO \"stations.db\" VALUES (1,'Praha',191),"
                         "(2,'Brno',237),(3,'Ostrava',263),(4,'Churáňov',1118)"));
      // Station 3 gets no weather row, so the join leaves it out.
      q.exec(
          QStringLiteral("INSERT INTO \"weather.dbf\" VALUES (1,'2024-05-01',18.5),"
                         "(2,'2024-05-01',20.1),(4,'2024-05-01',11.0)"));
    }
    {
      // The window opens with stations.db, and weather.dbf is added to it.
      xylor::dbtools::TFormSelTables tables(dir.path(), dir.filePath("stations.db"));
      tables.AddTable(dir.filePath("weather.dbf"));
      shelf.Save(&tables, QStringLiteral("query_tables"));
    }
    {
      // The numbers match the prefixes used below: stations.db is 1 and its fields are T1,
      // weather.dbf is 2 and its fields are T2.
      xylor::dbtools::TFormSetQuery builder(
          connection, dir.path(),
          {{QStringLiteral("stations.db"), 1}, {QStringLiteral("weather.dbf"), 2}},
          QStringLiteral("*"), 409);
      // The builder is a stack object, so a close must never delete it.
      builder.setAttribute(Qt::WA_DeleteOnClose, false);
      ChooseField(builder, QStringLiteral("T1.NAME"));
      Click(&builder, "BtnAddField");
      ChooseField(builder, QStringLiteral("T2.MAXT"));
      Click(&builder, "BtnAddField");
      ChooseField(builder, QStringLiteral("T1.ALTITUDE"));
      // The operator is chosen by taking the enum value as the combo index, so the combo's items
      // must be in the order of QueryOperator.
      builder.findChild<QComboBox*>(QStringLiteral("CBoper"))
          ->setCurrentIndex(static_cast<int>(xylor::dbtools::QueryOperator::Between));
      auto* values = builder.findChild<QListWidget*>(QStringLiteral("ListVals"));
      // Two values are selected, as Between takes a lower and an upper bound.
      values->item(0)->setSelected(true);
      values->item(2)->setSelected(true);
      Click(&builder, "BtnAddCond");
      // The join condition goes into the list directly, not through the builder's controls.
      builder.findChild<QListWidget*>(QStringLiteral("ListConds"))
          ->addItem(xylor::dbtools::RelationCondition(QStringLiteral("T1.ID"),
                                                      QStringLiteral("T2.STATION")));
      // Pressed last, so the SQL text covers both fields, the condition and the relation.
      Click(&builder, "BtnSQL");
      shelf.Save(&builder, QStringLiteral("query_builder"));
    }
    xylor::dbtools::CloseDatabase(connection);
  });
}
