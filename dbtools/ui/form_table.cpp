#include "dbtools/ui/form_table.h"

#include "common/message_sink.h"
#include "common/ui/lng_module.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "dbtools/ui/form_memo_view.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyle>
#include <QTableView>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

namespace xylor {
namespace {

struct WindowLists {
  QList<TFormTable*> all;
  QList<TFormTable*> browse;  // by table number, with empty places
  QList<TFormTable*> queries;
};

WindowLists& Lists() {
  static WindowLists lists;
  return lists;
}

// The long time format without its time zone ("t"), which would only make
// the caption long.
QString LongTime() {
  QString format = QLocale().timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return QLocale().toString(QTime::currentTime(), format.trimmed());
}

// Places of the database navigator hints in the hint file, one line per button
// in its standard order: first, prior, next, last, insert, delete, edit, post,
// cancel, refresh.
enum HintLine {
  kHintFirst = 0,
  kHintPrior = 1,
  kHintNext = 2,
  kHintLast = 3,
  kHintDelete = 5,
  kHintRefresh = 9
};

}  // namespace

bool IsDataSetOpen(const QSqlQueryModel* dataSet) {
  return dataSet != nullptr && dataSet->query().isActive();
}

qint64 RecordCount(QSqlQueryModel* dataSet) {
  if (!IsDataSetOpen(dataSet)) {
    return -1;
  }
  while (dataSet->canFetchMore()) {
    dataSet->fetchMore();
  }
  return dataSet->rowCount();
}

QString CountLabelText(bool open, qint64 count) {
  if (!open) {
    return QStringLiteral("---");
  }
  return count < 0 ? QString() : QString::number(count);
}

TFormTable::TFormTable(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormTable"));
  setAttribute(Qt::WA_DeleteOnClose);

  DBNavigator = new QWidget(this);
  DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
  auto* nav = new QHBoxLayout(DBNavigator);
  nav->setContentsMargins(0, 0, 0, 0);
  nav->setSpacing(1);
  auto makeNav = [&](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    auto* b = new QToolButton(DBNavigator);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(style()->standardIcon(icon));
    b->setToolTip(QString::fromLatin1(hint));
    b->setAutoRaise(true);
    nav->addWidget(b);
    return b;
  };
  NavFirst = makeNav("NavFirst", QStyle::SP_MediaSkipBackward, "First record");
  NavPrior = makeNav("NavPrior", QStyle::SP_MediaSeekBackward, "Prior record");
  NavNext = makeNav("NavNext", QStyle::SP_MediaSeekForward, "Next record");
  NavLast = makeNav("NavLast", QStyle::SP_MediaSkipForward, "Last record");
  NavDelete = makeNav("NavDelete", QStyle::SP_DialogDiscardButton, "Delete record");
  NavRefresh = makeNav("NavRefresh", QStyle::SP_BrowserReload, "Refresh data");
  NavDelete->hide();

  LblCountTitle = new QLabel(QStringLiteral("Number"), this);
  LblCountTitle->setObjectName(QStringLiteral("LblCountTitle"));
  LblCount = new QLabel(QStringLiteral("---"), this);
  LblCount->setObjectName(QStringLiteral("LblCount"));
  LblCount->setMinimumWidth(60);
  QFont bold = LblCount->font();
  bold.setBold(true);
  LblCount->setFont(bold);

  // The commands of the window; each joins when its work is built.
  auto makeCommand = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->hide();
    return b;
  };
  BtnExport = makeCommand("BtnExport", "Save as text");
  BtnDBcopy = makeCommand("BtnDBcopy", "DB copy");
  BtnFill = makeCommand("BtnFill", "Fill");
  BtnImport = makeCommand("BtnImport", "Import");
  BtnDelAll = makeCommand("BtnDelAll", "Clear all lines");
  BtnGraph = makeCommand("BtnGraph", "Graph");

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("PanelTop"));
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(4, 2, 4, 2);
  topLayout->addWidget(DBNavigator);
  topLayout->addSpacing(12);
  topLayout->addWidget(LblCountTitle);
  topLayout->addWidget(LblCount);
  for (QPushButton* b : {BtnExport, BtnDBcopy, BtnFill, BtnImport, BtnDelAll, BtnGraph}) {
    topLayout->addWidget(b);
  }
  topLayout->addStretch();

  DBGrid = new QTableView(this);
  DBGrid->setObjectName(QStringLiteral("DBGrid"));
  DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid->verticalHeader()->setDefaultSectionSize(DBGrid->fontMetrics().height() + 6);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(DBGrid, 1);

  PanelPrg = new QFrame(this);
  PanelPrg->setObjectName(QStringLiteral("PanelPrg"));
  PanelPrg->setFrameShape(QFrame::Panel);
  PanelPrg->setFrameShadow(QFrame::Raised);
  PanelPrg->setAutoFillBackground(true);
  ProgressBar = new QProgressBar(PanelPrg);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  auto* prgLayout = new QVBoxLayout(PanelPrg);
  prgLayout->addWidget(ProgressBar);
  PanelPrg->resize(300, 40);
  PanelPrg->hide();

  connect(NavFirst, &QToolButton::clicked, this, &TFormTable::NavFirstClick);
  connect(NavPrior, &QToolButton::clicked, this, &TFormTable::NavPriorClick);
  connect(NavNext, &QToolButton::clicked, this, &TFormTable::NavNextClick);
  connect(NavLast, &QToolButton::clicked, this, &TFormTable::NavLastClick);
  connect(NavRefresh, &QToolButton::clicked, this, &TFormTable::NavRefreshClick);
  connect(NavDelete, &QToolButton::clicked, this, &TFormTable::NavDeleteClick);

  resize(640, 420);
  Lists().all.append(this);  // FormCreate
}

