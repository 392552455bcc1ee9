/*
 * The "Statistics" window: a tab widget whose pages are QTableWidget grids that statistics code
 * fills by name. Callers get a grid with Page or NewPage, then write cells through the static Row,
 * Column and Set helpers, which grow the grid as needed. Row 0 holds column headers and column 0
 * holds row names, and Touch styles row 0 as a header once a grid has three or more columns. Each
 * grid's context menu shares the Save, Copy and Close page actions. One window lives in
 * g_statResults and is recreated after being destroyed; the quantile probability is likewise kept
 * across calls.
 */
#include "charttools/statistics_windows/form_stat_results.h"

#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/save_file.h"
#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"
#include "statistics/real_functions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace xylor {

namespace {

// Set by StatResults and reset to null when the window is destroyed.
TFormStatResults* g_statResults = nullptr;
// A negative value means the probability has not been asked for yet.
double g_quantile = -1;

constexpr int kRowHeight = 20;

// Cells that were never written have no item and read as empty.
QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item != nullptr ? item->text() : QString();
}

// Grows the grid first: Put at row 3, column 2 on a 2 x 2 grid leaves it 4 x 3.
void Put(QTableWidget* grid, int row, int column, const QString& text) {
  if (column >= grid->columnCount()) {
    grid->setColumnCount(column + 1);
  }
  if (row >= grid->rowCount()) {
    grid->setRowCount(row + 1);
  }
  auto* item = grid->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid->setItem(row, column, item);
  }
  item->setText(text);
}

QString Number(long double value) {
  return OMKFloatToStr(static_cast<double>(value));
}

// The date and, when the value has one, the time of day to the minute (a
// statistic of dates carries no meaningful seconds).
QString DateText(long double date) {
  constexpr long double kMinutesPerDay = 24 * 60;
  // The negated comparisons also send NaN, which fails every comparison, to the plain number form.
  if (date == StatisticsMissingValue || !(date >= kFirstFourDigitYearDay) ||
      !(date < kLastFourDigitYearDay + 1)) {
    return Number(date);
  }
  // Rounding to the nearest minute can carry a value just before midnight into the next day, so
  // the next check catches a carry past the last four-digit year.
  const long double minutes = std::round(date * kMinutesPerDay);
  if (minutes >= (kLastFourDigitYearDay + 1) * kMinutesPerDay) {
    return Number(date);
  }
  return FormatShortDateTime(static_cast<TDateTime>(minutes / kMinutesPerDay));
}

}  // namespace

