#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace velkaro {

// Builds the real adapters, shows the window and runs the event loop until the window has gone.
// A song path among the program's arguments (those after the program's own name) is loaded at
// start as if it had been chosen in the open dialog. Returns the process's exit code, which is 0
// on every way out the program controls.
int runVelkaro(QApplication& app, const QStringList& arguments);

// What the program prints for "--help" (or "-h") and "--version" among its arguments, before the
// toolkit starts, so that both work without a display; nothing for any other arguments, which go
// to the window as before. After "--" every argument is a name. Where both are given the version
// is printed, as velkaro-trim does.
std::optional<std::string> answerWithoutWindow(const std::vector<std::string>& arguments);

}  // namespace velkaro
