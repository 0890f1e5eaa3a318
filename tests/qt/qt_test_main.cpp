#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "platform/qt/application_look.h"
#include "tests/qt/qt_test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens at build time, without the offscreen platform of the test runs.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // Qt's file dialog keeps its state in the user's settings; the tests keep theirs apart.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  velkaro::applyApplicationFont(app);
  velkaro::test::installModalWatchdog();
  return RUN_ALL_TESTS();
}
