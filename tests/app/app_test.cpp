#include "app/velkaro_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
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

// Waits for the window, checks what a user sees first, then acts on it. Lives as long as one
// test: its timers go with it, so a later test's loop is never ended by an earlier one's guard.
class WhenShown {
 public:
  explicit WhenShown(std::function<void(QWidget*)> action) {
    QObject::connect(&m_poll, &QTimer::timeout, [this, action] {
      if (QWidget* window = velkaroWindow()) {
        m_poll.stop();
        action(window);
      }
    });
    m_poll.start(20);
    // Never hang: end the loop whatever happens.
    m_guard.setSingleShot(true);
    QObject::connect(&m_guard, &QTimer::timeout, [] { QApplication::exit(99); });
    m_guard.start(20'000);
  }

 private:
  QTimer m_poll;
  QTimer m_guard;
};

TEST(Velkaro, EscClosesTheWindowAndTheProgramEndsWithZero) {
  bool sawWindow = false;
  const WhenShown check([&](QWidget* window) {
    sawWindow = true;
    EXPECT_EQ(window->frameGeometry().size(), QSize(380, 235));
    auto* length = window->findChild<QLabel*>("标签1");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->text(), "歌曲总时间:0秒");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window, &esc);
  });
  EXPECT_EQ(runVelkaro(*qApp, {}), 0);
  EXPECT_TRUE(sawWindow);
}

TEST(Velkaro, CloseBoxEndsWithZeroAfterAClickThatDoesNothing) {
  const WhenShown check([](QWidget* window) {
    auto* button = window->findChild<QPushButton*>("按钮4");
    ASSERT_NE(button, nullptr);
    button->click();
    window->close();
  });
  EXPECT_EQ(runVelkaro(*qApp, {}), 0);
}

TEST(Velkaro, MessageBoxesBelongToTheWindow) {
  QWidget* owner = nullptr;
  QWidget* shown = nullptr;
  const WhenShown check([&](QWidget* window) {
    shown = window;
    // A box is modal: the click returns once it has been answered.
    QTimer::singleShot(0, [&] {
      QTimer* poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, [poll, &owner] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          poll->stop();
          poll->deleteLater();
          owner = box->parentWidget();
          box->button(QMessageBox::Ok)->click();
        }
      });
      poll->start(10);
    });
    // "剪辑此文件" with no song chosen tells the user to choose one.
    window->findChild<QPushButton*>("按钮1")->click();
    window->close();
  });
  EXPECT_EQ(runVelkaro(*qApp, {}), 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(owner, shown);
}

TEST(Velkaro, SongNamedOnTheCommandLineIsLoadedAtStart) {
  struct Case {
    const char* name;
    QStringList arguments;
    QString path;
    QString length;
  };
  const QString song = QStringLiteral(VELKARO_FIXTURE_DIR "/cbr_info.mp3");
  // A song whose name starts with "-" is named after "--".
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString dashed = folder.filePath(QStringLiteral("-夜曲.mp3"));
  ASSERT_TRUE(QFile::copy(song, dashed));
  for (const Case& c : {Case{"a song", {song}, song, "歌曲总时间:00:02"},
                        Case{"no such file", {song + ".missing"}, "", "歌曲总时间:0秒"},
                        Case{"a folder", {VELKARO_FIXTURE_DIR}, "", "歌曲总时间:0秒"},
                        Case{"after --", {"--", dashed}, dashed, "歌曲总时间:00:02"},
                        Case{"an option", {"-x", song}, song, "歌曲总时间:00:02"}}) {
    SCOPED_TRACE(c.name);
    QString path, length;
    const WhenShown check([&](QWidget* window) {
      path = window->findChild<QLineEdit*>("编辑框1")->text();
      length = window->findChild<QLabel*>("标签1")->text();
      window->close();
    });
    EXPECT_EQ(runVelkaro(*qApp, c.arguments), 0);
    EXPECT_EQ(path.toStdString(), c.path.toStdString());
    EXPECT_EQ(length.toStdString(), c.length.toStdString());
  }
}

}  // namespace
}  // namespace velkaro

int main(int argc, char** argv) {
  // Headless unless told otherwise, also when CTest lists the tests after a build.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A locale that is not Chinese, under which Qt's own texts, dates and sizes are English unless
  // the program sees to it.
  qputenv("LC_ALL", "C.UTF-8");
  // Qt's file dialog keeps its state in the user's settings; the tests keep theirs apart.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