TFormTable::~TFormTable() {
  // FormDestroy; also covers a window deleted without being closed.
  Unbind();
  WindowLists& lists = Lists();
  lists.all.removeAll(this);
  lists.queries.removeAll(this);
  for (TFormTable*& w : lists.browse) {
    if (w == this) {
      w = nullptr;
    }
  }
  if (lists.all.isEmpty()) {
    lists = WindowLists{};
  }
}

QSqlQueryModel* TFormTable::DataSet() const {
  return dataSource_ ? dataSource_->DataSet() : nullptr;
}

void TFormTable::Bind(TDataSource* dataSource) {
  Unbind();
  dataSource_ = dataSource;
  QSqlQueryModel* dataSet = DataSet();
  DBGrid->setModel(dataSet);
  if (dataSet != nullptr) {
    // Count refreshes after deletes, inserts and (re)opening; the opener's own
    // connections to the dataset stay untouched and run as before.
    auto refresh = [this]() { RefreshCount(); };
    handlers_ = {connect(dataSet, &QAbstractItemModel::rowsRemoved, this, refresh),
                 connect(dataSet, &QAbstractItemModel::rowsInserted, this, refresh),
                 connect(dataSet, &QAbstractItemModel::modelReset, this, refresh)};
    SetCurrentRow(0);
  }
  RefreshCount();
}

void TFormTable::Unbind() {
  for (const QMetaObject::Connection& c : handlers_) {
    disconnect(c);
  }
  handlers_.clear();
  if (DBGrid != nullptr) {
    DBGrid->setModel(nullptr);
  }
  dataSource_ = nullptr;
}

void TFormTable::EnableEditingTools() {
  NavDelete->setVisible(qobject_cast<QSqlTableModel*>(DataSet()) != nullptr);
}

