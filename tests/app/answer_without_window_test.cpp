// `velkaro --help` and `velkaro --version` are answered before the toolkit starts, so they work
// where there is no display at all; every other argument still goes to the window.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "app/velkaro_app.h"
#include "core/texts.h"

namespace velkaro {
namespace {

const std::string kVersion = "velkaro " VELKARO_VERSION "\n";
const QString kSong = QStringLiteral(VELKARO_FIXTURE_DIR "/cbr_info.mp3");

struct Finished {
  bool normalExit = false;
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the real program with no display of any kind: no X, no Wayland, no platform named. Where
// `out` names a file, standard output goes there.
Finished runWithoutDisplay(const QStringList& arguments, const QString& out = {}) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(name);
  }
  process.setProcessEnvironment(environment);
  if (!out.isEmpty()) process.setStandardOutputFile(out);
  process.start(QStringLiteral(VELKARO_PROGRAM), arguments);
  // No time limit of its own: a program that waited for a window would be a failure, and
  // CTest's timeout ends it.
  process.waitForFinished(-1);
  return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(AnswerWithoutWindow, HelpAndVersionWorkWithoutADisplay) {
  struct Case {
    const char* name;
    QStringList arguments;
    std::string out;
  };
  const std::string help(text::kWindowHelp);
  for (const Case& c : {
           Case{"version", {"--version"}, kVersion},
           Case{"help", {"--help"}, help},
           Case{"short help", {"-h"}, help},
           Case{"help after a song", {kSong, "--help"}, help},
           Case{"help after the toolkit's own options", {"-platform", "xcb", "--help"}, help},
           Case{"both: the version, as velkaro-trim does", {"--help", "--version"}, kVersion},
       }) {
    SCOPED_TRACE(c.name);
    const Finished run = runWithoutDisplay(c.arguments);
    EXPECT_TRUE(run.normalExit) << run.err;
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, c.out);
    // Nothing from the toolkit, which never started.
    EXPECT_EQ(run.err, "");
  }
}

TEST(AnswerWithoutWindow, HelpSaysHowToStartTheWindowInBothLanguages) {
  const std::string help(text::kWindowHelp);
  for (const char* part : {"Usage: velkaro [歌曲.mp3]", "--help", "--version", "显示本帮助",
                           "show this help", "选择歌曲", "velkaro-trim"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
}

TEST(AnswerWithoutWindow, OutputThatCannotBeWrittenIsAFailure) {
  const Finished run = runWithoutDisplay({"--help"}, QStringLiteral("/dev/full"));
  EXPECT_TRUE(run.normalExit) << run.err;
  EXPECT_EQ(run.code, 1);
}

TEST(AnswerWithoutWindow, OtherArgumentsGoToTheWindow) {
  const std::vector<std::vector<std::string>> windowArguments = {
      {},
      {kSong.toStdString()},
      {"--unknown"},
      {"-platform", "offscreen"},
      // After "--" an argument is a name, even "--help".
      {"--", "--help"},
      {"--", "--version"},
      // Near misses are not the options.
      {"--helpme"},
      {"-help"},
      {"--Help"},
      {"--version=1"},
      {"-hv"},
  };
  for (const std::vector<std::string>& arguments : windowArguments) {
    std::string shown;
    for (const std::string& argument : arguments) shown += "[" + argument + "]";
    EXPECT_EQ(answerWithoutWindow(arguments), std::nullopt) << shown;
  }
  EXPECT_EQ(answerWithoutWindow({"--help", "--", "--version"}), std::string(text::kWindowHelp));
}

}  // namespace
}  // namespace velkaro
