// Renders the table window with its commands, offscreen:
// xylor_table_window_screenshots <output directory>.
#include "charttools/form_graph.h"
#include "common/ui/screenshot_tool.h"
#include "dbtools/ui/form_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    {
      auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plots"));
      db.setDatabaseName(QStringLiteral(":memory:"));
      if (!db.open()) {
        shelf.Fail(QStringLiteral("cannot open an in-memory database"));
        return;
      }
      QSqlQuery q(db);
      q.exec(QStringLiteral(
          "CREATE TABLE plots(PLOT TEXT, STAND TEXT, AREA REAL, TREES INTEGER, SURVEYED DATE)"));
      q.exec(
          QStringLiteral("INSERT INTO plots VALUES ('007','Kvilda',2.5,120,'2024-05-03'),"
                         "('B12','Modrava',0.75,48,'2024-06-30'),('C-3','Zhuri',11,0,'2024-07-12'),"
                         "('D41','Borova Lada',4.2,310,'2024-08-02'),('E05','Horska Kvilda',1.6,72,"
                         "'2024-08-19'),('F17','Filipova Hut',3.3,205,'2024-09-04')"));
    }
    {
      QSqlTableModel model(nullptr, QSqlDatabase::database(QStringLiteral("plots")));
      model.setTable(QStringLiteral("plots"));
      model.select();
      auto* window = new xylor::TFormTable;
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      window->ShowDataSource(0, new xylor::TDataSource(&model, window));
      window->resize(760, 340);
      shelf.Save(window, QStringLiteral("table_window_commands"));

      window->findChild<QPushButton*>(QStringLiteral("BtnGraph"))->click();
      window->findChild<QComboBox*>(QStringLiteral("CB_X"))
          ->setCurrentText(QStringLiteral("SURVEYED"));
      window->findChild<QComboBox*>(QStringLiteral("CB_Y"))
          ->setCurrentText(QStringLiteral("TREES"));
      window->resize(760, 400);
      shelf.Save(window, QStringLiteral("table_window_chart_panel"));

      // Points and a line of the two fields in the graph window.
      window->findChild<QCheckBox*>(QStringLiteral("CB_date"))->setChecked(true);
      window->findChild<QPushButton*>(QStringLiteral("BtnAddPoints"))->click();
      window->findChild<QComboBox*>(QStringLiteral("CB_Y"))->setCurrentText(QStringLiteral("AREA"));
      window->findChild<QPushButton*>(QStringLiteral("BtnAddLine"))->click();
      if (xylor::FormGraph != nullptr) {
        xylor::FormGraph->resize(640, 420);
        shelf.Save(xylor::FormGraph, QStringLiteral("table_window_graph"));
        xylor::FormGraph->close();
      }
      window->close();
      delete window;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plots"));
  });
}
