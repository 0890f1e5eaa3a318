// velkaro-trim.exe: wires the Win32 file system, and the song meter over it, to the command line.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "core/song_meter.h"
#include "platform/utf8.h"
#include "platform/win32/win32_arithmetic.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_text.h"

namespace velkaro {
namespace {

// Standard output or error. A console is given UTF-16 through WriteConsoleW, so names show in
// any script whatever the console's code page; a file or pipe gets the UTF-8 bytes as they are,
// as on Linux. A failed write sets the stream's badbit, so lost output shows in the exit code.
class StandardBuffer final : public std::streambuf {
 public:
  explicit StandardBuffer(DWORD which) : m_handle(GetStdHandle(which)) {
    DWORD mode = 0;
    m_console = m_handle && m_handle != INVALID_HANDLE_VALUE && GetConsoleMode(m_handle, &mode);
    setp(m_bytes, m_bytes + sizeof(m_bytes));
  }
  StandardBuffer(const StandardBuffer&) = delete;
  StandardBuffer& operator=(const StandardBuffer&) = delete;
  ~StandardBuffer() override { writeOut(true); }

  HANDLE handle() const { return m_handle; }
  bool isConsole() const { return m_console; }

 protected:
  int_type overflow(int_type c) override {
    if (!writeOut(false)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return writeOut(false) ? 0 : -1; }

 private:
  // Writes what is buffered. A console keeps a character split by the buffer's end until its
  // last byte comes, unless this is the end of the program.
  bool writeOut(bool last) {
    m_pending.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(m_bytes, m_bytes + sizeof(m_bytes));
    if (m_pending.empty()) return true;
    std::string_view ready = m_pending;
    if (m_console && !last) ready.remove_suffix(utf8::unfinishedTail(ready));
    const bool written = m_console ? writeConsole(ready) : writeFile(ready);
    m_pending.erase(0, ready.size());
    return written;
  }

  bool writeConsole(std::string_view utf8) const {
    std::wstring wide = toWide(utf8);
    for (std::wstring_view left = wide; !left.empty();) {
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min<std::size_t>(left.size(), 1 << 14));
      if (!WriteConsoleW(m_handle, left.data(), count, &written, nullptr) || written == 0) {
        return false;
      }
      left.remove_prefix(written);
    }
    return true;
  }

  bool writeFile(std::string_view bytes) const {
    if (!m_handle || m_handle == INVALID_HANDLE_VALUE) return false;
    while (!bytes.empty()) {
      DWORD written = 0;
      const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
      if (!WriteFile(m_handle, bytes.data(), count, &written, nullptr) || written == 0) {
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  HANDLE m_handle;
  bool m_console = false;
  char m_bytes[4096];
  std::string m_pending;
};

// The progress line is redrawn with "\r" and erased with ESC [ K. Consoles since Windows 10
// read the escape when asked to; where one cannot, no progress line is drawn rather than one
// littered with escapes.
bool drawsProgress(const StandardBuffer& err) {
  if (!err.isConsole()) return false;
  DWORD mode = 0;
  if (!GetConsoleMode(err.handle(), &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(err.handle(), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::size_t consoleColumns(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return 80;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  // A console wraps as soon as its last column is written, which would push the line that is
  // meant to be redrawn in place up by one; that column is left free.
  return width > 1 ? static_cast<std::size_t>(width - 1) : 80;
}

int runTrim(int argc, wchar_t** argv) {
  setArithmeticState();
  // A drive without its disk, or a network share gone, is an error to report, not a dialog for
  // nobody to answer.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(toUtf8(argv[i]));

  int code = 0;
  {
    StandardBuffer outBuffer(STD_OUTPUT_HANDLE);
    StandardBuffer errBuffer(STD_ERROR_HANDLE);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    Win32FileSystem files;
    Mp3SongMeter meter(files);
    const bool progress = drawsProgress(errBuffer);
    const auto started = std::chrono::steady_clock::now();
    const CommandLinePorts ports{
        meter,
        files,
        out,
        err,
        progress,
        progress ? consoleColumns(errBuffer.handle()) : std::size_t{80},
        [started] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        },
        gbkToUtf8,
    };
    code = runCommandLine(args, ports);
    out.flush();
    err.flush();
    // Output that could not be written (a full disk, a closed pipe) is a failure too.
    if (code == 0 && !out) code = kExitNotAllWritten;
  }
  return code;
}

}  // namespace
}  // namespace velkaro

int wmain(int argc, wchar_t** argv) { return velkaro::runTrim(argc, argv); }
