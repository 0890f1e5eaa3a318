// Start to first visible window: the program's own start against a bare Qt window of the same
// size that shows one Chinese label in the same CJK font at 12 px (loading that face is most of
// what any Chinese window pays). Whole-process benchmark: each round starts both afresh, in
// alternation, and takes the time from just before the start to the first paint of the window.
// The program's start is this binary, linked as the program is; the bare window is
// startup_bare_window, linked with Qt alone. Prints medians and their ratio; asserts nothing.
//
//   startup_bench [rounds=15]
//
// Runs on the platform Qt picks: under X when DISPLAY is set (xvfb-run works), else offscreen.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#ifndef VELKARO_BARE_WINDOW
#include "app/velkaro_app.h"
#endif
#include "platform/qt/application_look.h"

extern char** environ;

namespace {

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Prints the time of the first paint of a visible window and ends the process there, without
// tearing anything down: the figure is the start, not the end.
class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(object);
      if (widget != nullptr && widget->isWindow() && widget->isVisible()) {
        std::printf("%lld\n", nowNs());
        std::fflush(stdout);
        std::_Exit(0);
      }
    }
    return false;
  }
};

int runChild(int argc, char** argv) {
  QApplication app(argc, argv);
  FirstPaint probe;
  app.installEventFilter(&probe);
#ifdef VELKARO_BARE_WINDOW
  velkaro::applyApplicationFont(app);
  QWidget window;
  window.setFixedSize(380, 235);
  QLabel label(QString::fromUtf8("歌曲总时间:0秒"), &window);
  label.move(16, 96);
  window.show();
  return QApplication::exec();
#else
  return velkaro::runVelkaro(app, {});
#endif
}

#ifndef VELKARO_BARE_WINDOW
// Milliseconds from just before the child starts to its first paint.
double timeChild(const std::string& program, const char* mode) {
  const char* self = program.c_str();
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* args[] = {const_cast<char*>(self), const_cast<char*>("child"), nullptr};
  const long long start = nowNs();
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char text[64] = {};
  const ssize_t got = read(out[0], text, sizeof text - 1);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got <= 0) {
    std::fprintf(stderr, "%s did not show a window\n", mode);
    std::exit(1);
  }
  return static_cast<double>(std::atoll(text) - start) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "child") {
    // The program must not see the mode as a song to open.
    int childArgc = 1;
    return runChild(childArgc, argv);
  }
#ifndef VELKARO_BARE_WINDOW
  if (std::getenv("DISPLAY") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string self = argv[0];
  const std::string bareWindow = self.substr(0, self.rfind('/') + 1) + "startup_bare_window";
  // One unmeasured start each warms the file cache, as every start after a user's first does.
  timeChild(self, "velkaro");
  timeChild(bareWindow, "bare");
  std::vector<double> program, bare;
  for (int r = 0; r < rounds; ++r) {
    program.push_back(timeChild(self, "velkaro"));
    bare.push_back(timeChild(bareWindow, "bare"));
  }
  const double p = median(program), b = median(bare);
  std::printf("start to first window, median of %d: Velkaro %.1f ms, bare Qt window with a Chinese "
              "label %.1f ms; ratio %.2f\n",
              rounds, p, b, p / b);
#endif
  return 0;
}
