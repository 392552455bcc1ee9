// Where test_main.cpp installed the models: the application data directory
// with a trailing "/" (model list: "Demo", then "Broken" without files).
#pragma once

#include <QString>

namespace xylor::testing {

struct TestHome {
  static QString appData;
};

}  // namespace xylor::testing
