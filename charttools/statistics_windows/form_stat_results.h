// The "Statistics" window: results of the chart statistics as pages of small
// tables. Each result is one page titled by what it shows; pages can be
// copied, saved together as delimited text and closed. One window for the
// program's life, created on first use.
#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QTabWidget;
class QTableWidget;

namespace xylor {

class TFormStatResults : public QWidget {
  Q_OBJECT

 public:
  explicit TFormStatResults(QWidget* parent = nullptr);

  // Always a new page of rows x columns, made the active one.
  QTableWidget* NewPage(const QString& title, int rows, int columns);
  // The first page titled exactly title, made active; else a new 2 x 2 page.
  QTableWidget* Page(const QString& title);
  // The row named name (column 0, rows 1 and below); else the row after the
  // last non-empty one, added when needed, and named.
  static int Row(QTableWidget* grid, const QString& name);
  // The column headed header (row 0, columns 1 and up); else the first
  // column from 1 with an empty header, added when needed, and headed.
  static int Column(QTableWidget* grid, const QString& header);
  // Writes into the named row, column 1 or the one given (added when needed).
  // Numbers are written with "." as decimal point.
  static void SetValue(QTableWidget* grid, const QString& name, long double value, int column = 1);
  static void SetInteger(QTableWidget* grid, const QString& name, long long value, int column = 1);
  static void SetText(QTableWidget* grid, const QString& name, const QString& text, int column = 1);
  // A date value (days since 30 Dec 1899) in the user's short date format,
  // with the time of day (to the minute) when it has one. The statistics'
  // missing-value marker, and values outside the four-digit years, stay
  // numbers.
  static void SetDate(QTableWidget* grid, const QString& name, long double date, int column = 1);
  // A spread of dates: the number of days with " days" after it (the marker
  // alone).
  static void SetDays(QTableWidget* grid, const QString& name, long double days, int column = 1);

  int PageCount() const;
  QString PageTitle(int index) const;
  QTableWidget* PageGrid(int index) const;
  // "[" + title + "]", then for each row a CR LF and the cells joined by
  // separator.
  QString PageText(int index, QChar separator) const;
  // Every page as text (";" between cells), each preceded by a line break,
  // ending with one; through a temporary file and a rename. False with
  // *error when the file cannot be written.
  bool SaveResults(const QString& fileName, QString* error = nullptr) const;

 public slots:
  void ActCopyClick();
  void ActSaveClick();
  void ActClosePageClick();

 private:
  static void Touch(QTableWidget* grid);
  QTabWidget* Pages;
  QAction* ActSave;
  QAction* ActCopy;
  QAction* ActClosePage;
};

// The window, created on first use (hidden until shown).
TFormStatResults* StatResults();
// Creates when needed, shows and raises it.
TFormStatResults* ShowStatResults();

// The quantile probability q (a fraction): asked once with "Quantile
// calculation" while it is negative; a text that does not convert, or a
// cancel, leaves it at -1 to be asked again.
double QuantileProbability(QWidget* parent);
void SetQuantileProbability(double q);

}  // namespace xylor
