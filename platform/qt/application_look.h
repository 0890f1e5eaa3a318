#pragma once

#include <QIcon>

class QApplication;

namespace velkaro {

// Sets the application font: a face that has the Chinese captions' glyphs, 12 pixels high, so
// that the fixed pixel layout of the window fits its captions.
void applyApplicationFont(QApplication& app);

// Qt's own texts (the dialogs' buttons and captions) in Chinese, and the default locale Chinese
// (China) for the dates, sizes and file types Qt's dialogs show, whatever the user's locale: the
// window speaks Chinese under any locale, so its dialogs do too. The translations are installed
// once per application; the locale must be set before the first dialog is made.
void applyChineseToolkit(QApplication& app);

// The program's own icon, for the window, the message boxes and the dialogs.
QIcon programIcon();

}  // namespace velkaro
