// Two small arrow buttons beside a text field that step the whole number in
// it within bounds. Unlike a spin box the field itself takes any text: a value
// typed outside the bounds is used as typed, only the arrows keep to them.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace xylor {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  TUpDown(QLineEdit* buddy, int min, int max, QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  // Steps the number in the field by delta and clamps it to the bounds; a
  // text that is no whole number counts as the lower bound.
  void Step(int delta);

 private:
  QLineEdit* buddy_;
  int min_;
  int max_;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace xylor
