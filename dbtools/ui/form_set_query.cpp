// See form_set_query.h.
#include "dbtools/ui/form_set_query.h"

#include "common/save_file.h"
#include "common/ui/lng_module.h"
#include "common/ui/prompts.h"
#include "dbtools/ui/form_sel_tables.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/table_commands.h"
#include "dbtools/ui/table_item_delegate.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace xylor::dbtools {

namespace {

// Values are read in blocks this long; the user decides after each whether
// reading goes on.
constexpr int kValueBlock = 1000;

// The file filters of the open dialog in LoadStatement; the first entry is the one offered at
// first.
const QStringList kSqlFilters = {QStringLiteral("SQL query (*.sql)"),
                                 QStringLiteral("All files (*)")};

// Field references are kept in the item's data; the text is what is shown.
constexpr int kNumericRole = Qt::UserRole;

// The minimum width keeps one- and two-character buttons such as "P" or "->" wide enough to hit.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setText(text);
  button->setMinimumWidth(36);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QListWidget* MakeList(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QLatin1String(name));
  return list;
}

}  // namespace

// Both lists get the same names, so either side of the equality can be any field. The result is
// read through Relation after the dialog is accepted.
TFormSetRelation::TFormSetRelation(const QStringList& fields, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSetRelation"));
  setWindowTitle(QStringLiteral("Relation (equality)"));
  ListFirst = MakeList(this, "ListFirst");
  ListSecond = MakeList(this, "ListSecond");
  ListFirst->addItems(fields);
  ListSecond->addItems(fields);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* lists = new QHBoxLayout;
  lists->addWidget(ListFirst);
  lists->addWidget(new QLabel(QStringLiteral("="), this));
  lists->addWidget(ListSecond);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addWidget(buttons);
}

// This uses the current item of each list, not its selection. When either side has none, the
// result is empty, and BtnRelationClick takes that as no field chosen and warns.
QString TFormSetRelation::Relation() const {
  if (ListFirst->currentItem() == nullptr || ListSecond->currentItem() == nullptr) {
    return QString();
  }
  return RelationCondition(ListFirst->currentItem()->text(), ListSecond->currentItem()->text());
}