void TFormTable::ShowDataSource(int tableNumber, TDataSource* dataSource) {
  if (dataSource_ != nullptr && dataSource != nullptr &&
      dataSource_->DataSet() == dataSource->DataSet()) {
    show();
    return;
  }
  Bind(dataSource);
  WindowLists& lists = Lists();
  tableNumber_ = tableNumber;
  if (tableNumber >= 0) {
    if (lists.browse.size() <= tableNumber) {
      lists.browse.resize(tableNumber + 1, nullptr);
    }
    lists.browse[tableNumber] = this;
    setWindowTitle(QStringLiteral("T") + QString::number(tableNumber) + QStringLiteral(" Browse"));
  } else {
    if (!registeredAsQuery_) {
      lists.queries.append(this);
      registeredAsQuery_ = true;
    }
    setWindowTitle(QStringLiteral("Query ") + QString::number(lists.queries.indexOf(this)) +
                   QStringLiteral(" (Time ") + LongTime() + QLatin1Char(')'));
  }
  EnableEditingTools();
  show();
}

void TFormTable::ShowDataSource(int tableNumber, TDataSource* dataSource, QObject* owner,
                                OwnerCallback ownerCallback) {
  owner_ = owner;
  ownerCallback_ = std::move(ownerCallback);
  ShowDataSource(tableNumber, dataSource);
}

void TFormTable::ShowDataSet(const QString& caption, QSqlQueryModel* dataSet) {
  delete ownDataSource_;
  ownDataSource_ = new TDataSource(dataSet, this);
  tableNumber_ = -1;
  Bind(ownDataSource_);
  setWindowTitle(caption);
  EnableEditingTools();
  show();
}

void TFormTable::SetLanguage(int language) {
  lng_ = GetLngModule(language, QStringLiteral("SetQuery"));
  LblCountTitle->setText(LngText(lng_, 615));
  BtnDBcopy->setText(LngText(lng_, 610));
  BtnDelAll->setToolTip(LngText(lng_, 620));
  BtnFill->setText(LngText(lng_, 650));
  BtnFill->setToolTip(LngText(lng_, 690));
  BtnImport->setToolTip(LngText(lng_, 660));
  BtnExport->setText(LngText(lng_, 670));
  QStringList hints;
  LoadNavigatorHints(language, hints);
  ApplyNavigatorHints(hints);
}

void TFormTable::ApplyNavigatorHints(const QStringList& hints) {
  const std::pair<QToolButton*, int> places[] = {
      {NavFirst, kHintFirst}, {NavPrior, kHintPrior},   {NavNext, kHintNext},
      {NavLast, kHintLast},   {NavDelete, kHintDelete}, {NavRefresh, kHintRefresh}};
  for (const auto& [button, line] : places) {
    if (line < hints.size()) {
      button->setToolTip(hints[line]);
    }
  }
}

int TFormTable::CurrentRecord() const {
  const QSqlQueryModel* dataSet = DataSet();
  if (dataSet == nullptr || dataSet->rowCount() == 0) {
    return -1;
  }
  const QModelIndex index = DBGrid->currentIndex();
  return index.isValid() ? index.row() : 0;
}

void TFormTable::SetCurrentRow(int row) {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet == nullptr || dataSet->rowCount() == 0) {
    return;
  }
  row = std::clamp(row, 0, dataSet->rowCount() - 1);
  const int column = std::max(DBGrid->currentIndex().column(), 0);
  DBGrid->setCurrentIndex(dataSet->index(row, column));
}

void TFormTable::RefreshCount() {
  QSqlQueryModel* dataSet = DataSet();
  const bool open = IsDataSetOpen(dataSet);
  LblCount->setText(CountLabelText(open, open ? RecordCount(dataSet) : -1));
}

void TFormTable::FormActivate() {
  RefreshCount();
}

bool TFormTable::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(e);
}

void TFormTable::NavFirstClick() {
  SetCurrentRow(0);
}
void TFormTable::NavPriorClick() {
  SetCurrentRow(CurrentRecord() - 1);
}
void TFormTable::NavNextClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet != nullptr && CurrentRecord() + 1 >= dataSet->rowCount() && dataSet->canFetchMore()) {
    dataSet->fetchMore();
  }
  SetCurrentRow(CurrentRecord() + 1);
}
void TFormTable::NavLastClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (dataSet != nullptr) {
    RecordCount(dataSet);
    SetCurrentRow(dataSet->rowCount() - 1);
  }
}

