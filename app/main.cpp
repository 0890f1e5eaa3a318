#include <QApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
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
  // The toolkit takes its own options ("-style", "-reverse", ...) out of what it is given, so it
  // is given none of what follows "--": those are names, whatever they start with.
  int toolkitArgc = argc;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") {
      toolkitArgc = i;
      break;
    }
  }
  QApplication app(toolkitArgc, argv);
  QStringList arguments = QApplication::arguments().mid(1);
  for (int i = toolkitArgc; i < argc; ++i) arguments.push_back(QFile::decodeName(argv[i]));
  return velkaro::runVelkaro(app, arguments);
}
