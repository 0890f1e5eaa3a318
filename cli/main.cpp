// velkaro-trim: wires the real file system and song meter to the command line.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/song_meter.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/posix_text.h"

int main(int argc, char** argv) {
  // A write past the file size limit must fail like any other write, not end the process
  // with a half-made file.
  velkaro::ignoreFileSizeSignal();
  // A reader that stops early (`| head`) must not end the run half-way: the songs are still
  // trimmed, and the lost output makes the exit code 1.
  ::signal(SIGPIPE, SIG_IGN);

  velkaro::PosixFileSystem files;
  velkaro::Mp3SongMeter meter(files);

  winsize size{};
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const bool sized = terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
  const auto started = std::chrono::steady_clock::now();

  velkaro::CommandLinePorts ports{
      meter,
      files,
      std::cout,
      std::cerr,
      terminal,
      sized ? size.ws_col : std::size_t{80},
      [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      },
      velkaro::gbkToUtf8,
  };
  const int code = velkaro::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), ports);
  std::cout.flush();
  // Output that could not be written (a full disk, a closed pipe) is a failure too.
  return code == 0 && !std::cout ? 1 : code;
}
