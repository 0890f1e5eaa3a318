#include "app/velkaro_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace velkaro {
namespace {

QWidget* velkaroWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == "Velkaro") return widget;
  }
  return nullptr;
}

// Waits for the window, checks what a user sees first, then acts on it.
void whenShown(std::function<void(QWidget*)> action) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    if (QWidget* window = velkaroWindow()) {
      poll->stop();
      poll->deleteLater();
      action(window);
    }
  });
  poll->start(20);
  // Never hang: end the loop whatever happens.
  QTimer::singleShot(20'000, qApp, [] { QApplication::exit(99); });
}

TEST(Velkaro, EscClosesTheWindowAndTheProgramEndsWithZero) {
  bool sawWindow = false;
  whenShown([&](QWidget* window) {
    sawWindow = true;
    EXPECT_EQ(window->frameGeometry().size(), QSize(380, 235));
    auto* length = window->findChild<QLabel*>("标签1");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->text(), "歌曲总时间:0秒");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &esc);
  });
  EXPECT_EQ(runVelkaro(*qApp), 0);
  EXPECT_TRUE(sawWindow);
}

TEST(Velkaro, CloseBoxEndsWithZeroAfterAClickThatDoesNothing) {
  whenShown([](QWidget* window) {
    auto* button = window->findChild<QPushButton*>("按钮4");
    ASSERT_NE(button, nullptr);
    button->click();
    window->close();
  });
  EXPECT_EQ(runVelkaro(*qApp), 0);
}

}  // namespace
}  // namespace velkaro

int main(int argc, char** argv) {
  // Headless unless told otherwise, also when CTest lists the tests after a build.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
