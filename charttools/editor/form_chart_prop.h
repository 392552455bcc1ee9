// "Chart properties": a small editor on one chart (not owned) that changes
// its title, axes, legend, border, bevel and colour, orders and styles its
// series, and leads to the chart files, the series export and the series
// tools. Every change goes straight to the chart. One editor per process,
// created on first use, kept on top; ShowChartProp binds it to a chart.
#pragma once

#include "charttools/chart_files/chart_document.h"

#include <QPointer>
#include <QWidget>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>

#include <deque>
#include <functional>
#include <optional>

class QAbstractAxis;
class QAction;
class QCheckBox;
class QComboBox;
class QFont;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QXYSeries;

namespace xylor {

class TFormChartProp;

// The process-wide editor; null while none exists.
extern TFormChartProp* FormChartProp;

// Creates the editor on first use, binds chart, shows it (non-modal) and
// fills it from the chart.
TFormChartProp* ShowChartProp(QChart* chart);

// What the editor offers; a program without complete chart files or bar
// stacking (the critical values tool) turns them off before showing it.
struct ChartPropFeatures {
  bool chartFiles = true;
  bool barStacking = true;
};
void SetChartPropFeatures(const ChartPropFeatures& features);

class TFormChartProp : public QWidget {
  Q_OBJECT

 public:
  explicit TFormChartProp(QWidget* parent = nullptr);
  ~TFormChartProp() override;

  void Bind(QChart* chart);
  QChart* Chart() const { return chart_; }

  // Fills every control from the bound chart; without one, warns and closes.
  void FormActivate();
  // The series menu as it opens on the focused entry (entries shown for its
  // kind, current styles checked); null while no entry is selected.
  QMenu* PrepareSeriesMenu();

  // Undo and redo of what the editor changed on the chart, the last
  // kUndoDepth steps: the chart's look, titles and series as a complete
  // chart file holds them. A series made elsewhere (a run, a series tool)
  // joins the step of the editor's next change.
  static constexpr int kUndoDepth = 30;
  void Undo();
  void Redo();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The controls of one axis group.
  struct AxisControls {
    Qt::Alignment side;
    QGroupBox* group = nullptr;
    QCheckBox* automatic = nullptr;
    QLineEdit* minimum = nullptr;
    QLineEdit* maximum = nullptr;
    QLineEdit* increment = nullptr;
    QLineEdit* format = nullptr;
    QLineEdit* title = nullptr;
    QPushButton* labelsFont = nullptr;
    QPushButton* titleFont = nullptr;
    QCheckBox* grid = nullptr;
  };

  QGroupBox* BuildTitleGroup();
  QGroupBox* BuildAxisGroup(AxisControls& axis, const QString& caption, const char* prefix);
  QGroupBox* BuildLegendGroup();
  QGroupBox* BuildChartGroup();
  QGroupBox* BuildChartFileGroup();
  QGroupBox* BuildSeriesGroup();
  void BuildSeriesMenu();
  void ConnectAxis(AxisControls& axis);

  void FillAxis(const AxisControls& axis);
  void FillSeriesList();
  void UpdateSelectionState();
  QAbstractAxis* AxisOf(const AxisControls& axis) const;
  // The number typed in edit for the axis (a date for the ends of a date
  // axis), or nothing (with the conversion message shown and the edit
  // refilled) when it does not convert.
  void SetAxisNumber(AxisControls& axis, QLineEdit* edit, void (*set)(QAbstractAxis*, double));
  void ApplyAutomatic(AxisControls& axis, bool automatic);
  // On leaving the format edit: the format typed, or the default labels with
  // a warning saying why it cannot be used.
  void FormatLeave(AxisControls& axis);

