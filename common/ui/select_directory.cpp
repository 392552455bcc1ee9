/*
 * Builds two modal dialogs that exist only for one call each: a directory dialog whose edit starts
 * at the deepest existing directory and can be filled from a folder picker, and a user-parameters
 * dialog whose OK button is enabled only while the name is non-empty. Each free function creates
 * its dialog on the stack with the active window as parent and runs it through UserPrompts().Exec,
 * which lets scripted prompts answer it. The edits are read only when the result is Accepted. Both
 * constructors size the window with adjustSize and then RepareClientSize.
 */
#include "common/ui/select_directory.h"

#include "common/omk_common.h"
#include "common/ui/form_info.h"
#include "common/ui/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace xylor {

TFormSelectDirectory::TFormSelectDirectory(const QString& start, const QString& caption,
                                           QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelectDirectory"));
  setWindowTitle(QStringLiteral("Select directory"));
  LblCaption = new QLabel(caption, this);
  LblCaption->setObjectName(QStringLiteral("LblCaption"));
  // FirstExistingDir trims start back to a directory that exists; "<tmp>/missing/deeper" becomes
  // "<tmp>/" with a trailing separator.
  EditDir = new QLineEdit(FirstExistingDir(start), this);
  EditDir->setObjectName(QStringLiteral("EditDir"));
  EditDir->setMinimumWidth(360);
  // The two browse buttons show only an icon, so the tooltip is their only text; the object names
  // are the ones callers look the children up by.
  BtnSelectLocal = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), this);
  BtnSelectLocal->setObjectName(QStringLiteral("BtnSelectLocal"));
  BtnSelectLocal->setToolTip(QStringLiteral("Select local"));
  BtnSelectNetwork =
      new QPushButton(style()->standardIcon(QStyle::SP_DriveNetIcon), QString(), this);
  BtnSelectNetwork->setObjectName(QStringLiteral("BtnSelectNetwork"));
  BtnSelectNetwork->setToolTip(QStringLiteral("Select in network"));
  BtnOK = new QPushButton(QStringLiteral("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  // As the default button, OK is pressed when Enter is hit in the edit.
  BtnOK->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

  auto* editRow = new QHBoxLayout;
  // Stretch factor 1 gives the edit all the extra width, so the icon buttons keep their natural
  // size when the window grows.
  editRow->addWidget(EditDir, 1);
  editRow->addWidget(BtnSelectLocal);
  editRow->addWidget(BtnSelectNetwork);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(BtnOK);
  buttonRow->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LblCaption);
  layout->addLayout(editRow);
  layout->addLayout(buttonRow);

  connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnSelectLocal, &QPushButton::clicked, this, &TFormSelectDirectory::BtnSelectLocalClick);
  connect(BtnSelectNetwork, &QPushButton::clicked, this,
          &TFormSelectDirectory::BtnSelectNetworkClick);
  // adjustSize first fits the window to the layout's size hint, and RepareClientSize is then
  // applied to that size.
  adjustSize();
  RepareClientSize(this);
}

QString TFormSelectDirectory::Directory() const {
  return EditDir->text();
}

// An empty answer from the picker counts as a cancel and leaves the edit as typed. A chosen path
// is converted to native separators and passed through ExpandDirName, so "<tmp>/picked" comes back
// as "<tmp>/picked/".
void TFormSelectDirectory::Browse(const QString& caption) {
  const QString chosen = UserPrompts().ExistingDirectory(this, caption, EditDir->text());
  if (!chosen.isEmpty()) {
    EditDir->setText(ExpandDirName(QDir::toNativeSeparators(chosen)));
  }
}

void TFormSelectDirectory::BtnSelectLocalClick() {
  // The local picker takes its title from the dialog's own caption label.
  Browse(LblCaption->text());
}

// Network places are folders of the same file system here; only the caption
// differs, as it always did.
void TFormSelectDirectory::BtnSelectNetworkClick() {
  Browse(QStringLiteral("Application data directory"));
}

QString SelectDirectoryExt(const QString& start, const QString& caption) {
  TFormSelectDirectory dialog(start, caption, QApplication::activeWindow());
  // Any result other than Accepted, including the close box, gives an empty string; an accepted
  // empty edit gives the same empty string.
  return UserPrompts().Exec(dialog) == QDialog::Accepted ? dialog.Directory() : QString();
}

TFormUserParams::TFormUserParams(const QString& name, const QString& company, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("FormUserParams"));
  setWindowTitle(QStringLiteral("User parameters"));
  EditName = new QLineEdit(name, this);
  EditName->setObjectName(QStringLiteral("EditName"));
  EditName->setMinimumWidth(260);
  EditCompany = new QLineEdit(company, this);
  EditCompany->setObjectName(QStringLiteral("EditCompany"));
  BtnOK = new QPushButton(QStringLiteral("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

  auto* form = new QFormLayout;
  // The asterisk marks the one field that EditNameChange requires before OK can be pressed.
  form->addRow(QStringLiteral("Name *"), EditName);
  form->addRow(QStringLiteral("Company"), EditCompany);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(BtnOK);
  buttonRow->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttonRow);

  connect(EditName, &QLineEdit::textChanged, this, &TFormUserParams::EditNameChange);
  connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // textChanged does not fire for the text given to the constructor, so the button state is set
  // once by hand; an empty starting name leaves OK disabled.
  EditNameChange();
  adjustSize();
  RepareClientSize(this);
  // primaryScreen can be null when no screen is present, hence the check. The top-left is the
  // screen centre minus the window's own centre: on a 1920x1080 screen, centre (959,539), a
  // 300x100 window with centre (149,49) goes to (810,490).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - rect().center());
  }
}

QString TFormUserParams::Name() const {
  return EditName->text();
}
QString TFormUserParams::Company() const {
  return EditCompany->text();
}

void TFormUserParams::EditNameChange() {
  // Only emptiness is checked, so a name made of blanks enables OK.
  BtnOK->setEnabled(!EditName->text().isEmpty());
}

// On OK both references are overwritten, so an empty company replaces the old one. Any other
// ending returns false and leaves both unchanged.
bool SetUserParams(QString& name, QString& company) {
  TFormUserParams dialog(name, company, QApplication::activeWindow());
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return false;
  }
  name = dialog.Name();
  company = dialog.Company();
  return true;
}

}  // namespace xylor
