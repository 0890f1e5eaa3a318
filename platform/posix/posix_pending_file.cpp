#include "platform/posix/posix_pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string_view>
#include <utility>

#include "platform/sweep_throttle.h"

namespace velkaro {
namespace {

std::function<void(std::string_view)>& callTrace() {
  static std::function<void(std::string_view)> trace;
  return trace;
}

void traceCall(std::string_view call) {
  if (callTrace()) callTrace()(call);
}

constexpr int kTempNameAttempts = 100;

std::string randomSuffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t kBase = sizeof(kAlphabet) - 1;
  // Seeded once: asking the system for fresh randomness cost more per song of a batch than
  // all the rest of naming it.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  std::uint64_t value = generator();
  std::string suffix;
  for (int i = 0; i < 12; ++i) {
    suffix += kAlphabet[value % kBase];
    value /= kBase;
  }
  return suffix;
}

constexpr std::string_view kTempPrefix = ".velkaro-";
constexpr std::string_view kTempSuffix = ".tmp";

// This machine's name as it may stand in a file name: letters, digits and '-' only.
const std::string& hostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::string clean;
    for (const char* p = name; *p != '\0'; ++p) {
      const bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                         (*p >= '0' && *p <= '9') || *p == '-';
      clean += plain ? *p : '-';
    }
    return clean.empty() ? std::string("host") : clean;
  }();
  return tag;
}

// Hidden and in the target's own folder, so the final rename stays on one file system. The
// name says which process on which machine made it: a later save can tell the leftovers of a
// process that died from a file another one is still writing.
std::string tempName(const std::string& folder) {
  return folder + std::string(kTempPrefix) + hostTag() + "." + std::to_string(::getpid()) + "." +
         randomSuffix() + std::string(kTempSuffix);
}

// The process a temporary name of this machine was made by; 0 for any other name.
pid_t makerOf(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  const std::string host = hostTag() + ".";
  if (!name.starts_with(host)) return 0;
  name.remove_prefix(host.size());
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10) return 0;
  long pid = 0;
  for (const char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

void traceFileCall(std::string_view call) { traceCall(call); }

bool syncFileSystemOf(int fd) {
  traceCall("syncfs");
  return ::syncfs(fd) == 0;
}

void setFileCallTrace(std::function<void(std::string_view)> trace) {
  callTrace() = std::move(trace);
}

void sweepBeforeSaving(const std::string& folder) {
  if (sweepDue(folder)) removeDeadLeftovers(folder);
}

void removeDeadLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t maker = makerOf(entry->d_name);
    // A process that is gone: kill() finds no such process. One that lives (or a process that
    // now has its number) keeps its file.
    if (maker != 0 && ::kill(maker, 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

PendingFile::PendingFile(const std::string& folder, TempKind kind)
    : m_folder(folder), m_kind(kind) {
  // An unnamed file gets its name by a link through /proc, which must be there to give one.
  if (m_kind == TempKind::Unnamed && ::access("/proc/self/fd", X_OK) != 0) {
    m_kind = TempKind::Named;
  }
  if (m_kind == TempKind::Unnamed) {
    // 0666 lets the umask and the folder's default ACL decide a new file's mode.
    m_fd.reset(::open(m_folder.empty() ? "." : m_folder.c_str(),
                      O_WRONLY | O_TMPFILE | O_CLOEXEC | O_NOCTTY, 0666));
    if (m_fd) {
      return;
    }
    // A file system without unnamed files (or a kernel before them) says so with one of these;
    // a named file works there too, it just outlives a save that is killed part-way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return;
    }
    m_kind = TempKind::Named;
  }
  for (int attempt = 0; attempt < kTempNameAttempts && !m_fd; ++attempt) {
    const std::string path = tempName(m_folder);
    m_fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (m_fd) {
      m_path = path;
    } else if (errno != EEXIST) {
      return;
    }
  }
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  m_fd.reset();
  if (!m_path.empty()) {
    ::unlink(m_path.c_str());
    m_path.clear();
  }
}

bool PendingFile::giveName() {
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string path = tempName(m_folder);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      m_path = path;
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

bool PendingFile::publish(const std::string& target, bool durable) {
  // A file that replaces another must be on the disk before the rename: after a crash or a power
  // loss the folder could otherwise name a file whose bytes never got there, and neither the old
  // song nor the new one would be left. A new file needs no such care.
  const auto sync = [&] {
    if (!durable) return true;
    traceCall("fsync");
    return ::fsync(m_fd.get()) == 0;
  };
  const auto rename = [&] {
    traceCall("rename");
    return ::rename(m_path.c_str(), target.c_str()) == 0;
  };
  // A full disk or an I/O error on a network file system may show only when the file closes.
  if (!m_fd || (m_path.empty() && !giveName()) || !sync() || ::close(m_fd.release()) != 0 ||
      !rename()) {
    const int error = errno;
    discard();
    errno = error;
    return false;
  }
  m_path.clear();
  return true;
}

}  // namespace velkaro
