#pragma once

#include <QIcon>

class QApplication;

namespace velkaro {

// Sets the application font: a face that has the Chinese captions' glyphs, 12 pixels high, so
// that the fixed pixel layout of the window fits its captions.
void applyApplicationFont(QApplication& app);

// The program's own icon, for the window, the message boxes and the dialogs.
QIcon programIcon();

}  // namespace velkaro