TFormStatResults::TFormStatResults(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormStatResults"));
  setWindowTitle(QStringLiteral("Statistics"));
  Pages = new QTabWidget(this);
  Pages->setObjectName(QStringLiteral("PageControl"));
  Pages->setDocumentMode(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(Pages);

  ActSave = new QAction(QStringLiteral("Save results"), this);
  ActSave->setObjectName(QStringLiteral("ActSave"));
  ActCopy = new QAction(QStringLiteral("Copy"), this);
  ActCopy->setObjectName(QStringLiteral("ActCopy"));
  ActCopy->setShortcut(QKeySequence::Copy);
  ActClosePage = new QAction(QStringLiteral("Close page"), this);
  ActClosePage->setObjectName(QStringLiteral("ActClosePage"));
  connect(ActSave, &QAction::triggered, this, &TFormStatResults::ActSaveClick);
  connect(ActCopy, &QAction::triggered, this, &TFormStatResults::ActCopyClick);
  connect(ActClosePage, &QAction::triggered, this, &TFormStatResults::ActClosePageClick);
  resize(660, 380);
}

QTableWidget* TFormStatResults::NewPage(const QString& title, int rows, int columns) {
  // The grid is created without a parent; addTab reparents it to the tab widget.
  auto* grid = new QTableWidget(rows, columns);
  grid->setObjectName(QStringLiteral("Grid"));
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Right click on any page shows the three actions shared by all pages.
  grid->setContextMenuPolicy(Qt::ActionsContextMenu);
  grid->addActions({ActSave, ActCopy, ActClosePage});
  Touch(grid);
  Pages->setCurrentIndex(Pages->addTab(grid, title));
  return grid;
}

QTableWidget* TFormStatResults::Page(const QString& title) {
  for (int i = 0; i < Pages->count(); ++i) {
    if (Pages->tabText(i) == title) {
      Pages->setCurrentIndex(i);
      return PageGrid(i);
    }
  }
  // A page is matched only by exact title; with no match, a new 2 x 2 page is made.
  return NewPage(title, 2, 2);
}

void TFormStatResults::Touch(QTableWidget* grid) {
  // From three columns on, row 0 is the header row and looks fixed.
  const bool header = grid->columnCount() >= 3;
  for (int c = 0; c < grid->columnCount(); ++c) {
    if (grid->item(0, c) == nullptr) {
      grid->setItem(0, c, new QTableWidgetItem);
    }
    QTableWidgetItem* item = grid->item(0, c);
    QFont font = item->font();
    font.setBold(header);
    item->setFont(font);
    item->setBackground(header ? grid->palette().button() : grid->palette().base());
  }
}

// The search starts at row 1, and lastUsed records the last row holding any text. Example: with
// rows 1 and 2 filled and 3 onwards empty, a new name lands in row 3; with nothing filled, in row
// 1.
int TFormStatResults::Row(QTableWidget* grid, const QString& name) {
  int lastUsed = 0;
  for (int r = 1; r < grid->rowCount(); ++r) {
    if (Cell(grid, r, 0) == name) {
      return r;
    }
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (!Cell(grid, r, c).isEmpty()) {
        lastUsed = r;
        break;
      }
    }
  }
  const int row = lastUsed + 1;
  Put(grid, row, 0, name);
  // The name column widens to the text width plus 12 pixels of padding, and it never narrows.
  const int width = QFontMetrics(grid->font()).horizontalAdvance(name) + 4 + 8;
  if (grid->columnWidth(0) < width) {
    grid->setColumnWidth(0, width);
  }
  return row;
}

int TFormStatResults::Column(QTableWidget* grid, const QString& header) {
  for (int c = 1; c < grid->columnCount(); ++c) {
    if (Cell(grid, 0, c) == header) {
      return c;
    }
  }
  // Example: with headers in columns 1 and 2 and a grid three columns wide, the new header goes to
  // column 3, which Put adds.
  int column = 1;
  while (column < grid->columnCount() && !Cell(grid, 0, column).isEmpty()) {
    ++column;
  }
  Put(grid, 0, column, header);
  // Touch runs again because adding the column may have brought the grid to three columns.
  Touch(grid);
  grid->resizeColumnToContents(column);
  return column;
}

void TFormStatResults::SetText(QTableWidget* grid, const QString& name, const QString& text,
                               int column) {
  const int columns = grid->columnCount();
  Put(grid, Row(grid, name), column, text);
  // Touch runs only when Put added a column, so the header styling follows the new column count.
  if (grid->columnCount() != columns) {
    Touch(grid);
  }
  // Values show whole: the column is as wide as its widest cell.
  grid->resizeColumnToContents(column);
}

void TFormStatResults::SetValue(QTableWidget* grid, const QString& name, long double value,
                                int column) {
  SetText(grid, name, Number(value), column);
}

void TFormStatResults::SetDate(QTableWidget* grid, const QString& name, long double date,
                               int column) {
  SetText(grid, name, DateText(date), column);
}

void TFormStatResults::SetDays(QTableWidget* grid, const QString& name, long double days,
                               int column) {
  // The missing-value marker is written without the " days" suffix.
  SetText(grid, name,
          days == StatisticsMissingValue ? Number(days) : Number(days) + QStringLiteral(" days"),
          column);
}

void TFormStatResults::SetInteger(QTableWidget* grid, const QString& name, long long value,
                                  int column) {
  SetText(grid, name, QString::number(value), column);
}

