/*
 * Builds two auto-repeating arrow buttons stacked in a zero-margin vertical layout beside a text
 * field. Each click calls Step with +1 or -1, which reads the field's text, adds the step and
 * writes back the result clamped to the bounds. The buttons never take focus, so typing stays in
 * the field.
 */
#include "desktop/side_windows/up_down.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace xylor {

TUpDown::TUpDown(QLineEdit* buddy, int min, int max, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(min), max_(max) {
  up_ = new QToolButton(this);
  up_->setObjectName(QStringLiteral("Up"));
  up_->setArrowType(Qt::UpArrow);
  up_->setAutoRepeat(true);
  down_ = new QToolButton(this);
  down_->setObjectName(QStringLiteral("Down"));
  down_->setArrowType(Qt::DownArrow);
  down_->setAutoRepeat(true);
  // Each arrow half the height of the field, side by side with it.
  const int height = buddy->sizeHint().height();
  for (QToolButton* b : {up_, down_}) {
    // Integer halving: a field 25 pixels high gives two 12-pixel arrows.
    b->setFixedSize(16, height / 2);
    b->setFocusPolicy(Qt::NoFocus);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  connect(up_, &QToolButton::clicked, this, [this]() { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this]() { Step(-1); });
}

void TUpDown::Step(int delta) {
  bool ok = false;
  const int value = buddy_->text().trimmed().toInt(&ok);
  // The sum is formed in long long so that INT_MAX + 1 cannot overflow before the clamp;
  // unreadable text such as "abc" starts from min_.
  const long long next = ok ? static_cast<long long>(value) + delta : min_;
  buddy_->setText(QString::number(std::clamp<long long>(next, min_, max_)));
}

}  // namespace xylor
