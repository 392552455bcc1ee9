// Qt Sql loads its driver plugins only under an application object.
#include <gtest/gtest.h>

#include <QCoreApplication>

// pxlib keeps the header and stream of a file it failed to create (the
// full-disk tests) until the process ends; nothing outside pxlib can free
// them.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:PX_create_fp\n";
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
