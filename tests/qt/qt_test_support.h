#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ports/controls.h"
#include "platform/ports/window_layout.h"
#include "window/main_window_layout.h"

// Failure messages show texts, not their UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace velkaro::test {

// The program's own window, with a faster timer where a test needs one.
inline WindowLayout windowLayout(int timerPeriodMs = 1000) {
  WindowLayout layout = mainWindowLayout();
  layout.timerPeriodMs = timerPeriodMs;
  return layout;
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
  std::function<void(Control)> onFocusLost;
  std::function<void(Control)> onClicked;

  void clicked(Control control) override {
    log.push_back(entry("clicked", control));
    if (onClicked) onClicked(control);
  }
  void focusLost(Control control) override {
    log.push_back(entry("focusLost", control));
    if (onFocusLost) onFocusLost(control);
  }
  void timerTick() override { log.push_back("tick"); }
  void menuChosen(MenuItem item) override {
    log.push_back("menu " + std::to_string(static_cast<int>(item)));
  }
  void willBeDestroyed() override {
    log.push_back("willBeDestroyed");
    if (controls) textAtEnd = controls->text(Control::BatchButton);
  }

  // "clicked 按钮7" and the like.
  static std::string entry(std::string_view event, Control control) {
    return std::string(event) + ' ' + std::string(controlName(control));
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
