#include "common/ui/message_box_sink.h"

#include "common/message_sink.h"

#include <QApplication>
#include <QMessageBox>

namespace xylor {

void InstallMessageBoxSink() {
  SetMessageSink([](MessageKind kind, const std::string& text) {
    const QString message = QString::fromStdString(text);
    QWidget* parent = QApplication::activeWindow();
    switch (kind) {
      case MessageKind::Information:
        QMessageBox::information(parent, QStringLiteral("Information"), message);
        break;
      case MessageKind::Warning:
        QMessageBox::warning(parent, QStringLiteral("Warning"), message);
        break;
      case MessageKind::Error:
        QMessageBox::critical(parent, QStringLiteral("Error"), message);
        break;
    }
  });
}

}  // namespace xylor
