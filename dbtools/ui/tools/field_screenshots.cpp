// Renders the table window's field tools offscreen (the fill dialog and the
// text import over a small dBase table): xylor_field_screenshots <output
// directory>.
#include "common/ui/lng_module.h"
#include "common/ui/screenshot_tool.h"
#include "dbtools/connections/database.h"
#include "dbtools/ui/form_replace_field.h"
#include "dbtools/ui/form_text_input.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>

// The lambda builds one small table, then shows the fill dialog and the text import on it. Each
// shelf.Save stores one picture under its name, and a shelf.Fail followed by return ends the run
// with its reason.
int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    // Declared first, so the directory outlives the connection that CloseDatabase shuts at the end
    // of the lambda.
    QTemporaryDir dir;
    const QString connection = QStringLiteral("field_screenshots");
    QString error;
    if (!xylor::dbtools::OpenTableDirectory(connection, dir.path(), &error)) {
      shelf.Fail(QStringLiteral("cannot open the table directory: ") + error);
      return;
    }
    {
      // The second argument false takes the connection that OpenTableDirectory opened, without
      // opening it again.
      QSqlQuery q(QSqlDatabase::database(connection, false));
      // Any failure of the prepare or of either exec ends the run, with no driver text in the
      // message; the third row's empty CODE gives the dialogs an empty value to show.
      if (!xylor::dbtools::PrepareQuery(&q,
                                        QStringLiteral("CREATE TABLE plots (PLOT INTEGER, "
                                                       "NAME VARCHAR(20), TRAPS INTEGER, "
                                                       "AREA NUMERIC(8,2), CODE VARCHAR(6))"),
                                        {}, &error) ||
          !q.exec() ||
          !q.exec(QStringLiteral("INSERT INTO plots VALUES (1,'Modrava',3,12.5,'7'),"
                                 "(2,'Kvilda',2,8.25,'12'),(3,'Horská Kvilda',4,20,'')"))) {
        shelf.Fail(QStringLiteral("cannot make the table"));
        return;
      }
    }
    {
      // The model and the editor live in this block, so both dialogs that use the editor's fields
      // are gone before the connection is closed.
      QSqlTableModel model(nullptr, QSqlDatabase::database(connection, false));
      model.setTable(QStringLiteral("plots"));
      model.select();
      xylor::RecordEditor editor;
      if (!editor.Open(&model, &error)) {
        shelf.Fail(error);
        return;
      }
      {
        xylor::TFormReplaceField fill(editor.Fields(),
                                      xylor::GetLngModule(409, QStringLiteral("SetQuery")));
        auto* fields = fill.findChild<QComboBox*>(QStringLiteral("CBfields"));
        // The field is picked by its text; findText gives -1 when there is no NAME, and that index
        // clears the choice.
        fields->setCurrentIndex(fields->findText(QStringLiteral("NAME")));
        // A value file in Windows-1250, as older tools write them: the
        // preview shows it read in the code page chosen.
        QFile values(dir.filePath(QStringLiteral("names.txt")));
        // A failed open is not reported: the dialog is still saved, with whatever its preview
        // makes of the name.
        if (values.open(QIODevice::WriteOnly)) {
          values.write(
              "PLOT\tNAME\r\n1\tModrava\r\n2\tKvilda\r\n3\tHorsk\xE1 Kvilda\r\n"
              "4\t\x8Aumava\r\n");
          values.close();
        }
        // A short name, the same in every run, keeps the picture the same;
        // the preview reads the file as the name is set.
        const QString previous = QDir::currentPath();
        // The relative name is resolved while it is typed, so the working directory points at the
        // table directory only for that one setText and is restored right after.
        QDir::setCurrent(dir.path());
        fill.findChild<QLineEdit*>(QStringLiteral("EditFile"))
            ->setText(QStringLiteral("names.txt"));
        QDir::setCurrent(previous);
        fill.findChild<QRadioButton*>(QStringLiteral("RadioButton4"))->setChecked(true);
        shelf.Save(&fill, QStringLiteral("fill_field_values"));
      }
      {
        // The import gets the five field names and the text bytes directly, each line ending in CR
        // LF.
        xylor::TFormTextInput import(
            {QStringLiteral("PLOT"), QStringLiteral("NAME"), QStringLiteral("TRAPS"),
             QStringLiteral("AREA"), QStringLiteral("CODE")},
            QByteArray("1\tModrava\t3\r\n2\tKvilda\t2\r\n3\tHorsk\xE1 Kvilda\t5\r\n"
                       "4\t\x8Aumava\t1\r\n"));
        auto* fields = import.findChild<QListWidget*>(QStringLiteral("ListBoxAttrib"));
        // Selects a field row, then clicks the named button, so the click acts on the row that is
        // current at that moment.
        auto add = [&](int row, const char* button) {
          fields->setCurrentRow(row);
          import.findChild<QPushButton*>(QLatin1String(button))->click();
        };
        // Row 0 first, then one skip, then row 2; the order of the clicks is the order the import
        // receives them.
        add(0, "BtnPar");
        import.findChild<QPushButton*>(QStringLiteral("BtnSkip"))->click();
        add(2, "BtnVal");
        shelf.Save(&import, QStringLiteral("text_import"));
      }
    }
    // Reached only after every model and dialog on the connection has been destroyed.
    xylor::dbtools::CloseDatabase(connection);
  });
}
