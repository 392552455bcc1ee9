// Renders the table window with its commands, offscreen:
// xylor_table_window_screenshots <output directory>.
#include "charttools/form_graph.h"
#include "common/ui/screenshot_tool.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/query_text.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/ui/form_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <memory>

// Saves four pictures: the table window, its chart panel, the graph window with two series, and
// the window on a read-only copy of the table.
int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    // A dBase table, as the window shows table files: numbers with the
    // field's decimals, dates in the user's format.
    QTemporaryDir dir;
    {
      using xylor::dbtools::FieldType;
      xylor::dbtools::TableContent content;
      content.format = xylor::dbtools::TableFormat::DBase;
      // A width of 0 keeps the format's default width and decimals; any other width sets both, for
      // example AREA with 8 and 2.
      auto field = [](const char* name, FieldType type, int width, int decimals) {
        xylor::dbtools::FieldDef f =
            xylor::dbtools::DefaultFieldFor(xylor::dbtools::TableFormat::DBase, name, type);
        if (width > 0) {
          f.width = width;
          f.decimals = decimals;
        }
        return f;
      };
      content.fields = {
          field("PLOT", FieldType::Text, 6, 0),     field("STAND", FieldType::Text, 16, 0),
          field("AREA", FieldType::Real, 8, 2),     field("TREES", FieldType::Integer, 5, 0),
          field("SURVEYED", FieldType::Date, 0, 0), field("TRAP", FieldType::Logical, 0, 0)};
      // One record per row in field order; trap is 1 or 0 for the logical field.
      const struct {
        const char* plot;
        const char* stand;
        double area;
        std::int64_t trees;
        const char* surveyed;
        std::int64_t trap;
      } rows[] = {{"007", "Kvilda", 2.5, 120, "2024-05-03", 1},
                  {"B12", "Modrava", 0.75, 48, "2024-06-30", 0},
                  {"C-3", "Zhuri", 11, 0, "2024-07-12", 0},
                  {"D41", "Borova Lada", 4.2, 310, "2024-08-02", 1},
                  {"E05", "Horska Kvilda", 1.6, 72, "2024-08-19", 1},
                  {"F17", "Filipova Hut", 3.3, 205, "2024-09-04", 0}};
      for (const auto& r : rows) {
        // Each row must hold six values lined up with content.fields, in that same order.
        content.rows.push_back({std::string(r.plot), std::string(r.stand), r.area, r.trees,
                                std::string(r.surveyed), r.trap});
      }
      std::string error;
      QString qerror;
      // The directory's validity is checked first, since a file path in an invalid directory means
      // nothing. The message joins both error texts, and whichever step did not fail leaves its
      // text empty.
      if (!dir.isValid() ||
          !xylor::dbtools::SaveTableFile(dir.filePath(QStringLiteral("plots.dbf")).toStdString(),
                                         content, &error) ||
          !xylor::dbtools::OpenTableDirectory(QStringLiteral("plots"), dir.path(), &qerror)) {
        shelf.Fail(QStringLiteral("cannot write the plots table: ") +
                   QString::fromStdString(error) + qerror);
        return;
      }
    }
    {
      QString error;
      // The file name is relative to the directory opened under the connection name plots.
      std::unique_ptr<QSqlTableModel> plots = xylor::dbtools::OpenEditableTable(
          QStringLiteral("plots"), QStringLiteral("plots.dbf"), QString(), QString(), &error);
      if (plots == nullptr) {
        shelf.Fail(error);
        return;
      }
      // The unique_ptr keeps owning the model. It is destroyed at the end of the block, after the
      // window that shows it has been deleted.
      QSqlTableModel& model = *plots;
      // With delete on close turned off, the close below leaves the window alive, and the explicit
      // delete ends it.
      auto* window = new xylor::TFormTable;
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      window->ShowDataSource(0, new xylor::TableDataSource(&model, window));
      window->resize(760, 340);
      shelf.Save(window, QStringLiteral("table_window_commands"));

      // The chart panel is opened first, and the axes are then chosen by item text.
      window->findChild<QPushButton*>(QStringLiteral("BtnGraph"))->click();
      window->findChild<QComboBox*>(QStringLiteral("CB_X"))
          ->setCurrentText(QStringLiteral("SURVEYED"));
      window->findChild<QComboBox*>(QStringLiteral("CB_Y"))
          ->setCurrentText(QStringLiteral("TREES"));
      window->resize(760, 400);
      // Saved at a taller size, so the chart panel has room beside the table.
      shelf.Save(window, QStringLiteral("table_window_chart_panel"));

      // Points and a line of the two fields in the graph window.
      window->findChild<QCheckBox*>(QStringLiteral("CB_date"))->setChecked(true);
      // Points of SURVEYED against TREES are added first; Y is then switched to AREA before the
      // line is added, so the graph gets two series.
      window->findChild<QPushButton*>(QStringLiteral("BtnAddPoints"))->click();
      window->findChild<QComboBox*>(QStringLiteral("CB_Y"))->setCurrentText(QStringLiteral("AREA"));
      window->findChild<QPushButton*>(QStringLiteral("BtnAddLine"))->click();
      // FormGraph is a global, checked before use in case no graph window exists.
      if (xylor::FormGraph != nullptr) {
        xylor::FormGraph->resize(640, 420);
        shelf.Save(xylor::FormGraph, QStringLiteral("table_window_graph"));
        // The graph is closed before the table window that fed it.
        xylor::FormGraph->close();
      }
      window->close();
      delete window;
    }
    {
      // The same table without write permission: its editing tools stay in
      // sight, disabled, with the reason beside them.
      QFile::setPermissions(dir.filePath(QStringLiteral("plots.dbf")),
                            QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
      QString error;
      std::unique_ptr<QSqlTableModel> plots = xylor::dbtools::OpenEditableTable(
          QStringLiteral("plots"), QStringLiteral("plots.dbf"), QString(), QString(), &error);
      if (plots == nullptr) {
        shelf.Fail(error);
        return;
      }
      auto* window = new xylor::TFormTable;
      window->setAttribute(Qt::WA_DeleteOnClose, false);
      // Only the pointer is handed over; plots keeps the model and deletes it after the window.
      window->ShowDataSet(QStringLiteral("plots.dbf"), plots.get());
      window->resize(900, 340);
      shelf.Save(window, QStringLiteral("table_window_read_only"));
      window->close();
      delete window;
    }
    // Reached after both models and windows are gone.
    xylor::dbtools::CloseDatabase(QStringLiteral("plots"));
  });
}