// All widgets are built first, and only then SetTexts and LoadFields run, because both use widgets
// and actions made here. With WA_DeleteOnClose, closing the window (Cancel, for one) deletes it.
TFormSetQuery::TFormSetQuery(const QString& connectionName, const QString& directory,
                             const QList<QueryTable>& tables, const QString& fields, int language,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      connectionName_(connectionName),
      directory_(directory),
      tables_(tables) {
  setObjectName(QStringLiteral("FormSetQuery"));
  setAttribute(Qt::WA_DeleteOnClose);
  // A language of 0 falls back to DefaultLanguage.
  lng_ = GetLngModule(language != 0 ? language : DefaultLanguage, QStringLiteral("SetQuery"));

  LblFields = MakeLabel(this, "LblFields");
  LblValues = MakeLabel(this, "LblValues");
  LblConds = MakeLabel(this, "LblConds");
  LblSelection = MakeLabel(this, "LblSelection");
  ListFields = MakeList(this, "ListFields");
  ListVals = MakeList(this, "ListVals");
  // Several values may be picked for one condition; ChosenValues collects them in list order.
  ListVals->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListConds = MakeList(this, "ListConds");
  // The actions added to this list at 433–434 appear as its right-click menu.
  ListConds->setContextMenuPolicy(Qt::ActionsContextMenu);

  CBoper = new QComboBox(this);
  CBoper->setObjectName(QStringLiteral("CBoper"));
  CBoper->addItems(OperatorTexts());
  RB_Character = new QRadioButton(QStringLiteral("C"), this);
  RB_Character->setObjectName(QStringLiteral("RB_Character"));
  RB_Character->setChecked(true);
  RB_Number = new QRadioButton(QStringLiteral("N"), this);
  RB_Number->setObjectName(QStringLiteral("RB_Number"));
  BtnAddField = MakeToolButton(this, "BtnAddField", QStringLiteral("+"));
  BtnAddCond = MakeToolButton(this, "BtnAddCond", QStringLiteral("->"));
  BtnParam = MakeToolButton(this, "BtnParam", QStringLiteral("P"));
  BtnRelation = MakeToolButton(this, "BtnRelation", QStringLiteral("R"));
  // Relations between fields only make sense with more than one table, while the editable result
  // (CB_RequestLive) is offered only for a single table; RunQuery checks this visibility too.
  BtnRelation->setEnabled(IsMultiTable(tables_));
  BtnMemo = new QPushButton(QStringLiteral("Memo"), this);
  BtnMemo->setObjectName(QStringLiteral("BtnMemo"));
  BtnMemo->setCheckable(true);

  EditQueryFields = new QLineEdit(fields, this);
  EditQueryFields->setObjectName(QStringLiteral("EditQueryFields"));
  CBdistinct = new QCheckBox(QStringLiteral("DST"), this);
  CBdistinct->setObjectName(QStringLiteral("CBdistinct"));
  CB_RequestLive = new QCheckBox(this);
  CB_RequestLive->setObjectName(QStringLiteral("CB_RequestLive"));
  CB_RequestLive->setVisible(!IsMultiTable(tables_));
  BtnSQL = MakeToolButton(this, "BtnSQL", QStringLiteral("SQL"));

  MemoSQL = new QPlainTextEdit(this);
  MemoSQL->setObjectName(QStringLiteral("MemoSQL"));
  MemoSQL->setMinimumHeight(80);
  MemoSQL->setContextMenuPolicy(Qt::ActionsContextMenu);
  // Mouse events reach the viewport, not the text edit itself, so the filter has to sit there for
  // eventFilter to see the double click.
  MemoSQL->viewport()->installEventFilter(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  MemoSQL->setFont(mono);

  // The memo panel: conditions on memo fields, which have no values to list.
  PanelMemo = new QWidget(this);
  PanelMemo->setObjectName(QStringLiteral("PanelMemo"));
  ListMemos = MakeList(PanelMemo, "ListMemos");
  ListMemos->setMaximumHeight(90);
  RB_MemoNull = new QRadioButton(QStringLiteral("NULL"), PanelMemo);
  RB_MemoNull->setObjectName(QStringLiteral("RB_MemoNull"));
  RB_MemoNotNull = new QRadioButton(QStringLiteral("not NULL"), PanelMemo);
  RB_MemoNotNull->setObjectName(QStringLiteral("RB_MemoNotNull"));
  RB_MemoNotNull->setChecked(true);
  {
    auto* choice = new QVBoxLayout;
    choice->addWidget(RB_MemoNull);
    choice->addWidget(RB_MemoNotNull);
    choice->addStretch();
    auto* memo = new QHBoxLayout(PanelMemo);
    memo->setContentsMargins(0, 0, 0, 0);
    memo->addWidget(ListMemos, 1);
    memo->addLayout(choice);
  }
  PanelMemo->hide();

  // The table panel: the rows of one table of the query, to look at while
  // composing.
  PanelTable = new QWidget(this);
  PanelTable->setObjectName(QStringLiteral("PanelTable"));
  CBtables = new QComboBox(PanelTable);
  CBtables->setObjectName(QStringLiteral("CBtables"));
  GridTable = new QTableView(PanelTable);
  GridTable->setObjectName(QStringLiteral("GridTable"));
  GridTable->setMinimumHeight(160);
  GridTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  PanelNavigator = new QWidget(PanelTable);
  PanelNavigator->setObjectName(QStringLiteral("PanelNavigator"));
  {
    auto* nav = new QHBoxLayout(PanelNavigator);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(2);
    const QList<std::pair<const char*, const char*>> buttons = {
        {"NavFirst", "|<"},    {"NavPrior", "<"},  {"NavNext", ">"},
        {"NavLast", ">|"},     {"NavInsert", "+"}, {"NavDelete", "-"},
        {"NavPost", "\u2713"}, {"NavCancel", "x"}, {"NavRefresh", "\u21bb"}};
    // Each button's object name is captured as its id, and NavigatorClick dispatches on that
    // string. The names in this list and the comparisons in NavigatorClick must match, or the
    // button does nothing.
    for (const auto& [name, text] : buttons) {
      QToolButton* button = MakeToolButton(PanelNavigator, name, QString::fromUtf8(text));
      const QString id = QLatin1String(name);
      connect(button, &QToolButton::clicked, this, [this, id] { NavigatorClick(id); });
      nav->addWidget(button);
    }
    nav->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(CBtables);
    top->addWidget(PanelNavigator, 1);
    auto* panel = new QVBoxLayout(PanelTable);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addLayout(top);
    panel->addWidget(GridTable);
  }
  PanelTable->hide();

  BtnTable = new QPushButton(this);
  BtnTable->setObjectName(QStringLiteral("BtnTable"));
  BtnOK = new QPushButton(QStringLiteral("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  // OK stays disabled until the statement holds something other than whitespace (see the
  // textChanged handler at 510).
  BtnOK->setEnabled(false);
  BtnCancel = new QPushButton(this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

  // Each action is parented to the window but added to its owner widget, so it shows in that
  // widget's context menu. Its text is set later by SetTexts.
  const auto action = [this](QWidget* owner, const char* name) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    owner->addAction(a);
    return a;
  };
  ActEdit = action(ListConds, "ActEdit");
  ActDelete = action(ListConds, "ActDelete");
  ActSave = action(MemoSQL, "ActSave");
  ActLoad = action(MemoSQL, "ActLoad");
  ActOrderBy = action(MemoSQL, "ActOrderBy");

  // Layout: lists of fields, values and conditions side by side, the
  // operator column between fields and values; below them the field list of
  // the statement and the statement.
  // The operator column is one width: the operator list's.
  for (QWidget* w :
       std::initializer_list<QWidget*>{BtnAddField, BtnAddCond, BtnParam, BtnRelation, BtnMemo}) {
    // With Expanding, every button takes the column's full width, so the operator combo box, the
    // widest item, sets the column width.
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  auto* ops = new QVBoxLayout;
  ops->addWidget(BtnAddField);
  ops->addSpacing(8);
  ops->addWidget(CBoper);
  ops->addWidget(RB_Character);
  ops->addWidget(RB_Number);
  ops->addWidget(BtnAddCond);
  ops->addWidget(BtnParam);
  ops->addWidget(BtnRelation);
  ops->addStretch();
  ops->addWidget(BtnMemo);

  auto* lists = new QGridLayout;
  lists->addWidget(LblFields, 0, 0);
  lists->addWidget(LblValues, 0, 2);
  lists->addWidget(LblConds, 0, 3);
  lists->addWidget(ListFields, 1, 0);
  lists->addLayout(ops, 1, 1);
  lists->addWidget(ListVals, 1, 2);
  lists->addWidget(ListConds, 1, 3);
  // Columns 0, 2 and 3 share the spare width 3:3:4; the operator column 1 has no stretch and keeps
  // its natural width.
  lists->setColumnStretch(0, 3);
  lists->setColumnStretch(2, 3);
  lists->setColumnStretch(3, 4);

  auto* selection = new QHBoxLayout;
  selection->addWidget(LblSelection);
  selection->addWidget(EditQueryFields, 1);
  selection->addWidget(CBdistinct);
  selection->addWidget(CB_RequestLive);
  selection->addWidget(BtnSQL);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(BtnTable);
  bottom->addStretch();
  bottom->addWidget(BtnOK);
  bottom->addWidget(BtnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists, 3);
  layout->addWidget(PanelMemo);
  layout->addLayout(selection);
  layout->addWidget(MemoSQL, 2);
  layout->addWidget(PanelTable, 3);
  layout->addLayout(bottom);

  connect(ListFields, &QListWidget::itemClicked, this, &TFormSetQuery::ListFieldsClick);
  // A double click on a field or a value copies its text to the clipboard, so it can be pasted
  // into the statement by hand.
  const auto copy = [](QListWidgetItem* item) { QApplication::clipboard()->setText(item->text()); };
  connect(ListFields, &QListWidget::itemDoubleClicked, this, copy);
  connect(ListVals, &QListWidget::itemDoubleClicked, this, copy);
  connect(BtnAddField, &QToolButton::clicked, this, &TFormSetQuery::BtnAddFieldClick);
  connect(BtnAddCond, &QToolButton::clicked, this, &TFormSetQuery::BtnAddCondClick);
  connect(BtnParam, &QToolButton::clicked, this, &TFormSetQuery::BtnParamClick);
  connect(BtnRelation, &QToolButton::clicked, this, &TFormSetQuery::BtnRelationClick);
  connect(BtnSQL, &QToolButton::clicked, this, &TFormSetQuery::BtnSQLClick);
  connect(BtnMemo, &QPushButton::clicked, this, &TFormSetQuery::BtnMemoClick);
  connect(BtnTable, &QPushButton::clicked, this, &TFormSetQuery::BtnTableClick);
  connect(BtnOK, &QPushButton::clicked, this, &TFormSetQuery::BtnOKClick);
  // Because of WA_DeleteOnClose, Cancel also deletes the builder.
  connect(BtnCancel, &QPushButton::clicked, this, &QWidget::close);
  connect(ActDelete, &QAction::triggered, this, &TFormSetQuery::DeleteConditionClick);
  connect(ActEdit, &QAction::triggered, this, &TFormSetQuery::EditConditionClick);
  connect(ActSave, &QAction::triggered, this, [this] { SaveStatement(); });
  connect(ActLoad, &QAction::triggered, this, [this] { LoadStatement(); });
  connect(ActOrderBy, &QAction::triggered, this, &TFormSetQuery::AddOrderByClick);
  connect(MemoSQL, &QPlainTextEdit::textChanged, this,
          [this] { BtnOK->setEnabled(!MemoSQL->toPlainText().trimmed().isEmpty()); });

  SetTexts();
  LoadFields();
  resize(760, 520);
}

TFormSetQuery::~TFormSetQuery() {
  // The panel's model goes before the grid that shows it (a child, deleted
  // after the members).
  GridTable->setModel(nullptr);
}

// The leading "&" makes each action's text carry a keyboard mnemonic. BtnTable's text depends on
// whether the table panel is visible, using the same two ids as BtnTableClick.
void TFormSetQuery::SetTexts() {
  setWindowTitle(LngText(lng_, 1));
  ActDelete->setText(QStringLiteral("&") + LngText(lng_, 120));
  ActEdit->setText(QStringLiteral("&") + LngText(lng_, 121));
  ActSave->setText(QStringLiteral("&") + LngText(lng_, 122));
  ActLoad->setText(QStringLiteral("&") + LngText(lng_, 123));
  ActOrderBy->setText(QStringLiteral("&") + LngText(lng_, 1015));
  LblFields->setText(LngText(lng_, 510));
  LblConds->setText(LngText(lng_, 530));
  LblSelection->setText(LngText(lng_, 550));
  LblValues->setText(LngText(lng_, 560));
  CB_RequestLive->setText(LngText(lng_, 540));
  BtnTable->setText(LngText(lng_, PanelTable->isVisible() ? 40 : 90));
  BtnCancel->setText(LngText(lng_, 520));
  BtnAddField->setToolTip(LngText(lng_, 1010));
  BtnAddCond->setToolTip(LngText(lng_, 1020));
  RB_Character->setToolTip(LngText(lng_, 1030));
  BtnParam->setToolTip(LngText(lng_, 1040));
  RB_Number->setToolTip(LngText(lng_, 1050));
  BtnRelation->setToolTip(LngText(lng_, 1060));
  BtnSQL->setToolTip(LngText(lng_, 1070));
  CBdistinct->setToolTip(LngText(lng_, 1080));
}

// A failure to attach the tables is reported but loading still goes on. A table whose fields
// cannot be read is skipped entirely, including its entry in CBtables, so the combo box then lacks
// that table; the panel opens its table by the combo box's text, not by its index.
void TFormSetQuery::LoadFields() {
  ListFields->clear();
  ListMemos->clear();
  CBtables->clear();
  QString error;
  if (!AttachQueryTables(connectionName_, tables_, &error)) {
    ShowMessageBox(MessageKind::Error, error);
  }
  for (int i = 0; i < tables_.size(); ++i) {
    QList<QueryField> fields;
    if (!TableFields(connectionName_, tables_[i].name, &fields, &error)) {
      ShowMessageBox(MessageKind::Error, error);
      continue;
    }
    for (const QueryField& f : fields) {
      // The reference is built from the table's index in tables_. The numeric flag is kept in the
      // item, so ListFieldsClick can set the C/N choice without another query.
      auto* item = new QListWidgetItem(FieldReference(tables_, i, f.name));
      item->setData(kNumericRole, f.numeric);
      (f.memo ? ListMemos : ListFields)->addItem(item);
    }
    CBtables->addItem(tables_[i].name);
  }
  // The Memo button is shown only when at least one memo field was found.
  BtnMemo->setVisible(ListMemos->count() > 0);
}

QString TFormSetQuery::TablesClause() const {
  return dbtools::TablesClause(tables_);
}

QString TFormSetQuery::QueryFields() const {
  return EditQueryFields->text();
}

QString TFormSetQuery::Statement() const {
  return MemoSQL->toPlainText();
}

void TFormSetQuery::SetStatement(const QString& sql) {
  MemoSQL->setPlainText(sql);
}

// The field comes from the memo list while the memo panel is visible, and from the ordinary field
// list otherwise. It is empty when that list has no current item.
QString TFormSetQuery::CurrentField() const {
  const QListWidget* list = PanelMemo->isVisible() ? ListMemos : ListFields;
  return list->currentItem() != nullptr ? list->currentItem()->text() : QString();
}

QStringList TFormSetQuery::ChosenValues() const {
  QStringList values;
  for (int i = 0; i < ListVals->count(); ++i) {
    if (ListVals->item(i)->isSelected()) {
      values << ListVals->item(i)->text();
    }
  }
  return values;
}

QStringList TFormSetQuery::Conditions() const {
  QStringList conditions;
  for (int i = 0; i < ListConds->count(); ++i) {
    conditions << ListConds->item(i)->text();
  }
  return conditions;
}

void TFormSetQuery::Warn(int message) {
  ShowMessageBox(MessageKind::Warning, LngText(lng_, message, QLatin1Char('.')));
}

// A click sets the C/N choice from the field's numeric flag and then lists the field's distinct
// values under the conditions already written. Values are read kValueBlock at a time, and after
// each block the user is asked whether to go on.
void TFormSetQuery::ListFieldsClick(QListWidgetItem* item) {
  if (item == nullptr) {
    return;
  }
  (item->data(kNumericRole).toBool() ? RB_Number : RB_Character)->setChecked(true);
  ListVals->clear();
  const QString sql = DistinctValuesStatement(item->text(), tables_, Conditions());
  QStringList values;
  QString error;
  const bool read = ReadDistinctValues(
      connectionName_, sql, kValueBlock,
      [this](int count) {
        return ConfirmOkCancel(
            this, windowTitle(),
            QStringLiteral("More then %1 values in the list. Continue?").arg(count));
      },
      &values, &error);
  // The values are added before the error check, so whatever was read before a failure is still
  // listed.
  ListVals->addItems(values);
  if (!read) {
    ShowMessageBox(MessageKind::Error, error);
  }
}

// This appends the current field (a memo one while the memo panel is shown) to the statement's
// field list; an empty choice only warns.
void TFormSetQuery::BtnAddFieldClick() {
  const QString field = CurrentField();
  if (field.isEmpty()) {
    Warn(kMsgNoField);
    return;
  }
  EditQueryFields->setText(AddToFieldList(EditQueryFields->text(), field));
}

// A nonzero message means the condition was rejected. The message is shown as a warning, and
// nothing is added to the list.
void TFormSetQuery::AddCondition(const ConditionText& condition) {
  if (condition.message != 0) {
    Warn(condition.message);
    return;
  }
  ListConds->addItem(condition.text);
}

void TFormSetQuery::BtnAddCondClick() {
  // With the memo panel visible, only a NULL / not NULL test on the memo field is added; the
  // operator and the chosen values are not used.
  if (PanelMemo->isVisible()) {
    const QString field = CurrentField();
    if (field.isEmpty()) {
      Warn(kMsgNoField);
      return;
    }
    ListConds->addItem(MemoCondition(field, RB_MemoNull->isChecked()));
    return;
  }
  const QString field = ListFields->currentItem() ? ListFields->currentItem()->text() : QString();
  // The combo box index is cast straight to QueryOperator, so the order of OperatorTexts must
  // match the order of the enum. An empty field is passed on, and MakeCondition decides whether to
  // reject it.
  AddCondition(MakeCondition(field, static_cast<QueryOperator>(CBoper->currentIndex()),
                             ChosenValues(),
                             RB_Number->isChecked() ? ValueKind::Number : ValueKind::Character));
}

// A parameter condition takes no listed values; its value is asked for when the statement runs
// (see AskParameters).
void TFormSetQuery::BtnParamClick() {
  const QString field = ListFields->currentItem() ? ListFields->currentItem()->text() : QString();
  AddCondition(MakeParameterCondition(field, static_cast<QueryOperator>(CBoper->currentIndex())));
}

void TFormSetQuery::BtnRelationClick() {
  QStringList fields;
  // Only the non-memo fields are offered for a relation.
  for (int i = 0; i < ListFields->count(); ++i) {
    fields << ListFields->item(i)->text();
  }
  TFormSetRelation relation(fields, this);
  if (UserPrompts().Exec(relation) != QDialog::Accepted) {
    return;
  }
  const QString condition = relation.Relation();
  if (condition.isEmpty()) {
    Warn(kMsgNoField);
    return;
  }
  ListConds->addItem(condition);
}

void TFormSetQuery::BtnSQLClick() {
  if (EditQueryFields->text().trimmed().isEmpty()) {
    Warn(kMsgNoFields);
    return;
  }
  // The generated statement replaces anything typed into the memo. The parts are joined one per
  // line.
  MemoSQL->setPlainText(
      SelectStatement(CBdistinct->isChecked(), EditQueryFields->text(), tables_, Conditions())
          .join(QLatin1Char('\n')));
}

// Showing the memo panel also switches CurrentField and BtnAddCondClick over to the memo list.
void TFormSetQuery::BtnMemoClick() {
  PanelMemo->setVisible(BtnMemo->isChecked());
}

void TFormSetQuery::BtnTableClick() {
  const bool show = !PanelTable->isVisible();
  // The panel's height hint is taken before the toggle, and the window grows or shrinks by that
  // amount. When shrinking, the height is kept at least at the minimum size hint.
  const int grow = PanelTable->sizeHint().height();
  if (show) {
    QString error;
    std::unique_ptr<QSqlTableModel> rows =
        OpenEditableTable(connectionName_, CBtables->currentText(), QString(), QString(), &error);
    if (rows == nullptr) {
      ShowMessageBox(MessageKind::Error, error);
      return;
    }
    // With manual submit, edits in the grid stay pending until the Post button (NavPost) or a
    // delete submits them.
    rows->setEditStrategy(QSqlTableModel::OnManualSubmit);
    // The check on the delegate's type installs the TableItemDelegate only on the first showing,
    // not again on every toggle.
    if (qobject_cast<TableItemDelegate*>(GridTable->itemDelegate()) == nullptr) {
      GridTable->setItemDelegate(new TableItemDelegate(GridTable));
    }
    // The raw pointer is taken before the move, since rows is empty afterwards; panelModel_ then
    // owns the model the grid shows.
    GridTable->setModel(rows.get());
    panelModel_ = std::move(rows);
    PanelTable->show();
    resize(width(), height() + grow);
  } else {
    PanelTable->hide();
    // The grid lets go of the model before it is deleted, so the view never points at a freed
    // model.
    GridTable->setModel(nullptr);
    panelModel_.reset();
    resize(width(), qMax(minimumSizeHint().height(), height() - grow));
  }
  BtnTable->setText(LngText(lng_, show ? 40 : 90));
}

QSqlTableModel* TFormSetQuery::PanelModel() const {
  return panelModel_.get();
}

// Does nothing while no table is open. The row is -1 when the grid has no current cell.
void TFormSetQuery::NavigatorClick(const QString& button) {
  QSqlTableModel* model = panelModel_.get();
  if (model == nullptr) {
    return;
  }
  const int row = GridTable->currentIndex().isValid() ? GridTable->currentIndex().row() : -1;
  // The column is clamped to 0 when the grid has no current cell.
  const int column = qMax(0, GridTable->currentIndex().column());
  // The go lambda fetches more rows until row r is loaded or nothing is left, then moves there if
  // r is in range. Prior on row 0 asks for row -1 and so does nothing.
  const auto go = [this, model, column](int r) {
    while (r >= model->rowCount() && model->canFetchMore()) {
      model->fetchMore();
    }
    if (r >= 0 && r < model->rowCount()) {
      GridTable->setCurrentIndex(model->index(r, column));
    }
  };
  bool ok = true;
  if (button == QLatin1String("NavFirst")) {
    go(0);
  } else if (button == QLatin1String("NavPrior")) {
    go(row - 1);
  } else if (button == QLatin1String("NavNext")) {
    go(row + 1);
  } else if (button == QLatin1String("NavLast")) {
    while (model->canFetchMore()) {
      model->fetchMore();
    }
    go(model->rowCount() - 1);
  } else if (button == QLatin1String("NavInsert")) {
    // A row is inserted after the current one, or at the end when there is none. For example, with
    // row 4 current the new row goes in at 5.
    const int at = row < 0 ? model->rowCount() : row + 1;
    ok = model->insertRow(at);
    go(at);
  } else if (button == QLatin1String("NavDelete")) {
    // Without a current row there is nothing to delete and ok stays true; otherwise the removal is
    // submitted at once.
    ok = row < 0 || (model->removeRow(row) && model->submitAll());
  } else if (button == QLatin1String("NavPost")) {
    ok = model->submitAll();
  } else if (button == QLatin1String("NavCancel")) {
    model->revertAll();
  } else if (button == QLatin1String("NavRefresh")) {
    ok = model->select();
  }
  if (!ok) {
    // The error text is read before revertAll, and all pending changes are then dropped.
    const QString error = model->lastError().text();
    model->revertAll();
    ShowMessageBox(MessageKind::Error, error);
  }
}

// Deleting the item removes it from the list; with no current item this is a delete of nullptr and
// does nothing.
void TFormSetQuery::DeleteConditionClick() {
  delete ListConds->currentItem();
}

void TFormSetQuery::EditConditionClick() {
  QListWidgetItem* item = ListConds->currentItem();
  if (item == nullptr) {
    return;
  }
  QInputDialog input(this);
  input.setObjectName(QStringLiteral("EditCondition"));
  input.setInputMode(QInputDialog::TextInput);
  input.setWindowTitle(LngText(lng_, kMsgEditCondition));
  input.setLabelText(LngText(lng_, 530));
  input.setTextValue(item->text());
  if (UserPrompts().Exec(input) != QDialog::Accepted) {
    return;
  }
  const QString text = input.textValue().trimmed();
  // Clearing the text in the edit prompt deletes the condition instead of keeping an empty one.
  if (text.isEmpty()) {
    delete item;
  } else {
    item->setText(text);
  }
}

void TFormSetQuery::AddOrderByClick() {
  // The line is built from CurrentField, which may be empty when no field is current.
  MemoSQL->appendPlainText(OrderByLine(CurrentField()));
}

bool TFormSetQuery::eventFilter(QObject* watched, QEvent* event) {
  // A double click writes the template into an empty statement only; in a
  // written one it selects a word as usual, so no work is lost to it.
  if (watched == MemoSQL->viewport() && event->type() == QEvent::MouseButtonDblClick &&
      MemoSQL->toPlainText().trimmed().isEmpty()) {
    MemoSQL->setPlainText(
        TemplateStatement(EditQueryFields->text(), tables_).join(QLatin1Char('\n')));
    // Returning true consumes the double click, so the viewport does not also select a word in the
    // template just written.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The user is asked once for each name ParameterNames finds, and each value is kept as the text
// typed. Cancelling any prompt returns false and leaves the values gathered so far in the list.
bool TFormSetQuery::AskParameters(const QString& sql, QList<QPair<QString, QVariant>>* values) {
  values->clear();
  for (const QString& name : ParameterNames(sql)) {
    QInputDialog input(this);
    input.setObjectName(QStringLiteral("ParameterValue"));
    input.setInputMode(QInputDialog::TextInput);
    input.setWindowTitle(windowTitle());
    input.setLabelText(QLatin1Char(':') + name);
    if (UserPrompts().Exec(input) != QDialog::Accepted) {
      return false;
    }
    values->append({name, input.textValue()});
  }
  return true;
}

bool TFormSetQuery::RunQuery() {
  const QString sql = Statement();
  QList<QPair<QString, QVariant>> parameters;
  if (!AskParameters(sql, &parameters)) {
    return false;
  }
  std::unique_ptr<QSqlQueryModel> result;
  QString error;
  bool ran = false;
  // The editable path is taken only for a single table (the check box is then visible), with the
  // box checked and no parameters. tables_.front() is then the only table.
  if (CB_RequestLive->isVisible() && CB_RequestLive->isChecked() && parameters.isEmpty()) {
    QString where;
    QString orderBy;
    if (SplitSimpleSelect(sql, TablesClause(), &where, &orderBy)) {
      result = OpenEditableTable(connectionName_, tables_.front().name, where, orderBy, &error);
      ran = result != nullptr;
    } else {
      ShowMessageBox(MessageKind::Information,
                     QStringLiteral("Only SELECT * over the table, with WHERE and ORDER BY, "
                                    "gives a result that can be edited; this one is shown "
                                    "read-only."));
    }
  }
  // The read-only run happens when the editable path was not taken or its shape check failed, both
  // of which leave error empty. If opening the editable table failed, error is set, so this is
  // skipped and the failure prompt follows.
  if (result == nullptr && error.isEmpty()) {
    ran = dbtools::RunStatement(connectionName_, sql, parameters, &result, &error);
  }
  if (!ran) {
    // On failure the user sees the error and can stay to correct the statement; declining the
    // prompt closes, and so deletes, the builder.
    if (!ConfirmOkCancel(this, windowTitle(),
                         LngText(lng_, kMsgStatementFailed, QLatin1Char('.')) +
                             QStringLiteral("\n\n") + error)) {
      close();
    }
    return false;
  }
  // A run that succeeds but gives no model returns false and leaves the builder open.
  if (result == nullptr) {
    // A statement without rows (an UPDATE, say) ran; there is nothing to show.
    ShowMessageBox(MessageKind::Information,
                   QStringLiteral("The statement ran; it gives no rows to show."));
    return false;
  }
  result_ = std::move(result);
  ShowResult();
  return true;
}

void TFormSetQuery::ShowResult() {
  // A new data source for the new result; a window still showing an earlier
  // one keeps it until it closes.
  dataSource_ = new TableDataSource(result_.get(), this);
  // The result window gets no parent. Its language falls back to DefaultLanguage when the
  // builder's language is 0 or unknown.
  auto* window = new TFormTable;
  window->SetLanguage(lng_ != nullptr && lng_->Language() != 0 ? lng_->Language()
                                                               : DefaultLanguage);
  window->ShowDataSource(-1, dataSource_, this, [](QObject* owner) {
    // The builder goes with the window that shows its result.
    if (auto* builder = qobject_cast<TFormSetQuery*>(owner)) {
      builder->deleteLater();
    }
  });
  // The builder is only hidden here. The callback given to ShowDataSource deletes it later with
  // deleteLater, so it lives on while the result window uses its data source.
  hide();
  emit ResultShown(window);
  if (resultCallback_) {
    resultCallback_(window);
  }
}

void TFormSetQuery::BtnOKClick() {
  RunQuery();
}

QString TFormSetQuery::SaveStatement() {
  QString directory;
  // An absolute path of the first table gives the folder directly. Otherwise the user picks one,
  // starting at the database directory, and cancelling returns an empty path.
  const QString first = tables_.isEmpty() ? QString() : tables_.front().name;
  if (QFileInfo(first).isAbsolute()) {
    directory = QFileInfo(first).absolutePath();
  } else {
    directory = UserPrompts().ExistingDirectory(this, LngText(lng_, 122), directory_);
    if (directory.isEmpty()) {
      return QString();
    }
  }
  const QString path = NextSaveFileName(directory, tables_);
  QString error;
  // The statement is written as UTF-8. The saved path is returned, or an empty string on failure
  // or cancel.
  if (!SaveFileBytes(path, Statement().toUtf8(), &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return QString();
  }
  ShowMessageBox(MessageKind::Information, LngText(lng_, kMsgSavedTo, QLatin1Char(' ')) + path);
  return path;
}

bool TFormSetQuery::LoadStatement() {
  const QString path = UserPrompts().OpenFileName(this, LngText(lng_, 123), kSqlFilters);
  if (path.isEmpty()) {
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessageBox(MessageKind::Error,
                   QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return false;
  }
  // The file is read whole as UTF-8 and replaces the statement; textChanged then enables or
  // disables OK to match.
  MemoSQL->setPlainText(QString::fromUtf8(file.readAll()));
  return true;
}

// The steps run in order: the user picks the tables in a modal dialog, then a code page is settled
// for each table file, then the builder is created and shown without blocking. Cancelling or
// refusing at any step, or picking no table, returns nullptr. Because of WA_DeleteOnClose, the
// returned pointer is invalid once the window closes.
TFormSetQuery* OpenQueryBuilder(const QueryBuilderRequest& request,
                                TFormSetQuery::ResultCallback onResult, QWidget* parent) {
  TFormSelTables list(request.directory, request.firstTable, parent);
  if (UserPrompts().Exec(list) != QDialog::Accepted) {
    return nullptr;
  }
  const QList<QueryTable> tables = list.Tables();
  if (tables.isEmpty()) {
    return nullptr;
  }
  // A dBase file that names no code page is read in the one the user chose
  // for it (asked now when never chosen), also when the connection has read
  // it before in another.
  for (const QueryTable& table : tables) {
    // Relative names are file names in the database directory and are resolved against it.
    const QString path = QFileInfo(table.name).isRelative()
                             ? QDir(request.directory).filePath(table.name)
                             : table.name;
    if (!ChooseCodePageOfFile(path, parent)) {
      return nullptr;
    }
  }
  QString fields = request.fields;
  // The field list is rewritten only for a query over several tables that started from a known
  // first table.
  if (IsMultiTable(tables) && !request.firstTable.isEmpty()) {
    fields =
        RewriteFieldList(fields, tables, TableEntryName(request.firstTable, request.directory));
  }
  auto* builder = new TFormSetQuery(request.connectionName, request.directory, tables, fields,
                                    request.language, parent);
  builder->SetResultCallback(std::move(onResult));
  builder->show();
  return builder;
}

}  // namespace xylor::dbtools
