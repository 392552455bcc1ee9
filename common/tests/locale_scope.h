// Test helper: switches the user's locale for one scope and rebinds the file
// converters; the previous locale comes back afterwards.
#pragma once

#include <QLocale>
#include <QString>

#include "common/omk_common.h"

namespace xylor::testing {

class LocaleScope {
 public:
  explicit LocaleScope(const char* name) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    UseDecimalSeparator();
  }
  ~LocaleScope() {
    QLocale::setDefault(saved_);
    UseDecimalSeparator();
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  QLocale saved_;
};

}  // namespace xylor::testing
