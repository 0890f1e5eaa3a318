#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/controls.h"
#include "platform/ports/window_description.h"

// Failure messages show texts, not their UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace velkaro::test {

using enum ControlKind;
inline constexpr ControlFont kPlain = ControlFont::Default;

// The window's control table as the program describes it.
inline constexpr std::array kControlTable = {
    ControlRow{"分组框1", GroupBox, "", 8, 0, 360, 40, "", kPlain, "歌曲"},
    ControlRow{"编辑框1", PathField, "分组框1", 8, 12, 264, 20, "", kPlain, "歌曲路径"},
    ControlRow{"按钮2", Button, "分组框1", 280, 11, 72, 24, "选择歌曲", kPlain, "选择歌曲"},
    ControlRow{"分组框2", GroupBox, "", 8, 40, 360, 80, "请选择待剪切时间", kPlain, "剪切时间"},
    ControlRow{"标签4", Label, "分组框2", 8, 16, 88, 20, "当前:", kPlain, "当前位置"},
    ControlRow{"标签5", Label, "分组框2", 8, 37, 120, 20, "开头减去", kPlain, "开头减去"},
    ControlRow{"编辑框2", NumberField, "分组框2", 62, 37, 48, 20, "0.000", kPlain, "开头秒数"},
    ControlRow{"标签6", Label, "分组框2", 115, 37, 24, 20, "秒", kPlain, "秒"},
    ControlRow{"标签7", Label, "分组框2", 168, 37, 88, 20, "结尾减去", kPlain, "结尾减去"},
    ControlRow{"编辑框3", NumberField, "分组框2", 222, 37, 48, 20, "0.000", kPlain, "结尾秒数"},
    ControlRow{"标签8", Label, "分组框2", 275, 35, 32, 24, "秒", kPlain, "秒"},
    ControlRow{"标签1", Label, "分组框2", 8, 56, 344, 20, "歌曲总时间:0秒", kPlain, "总时间"},
    ControlRow{"按钮3", Button, "", 8, 128, 56, 24, "播放", kPlain, "播放"},
    ControlRow{"按钮6", Button, "", 64, 128, 56, 24, "暂停", kPlain, "暂停"},
    ControlRow{"按钮5", Button, "", 120, 128, 56, 24, "停止", kPlain, "停止"},
    ControlRow{"按钮4", Button, "", 176, 128, 96, 24, "无(试听头尾)",
               ControlFont::StruckThrough12px, "试听头尾"},
    ControlRow{"按钮1", Button, "", 272, 128, 96, 24, "剪辑此文件", kPlain, "剪辑此文件"},
    ControlRow{"按钮7", Button, "", 8, 160, 360, 40, "！！！剪辑此文件夹下的所有文件！！！", kPlain,
               "剪辑整个文件夹"},
};

inline WindowLayout windowLayout(int timerPeriodMs = 1000) {
  return {"Velkaro", 380, 235, timerPeriodMs, kControlTable};
}

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes down every window event in order. At will-be-destroyed it also reads a control
// through the port, which only works while the controls still exist.
class RecordingEvents : public WindowEvents {
 public:
  std::vector<std::string> log;
  Controls* controls = nullptr;
  std::string textAtEnd;
  std::function<void(std::string_view)> onFocusLost;

  void clicked(std::string_view control) override {
    log.push_back("clicked " + std::string(control));
  }
  void focusLost(std::string_view control) override {
    log.push_back("focusLost " + std::string(control));
    if (onFocusLost) onFocusLost(control);
  }
  void timerTick() override { log.push_back("tick"); }
  void willBeDestroyed() override {
    log.push_back("willBeDestroyed");
    if (controls) textAtEnd = controls->text("按钮7");
  }

  int count(std::string_view entry) const {
    int n = 0;
    for (const std::string& e : log) n += e == entry ? 1 : 0;
    return n;
  }
};

// Takes a modal window down, whatever buttons it has.
inline void dismiss(QWidget* modal) {
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

// Fails the running test and takes down any modal window that stays up for 10 s, so that a
// modal window no test expected cannot hang the tests.
inline void installModalWatchdog() {
  struct Watch {
    QPointer<QWidget> modal;
    QDeadlineTimer deadline;
  };
  auto* watchdog = new QTimer(qApp);
  auto watch = std::make_shared<Watch>();
  QObject::connect(watchdog, &QTimer::timeout, watchdog, [watch] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != watch->modal) {
      watch->modal = modal;
      watch->deadline = QDeadlineTimer(10000);
    } else if (modal && watch->deadline.hasExpired()) {
      ADD_FAILURE() << "a modal window was left up: " << modal->metaObject()->className();
      watch->modal = nullptr;
      dismiss(modal);
    }
  });
  watchdog->start(250);
}

// Acts on the next modal window of type T that comes up (other than `besides`), looking every
// 20 ms. Where none comes within 5 s the test fails and whatever modal window is up is closed,
// so that no test can hang in a modal loop.
template <class T>
void whenModal(std::function<void(T*)> act, QWidget* besides = nullptr) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  const QDeadlineTimer deadline(5000);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, act, besides] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* wanted = qobject_cast<T*>(modal); wanted && wanted != besides) {
      poll->stop();
      poll->deleteLater();
      act(wanted);
    } else if (deadline.hasExpired()) {
      poll->stop();
      poll->deleteLater();
      ADD_FAILURE() << "the expected modal window did not come up";
      if (modal) dismiss(modal);
    }
  });
  poll->start();
}

}  // namespace velkaro::test
