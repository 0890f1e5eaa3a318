#pragma once

// The files a save writes its output into before they take their targets' places, and the sweep
// of what saves killed part-way left behind. Only the adapter and its tests use them: the tests
// make each kind of temporary file directly, since which one a save gets depends on the file
// system it runs on.

#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace velkaro {

// Removes the named temporary files that processes of this machine which are gone left in
// `folder`: a save killed part-way, where the file system has no unnamed files or while a file
// that replaces another was being synced under its temporary name.
void removeDeadLeftovers(const std::string& folder);
// The same for a save into `folder`, at most once a second for each folder: a folder batch saves
// many files into one.
void sweepBeforeSaving(const std::string& folder);

// Makes everything written to the file system that holds `fd` reach the disk; false, with errno
// saying why, where it cannot.
bool syncFileSystemOf(int fd);

// Tells the tests' call trace of `call`, where one is set.
void traceFileCall(std::string_view call);

// Tells the calls that make a save last ("staged" when an output is written in full, "fsync",
// "syncfs", "rename") as they are made; for tests. Not to be set while saves run on other
// threads (a folder batch).
void setFileCallTrace(std::function<void(std::string_view)> trace);

enum class TempKind {
  Unnamed,  // O_TMPFILE: has no name until it is published, so nothing outlives a killed save
  Named,    // a hidden name in the folder from the start
};

// A new file that takes the place of its target only once it is complete. Destroying it before
// publish() leaves no trace of it.
class PendingFile {
 public:
  // Opens an empty file in `folder` (empty for the current one, else ending in '/'). An Unnamed
  // file falls back to a Named one where the file system cannot make unnamed files; `kind()`
  // tells which it got.
  PendingFile(const std::string& folder, TempKind kind);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  bool isOpen() const { return static_cast<bool>(m_fd); }
  int fd() const { return m_fd.get(); }
  TempKind kind() const { return m_kind; }
  // Closes the file and renames it over `target`, which must lie in the same folder; `durable`
  // first makes its bytes reach the disk. On false the target is as it was, the file is gone
  // and errno says why.
  bool publish(const std::string& target, bool durable = false);

 private:
  bool giveName();
  void discard();

  std::string m_folder;
  UniqueFd m_fd;
  TempKind m_kind;
  std::string m_path;  // the file's name once it has one, until it is published
};

}  // namespace velkaro