int TFormStatResults::PageCount() const {
  return Pages->count();
}

QString TFormStatResults::PageTitle(int index) const {
  return Pages->tabText(index);
}

QTableWidget* TFormStatResults::PageGrid(int index) const {
  return qobject_cast<QTableWidget*>(Pages->widget(index));
}

// A name/value page titled "Mean" copies as "[Mean]", then CR LF, then "name", the separator and
// "value".
QString TFormStatResults::PageText(int index, QChar separator) const {
  const QTableWidget* grid = PageGrid(index);
  QString text = QLatin1Char('[') + PageTitle(index) + QLatin1Char(']');
  for (int r = 0; r < grid->rowCount(); ++r) {
    text += QStringLiteral("\r\n");
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (c > 0) {
        text += separator;
      }
      text += Cell(grid, r, c);
    }
  }
  return text;
}

bool TFormStatResults::SaveResults(const QString& fileName, QString* error) const {
  QString text;
  for (int i = 0; i < Pages->count(); ++i) {
    // Each page is preceded by CR LF, so the saved text begins with an empty line.
    text += QStringLiteral("\r\n") + PageText(i, QLatin1Char(';'));
  }
  text += QStringLiteral("\r\n");
  return SaveFileBytes(fileName, text.toUtf8(), error);
}

void TFormStatResults::ActCopyClick() {
  if (Pages->count() > 0) {
    QApplication::clipboard()->setText(PageText(Pages->currentIndex(), QLatin1Char('\t')));
  }
}

void TFormStatResults::ActSaveClick() {
  const auto choice = UserPrompts().SaveFileName(
      this, QStringLiteral("Save results as"),
      {QStringLiteral("Delimited text (*.csv)"), QStringLiteral("Any file (*)")});
  // Cancelling or giving an empty name saves nothing.
  if (!choice || choice->fileName.isEmpty()) {
    return;
  }
  QString fileName = choice->fileName;
  // ".csv" is added only when the name has no suffix: "out" becomes "out.csv", while "out.txt"
  // stays as given.
  if (QFileInfo(fileName).suffix().isEmpty()) {
    fileName += QStringLiteral(".csv");
  }
  QString error;
  if (!SaveResults(fileName, &error)) {
    ShowMessageBox(MessageKind::Error, error);
  }
}

void TFormStatResults::ActClosePageClick() {
  QWidget* page = Pages->currentWidget();
  if (page != nullptr) {
    // removeTab does not delete the page widget, so it is deleted here.
    Pages->removeTab(Pages->currentIndex());
    delete page;
  }
}

TFormStatResults* StatResults() {
  if (g_statResults == nullptr) {
    g_statResults = new TFormStatResults;
    DeleteWithApplication(g_statResults);
    // Clearing the pointer when the window is destroyed makes the next call create a fresh window.
    QObject::connect(g_statResults, &QObject::destroyed, [] { g_statResults = nullptr; });
  }
  return g_statResults;
}

TFormStatResults* ShowStatResults() {
  TFormStatResults* window = StatResults();
  window->show();
  window->raise();
  return window;
}

// Typing "5" stores 0.05. Cancelling leaves the value negative, and text that does not convert
// sets it back to -1, so the next call asks again.
double QuantileProbability(QWidget* parent) {
  if (g_quantile < 0) {
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QStringLiteral("Quantile calculation"));
    dialog.setLabelText(QStringLiteral("Probability 0.01 .. 49.99 %"));
    dialog.setTextValue(QStringLiteral("5"));
    if (UserPrompts().Exec(dialog) == QDialog::Accepted) {
      try {
        g_quantile = StrToFloat(dialog.textValue()) / 100;
      } catch (const EConvertError&) {
        g_quantile = -1;
      }
    }
  }
  return g_quantile;
}

// A negative q makes the next QuantileProbability call ask the user again.
void SetQuantileProbability(double q) {
  g_quantile = q;
}

}  // namespace xylor
