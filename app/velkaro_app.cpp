#include "app/velkaro_app.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <cfenv>

#include "core/song_meter.h"
#include "core/texts.h"
#include "platform/gstreamer/gst_media_player.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process.h"
#include "platform/qt/application_look.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_settings.h"
#include "platform/qt/qt_text.h"
#include "window/main_window_layout.h"
#include "window/program.h"

#ifndef VELKARO_APP_ID
#error "VELKARO_APP_ID must be defined by the build"
#endif
#ifndef VELKARO_VERSION
#error "VELKARO_VERSION must be defined by the build"
#endif

namespace velkaro {

namespace {

// The song named on the command line ("Open with Velkaro"), as the full path the open dialog
// would have returned; empty when there is none or it names no existing file.
QString songFromArguments(const QStringList& arguments) {
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    // Options are not songs, up to "--": after it a name may start with "-" too.
    if (!optionsEnded && argument == QStringLiteral("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && argument.startsWith(u'-')) continue;
    const QFileInfo song(argument);
    return song.isFile() ? song.absoluteFilePath() : QString();
  }
  return {};
}

}  // namespace

std::optional<std::string> answerWithoutWindow(const std::vector<std::string>& arguments) {
  bool help = false;
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--version") return std::string("velkaro " VELKARO_VERSION "\n");
    help = help || argument == "--help" || argument == "-h";
  }
  if (help) return std::string(text::kWindowHelp);
  return std::nullopt;
}

int runVelkaro(QApplication& app, const QStringList& arguments) {
  // The trim arithmetic assumes round-to-nearest; long double already carries the 64-bit
  // significand it is defined in, and x86-64 masks every floating-point exception by default.
  std::fesetround(FE_TONEAREST);
  // A save that reaches the file-size limit must fail as a save, not end the program.
  ignoreFileSizeSignal();
  applyApplicationFont(app);
  QApplication::setWindowIcon(programIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral(VELKARO_APP_ID));
  // Every text of the program is Chinese, so the toolkit's own buttons and dialogs are too.
  applyChineseToolkit(app);

  PosixProcess process;
  PosixFileSystem files;
  Mp3SongMeter meter(files);
  GstMediaPlayer player;
  QtMessageBox messages;
  QtFileDialog dialog(songDialogSettings());
  // The menu's options, kept in the user's configuration folder.
  QtSettings settings;
  Program program({player, meter, files, dialog, messages, process, &settings});
  {
    QtMainWindow window(mainWindowLayout(), program);
    program.attach(window, &window.menu());
    messages.setOwner(&window);
    window.show();
    const QString song = songFromArguments(arguments);
    if (!song.isEmpty()) program.loadSong(QFile::encodeName(song).toStdString());
    QApplication::exec();
  }
  return 0;
}

}  // namespace velkaro
