#pragma once

#include <QStringList>

class QApplication;

namespace velkaro {

// Builds the real adapters, shows the window and runs the event loop until the window has gone.
// A song path among the program's arguments (those after the program's own name) is loaded at
// start as if it had been chosen in the open dialog. Returns the process's exit code, which is 0
// on every way out the program controls.
int runVelkaro(QApplication& app, const QStringList& arguments);

}  // namespace velkaro
