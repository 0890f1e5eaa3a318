#include "app/velkaro_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cfenv>

#include "platform/media/gst_media_player.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process.h"
#include "platform/qt/application_look.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_box.h"
#include "ui/program.h"
#include "ui/main_window_layout.h"

namespace velkaro {

int runVelkaro(QApplication& app) {
  // The trim arithmetic assumes round-to-nearest; long double already carries the 64-bit
  // significand it is defined in, and x86-64 masks every floating-point exception by default.
  std::fesetround(FE_TONEAREST);
  applyApplicationFont(app);
  QApplication::setWindowIcon(programIcon());
  QGuiApplication::setDesktopFileName("velkaro");
  // Every text of the program is Chinese, so the toolkit's own buttons and dialogs are too.
  QTranslator toolkitTexts;
  if (toolkitTexts.load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&toolkitTexts);
  }

  PosixProcess process;
  PosixFileSystem files;
  GstMediaPlayer player;
  QtMessageBox messages;
  QtFileDialog dialog(songDialogSettings());
  Program program({player, files, dialog, messages, process});
  {
    QtMainWindow window(mainWindowLayout(), program);
    program.attach(window);
    window.show();
    QApplication::exec();
  }
  process.runCleanup();
  return 0;
}

}  // namespace velkaro