  QAbstractSeries* FocusedSeries() const;
  QXYSeries* FocusedXY() const;
  int FocusedIndex() const;
  QString FocusedTitle() const;
  // Asks an integer or real in an input box; nothing when cancelled or not a
  // number (the conversion message is shown).
  std::optional<int> AskInt(const QString& caption, const QString& label, const QString& value);
  std::optional<double> AskReal(const QString& caption, const QString& label, const QString& value);
  void RunSeriesTool(const QString& name,
                     const std::function<void(QWidget*, QChart*, QAbstractSeries*)>& tool);
  bool EditFont(QFont& font, const QString& caption);

  void TitleLeave();
  void LegendFontClick();
  void ChartColorClick();
  void BevelClick(bool checked);
  void FileClick(bool chartFile, bool save);
  void UpDownClick(int step);
  void DeleteAllClick();
  void EditorClick();

  void RenameClick();
  void ColorClick();
  void LineWidthClick();
  void PointSizeClick(bool horizontal);
  void PointToArrowClick();
  void ArrowWidthClick();
  void ArrowSizeClick();
  void ArrowMultiplierClick();
  void ShapeFontClick();
  void ShapeTextClick();
  void ShapeBitmapClick();
  void BarWidthClick();
  void BrushClick(int index);
  void StackingClick(int mode);
  void SaveDataClick();
  void DeleteClick();
  void MergeClick();

  // The chart as it is now, for the files' model; the x of dates drawn as
  // days of the year are kept as dates.
  chart::ChartDocument Snapshot() const;
  void Restore(const chart::ChartDocument& document);
  // Records a step when the chart differs from the last state recorded.
  void Commit();
  void UpdateUndoButtons();
  // Yes to a question that deletes series.
  bool ConfirmDelete(const QString& text);

  QPointer<QChart> chart_;
  chart::ChartDocument current_;
  std::deque<chart::ChartDocument> undo_, redo_;
  // The series of each list entry; null once a series is gone.
  QList<QPointer<QAbstractSeries>> listed_;

  QPlainTextEdit* MemoTitle;
  QCheckBox* CheckTitleVisible;
  QComboBox* ComboTitleAlign;
  QPushButton* BtnTitleFont;
  AxisControls left_;
  AxisControls bottom_;
  QCheckBox* CheckLegendVisible;
  QLineEdit* EditLegendWidth;
  QLineEdit* EditLegendTitle;
  QPushButton* BtnLegendFont;
  QPushButton* BtnChartColor;
  QCheckBox* CheckBorder;
  QCheckBox* CheckBevel;
  QPushButton* BtnLoadSetting;
  QPushButton* BtnSaveSetting;
  QPushButton* BtnLoadChart;
  QPushButton* BtnSaveChart;
  QListWidget* ListSeries;
  QToolButton* BtnUp;
  QToolButton* BtnDown;
  QPushButton* BtnDeleteAll;
  QPushButton* BtnUndo;
  QPushButton* BtnRedo;
  QPushButton* BtnEditor;
  QPushButton* BtnClose;

  QMenu* menu_ = nullptr;
  QMenu* menuLine_ = nullptr;
  QMenu* menuPoint_ = nullptr;
  QMenu* menuArrow_ = nullptr;
  QMenu* menuShape_ = nullptr;
  QMenu* menuBar_ = nullptr;
  QMenu* menuStacking_ = nullptr;
  QGroupBox* groupChartFile_ = nullptr;
  QMenu* menuStatistics_ = nullptr;
  QList<QAction*> lineStyles_, pointStyles_, shapeBrushes_, barBrushes_, stackings_;
  QAction* actActiveYes_ = nullptr;
  QAction* actActiveNo_ = nullptr;
  QAction* actLegendYes_ = nullptr;
  QAction* actLegendNo_ = nullptr;
  QAction* actTransparentYes_ = nullptr;
  QAction* actTransparentNo_ = nullptr;
  QAction* actClearBitmap_ = nullptr;
  QAction* actBarMarked_ = nullptr;
  QAction* actMerge_ = nullptr;
};

}  // namespace xylor
