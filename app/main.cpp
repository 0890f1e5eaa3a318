#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/velkaro_app.h"

int main(int argc, char** argv) {
  // --help and --version are answered before the toolkit starts: they need no display.
  const std::optional<std::string> answer =
      velkaro::answerWithoutWindow(std::vector<std::string>(argv + 1, argv + argc));
  if (answer) {
    const bool written = std::fwrite(answer->data(), 1, answer->size(), stdout) == answer->size();
    // Output that could not be written (a full disk, a closed pipe) is a failure, as it is for
    // velkaro-trim.
    return std::fflush(stdout) == 0 && written ? 0 : 1;
  }
  QApplication app(argc, argv);
  return velkaro::runVelkaro(app, QApplication::arguments().mid(1));
}