void TFormTable::NavRefreshClick() {
  QSqlQueryModel* dataSet = DataSet();
  if (!IsDataSetOpen(dataSet)) {
    return;
  }
  const int row = CurrentRecord();
  if (auto* table = qobject_cast<QSqlTableModel*>(dataSet)) {
    table->select();
  } else {
    QSqlQuery query = dataSet->query();
    if (query.exec()) {
      dataSet->setQuery(std::move(query));
    }
  }
  SetCurrentRow(row);
  RefreshCount();
}

void TFormTable::NavDeleteClick() {
  auto* table = qobject_cast<QSqlTableModel*>(DataSet());
  const int row = CurrentRecord();
  if (table == nullptr || row < 0) {
    return;
  }
  if (!ConfirmOkCancel(this, windowTitle(), QStringLiteral("Delete record?"))) {
    return;
  }
  bool ok = table->removeRow(row);
  if (ok && table->editStrategy() == QSqlTableModel::OnManualSubmit) {
    ok = table->submitAll();
  }
  if (!ok) {
    ShowMessage(MessageKind::Error, table->lastError().text().toStdString());
  } else if (table->editStrategy() != QSqlTableModel::OnManualSubmit) {
    // A deleted row stays in the model until it is read again.
    table->select();
  }
  SetCurrentRow(row);
  RefreshCount();
}

void TFormTable::closeEvent(QCloseEvent* event) {
  // FormClose: hand the dataset back untouched and leave the lists.
  CloseMemoViews(dataSource_);
  Unbind();
  delete ownDataSource_;
  ownDataSource_ = nullptr;
  WindowLists& lists = Lists();
  if (tableNumber_ >= 0 && tableNumber_ < lists.browse.size() &&
      lists.browse[tableNumber_] == this) {
    lists.browse[tableNumber_] = nullptr;
  }
  lists.queries.removeAll(this);
  registeredAsQuery_ = false;
  if (ownerCallback_) {
    auto callback = std::move(ownerCallback_);
    ownerCallback_ = nullptr;
    callback(owner_);
  }
  event->accept();
}

void TFormTable::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PanelPrg->move((width() - PanelPrg->width()) / 2, (height() - PanelPrg->height()) / 2);
}

const QList<TFormTable*>& TableWindows() {
  return Lists().all;
}

TFormTable* BrowseWindow(int tableNumber) {
  const QList<TFormTable*>& browse = Lists().browse;
  return tableNumber >= 0 && tableNumber < browse.size() ? browse[tableNumber] : nullptr;
}

const QList<TFormTable*>& QueryWindows() {
  return Lists().queries;
}

TFormTable* SelectTableWindow() {
  const QList<TFormTable*> windows = Lists().all;
  QStringList captions;
  for (const TFormTable* w : windows) {
    captions.append(w->windowTitle());
  }
  const auto choice =
      SelectCaseChoice(nullptr, QStringLiteral("Select data saurce"),
                       QStringLiteral("Table windows"), JoinCaseItems(captions), -1);
  if (!choice || *choice < 0 || *choice >= windows.size()) {
    return nullptr;
  }
  return windows[*choice];
}

QString TableWindowFieldText(const TFormTable* window, const QString& fieldName) {
  const QSqlQueryModel* dataSet = window ? window->DataSet() : nullptr;
  if (!IsDataSetOpen(dataSet)) {
    return QStringLiteral("Error");
  }
  const QSqlRecord fields = dataSet->record();
  const int column = fields.indexOf(fieldName);
  if (column < 0) {
    return QStringLiteral("No field");
  }
  const int row = window->CurrentRecord();
  return row < 0 ? QString() : dataSet->record(row).value(column).toString();
}

}  // namespace xylor
