/*
 * Tests the POSIX file system layer against real files in temporary folders. Most tests drive
 * writePieces, which builds an output from byte ranges of a measured source plus given bytes, and
 * check the result, the refusals and what is left in the folder afterwards: target links, mode and
 * owner, permissions, size limits and a save killed part-way. Other tests cover the copyRange
 * tiers beneath it, the PendingFile temporaries and the cleanup of leftovers, folder search and
 * wildcard matching, subfolders, createDirectory, sameFile, modified times and the processor
 * count. Tests that change user or limits, or that must survive a hang or a kill, run their work
 * in a forked child and report through its exit code.
 */
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_file_copy.h"
#include "platform/posix/posix_pending_file.h"
#include "platform/posix/posix_process.h"
#include "tests/support/test_files.h"

namespace velkaro {
namespace {

// Used both as the user and the group id: a root run chowns a file to it and drops to it, so
// permission checks see an ordinary user.
constexpr uid_t kNobody = 65534;
// Size of the patterned song each fixture writes; ranges are written against it, so {kSongSize -
// 5, 5} is the last five bytes.
constexpr std::int64_t kSongSize = 10000;

// Expected output for a list of ranges: their slices joined in the given order, so {{0, 100},
// {5000, 300}} gives 400 bytes, and no ranges give the empty string.
std::string piecesOf(const std::string& content, const std::vector<ByteRange>& ranges) {
  std::string pieces;
  for (const ByteRange& range : ranges) {
    pieces += content.substr(static_cast<std::size_t>(range.offset),
                             static_cast<std::size_t>(range.count));
  }
  return pieces;
}

// stat follows links, so for a /proc fd entry this is the size of the open file itself; -1 means
// stat failed.
std::int64_t sizeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// writePieces with pieces that are ranges of the source alone.
FileError writeRanges(PosixFileSystem& fs, const std::string& source, std::int64_t size,
                      const std::vector<ByteRange>& ranges, const std::string& target) {
  // Each range becomes a piece with no given bytes.
  std::vector<OutputPiece> pieces;
  for (const ByteRange& range : ranges) pieces.push_back({range, {}});
  return fs.writePieces(source, size, pieces, target);
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // m_dir is a fresh folder for each test, so every test starts from one untouched song.
  void SetUp() override {
    m_song = patterned(kSongSize);
    writeFile(m_dir / "song.mp3", m_song);
  }

  // Ranges of the song written to `target`; true when the output was written.
  bool writeSong(const std::vector<ByteRange>& ranges, const std::string& target) {
    // The measured size is always kSongSize, matching the file on disk, so a refusal here never
    // comes from a size mismatch.
    return writeRanges(m_fs, m_dir / "song.mp3", kSongSize, ranges, target) == FileError::None;
  }

  // Every name the search gives, bounded so a search that never runs out fails instead of hangs.
  std::vector<std::string> searchAll(const std::string& pattern) {
    // findFirst must return a search object even when nothing matches or the folder is missing,
    // since the expectation below holds for every pattern.
    SearchStart start = m_fs.findFirst(pattern);
    EXPECT_NE(start.search, nullptr);
    std::vector<std::string> names;
    for (std::string name = start.name; !name.empty() && names.size() < 100;
         name = start.search->findNext()) {
      names.push_back(name);
    }
    // The guard only keeps a failed expectation above from becoming a null dereference.
    if (start.search != nullptr) {
      EXPECT_EQ(start.search->findNext(), "") << "a search that has run out stays out";
    }
    // Names are sorted because the order a search gives them in is not fixed.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_dir;
  PosixFileSystem m_fs;
  // The song's bytes as written, kept to build expected outputs and to prove the source was never
  // changed.
  std::string m_song;
};

TEST_F(PosixFileSystemTest, WritePiecesWritesThePiecesOneAfterTheOther) {
  // An empty range at the end, {kSongSize, 0}, is accepted, whereas {kSongSize, 1} is refused in
  // the test below; no pieces give an empty output file.
  const struct {
    const char* what;
    std::vector<ByteRange> ranges;
  } cases[] = {
      {"whole song", {{0, kSongSize}}},
      {"middle slice", {{2, kSongSize - 4}}},
      {"three pieces", {{0, 100}, {5000, 300}, {kSongSize - 10, 10}}},
      {"pieces against the file's order", {{kSongSize - 10, 10}, {0, 100}}},
      {"a piece up to the end, an empty one at it", {{kSongSize - 5, 5}, {kSongSize, 0}}},
      {"no pieces", {}},
      {"only empty pieces", {{0, 0}, {7, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case runs with no target and with an old target of 26 bytes; since an empty or short
    // output must not keep the old tail, the old text must vanish completely.
    for (const char* before : {static_cast<const char*>(nullptr), "an old file, longer or not"}) {
      const std::string target = m_dir / "out.mp3";
      // Removes the previous pass's output so the nullptr pass really starts without a target.
      std::filesystem::remove(target);
      if (before != nullptr) {
        writeFile(target, before);
      }
      EXPECT_TRUE(writeSong(c.ranges, target));
      EXPECT_TRUE(std::filesystem::is_regular_file(target));
      EXPECT_EQ(readFile(target), piecesOf(m_song, c.ranges));
      // The exact listing proves no temporary file was left beside the output.
      EXPECT_EQ(listFolder(m_dir.path()), (std::vector<std::string>{"out.mp3", "song.mp3"}));
    }
  }
  EXPECT_EQ(readFile(m_dir / "song.mp3"), m_song);
}

// Bytes made for the output (a header, a rewritten tag) go between ranges of the song.
TEST_F(PosixFileSystemTest, WritePiecesPutsGivenBytesBetweenRanges) {
  // A piece with an empty range contributes its given bytes; the three zero bytes check that given
  // bytes are not cut at a NUL.
  const std::vector<OutputPiece> pieces = {
      {{}, {'h', 'e', 'a', 'd'}}, {{10, 20}, {}}, {{}, {0, 0, 0}}, {{kSongSize - 5, 5}, {}}};
  ASSERT_EQ(m_fs.writePieces(m_dir / "song.mp3", kSongSize, pieces, m_dir / "out.mp3"),
            FileError::None);
  // 4 + 20 + 3 + 5 = 32 bytes in the order the pieces were listed.
  EXPECT_EQ(readFile(m_dir / "out.mp3"), "head" + m_song.substr(10, 20) + std::string(3, '\0') +
                                             m_song.substr(kSongSize - 5, 5));
}

// Source and target are the same file, so the ranges must come from the old bytes while the new
// file is built apart, and no temporary may remain.
TEST_F(PosixFileSystemTest, WritePiecesOntoTheSongItself) {
  EXPECT_TRUE(writeSong({{2, 10}, {kSongSize - 10, 8}}, m_dir / "song.mp3"));
  EXPECT_EQ(readFile(m_dir / "song.mp3"), m_song.substr(2, 10) + m_song.substr(kSongSize - 10, 8));
  EXPECT_EQ(listFolder(m_dir.path()), std::vector<std::string>{"song.mp3"});
}

TEST_F(PosixFileSystemTest, WritePiecesRefusedLeavesEverythingAsItWas) {
  writeFile(m_dir / "out.mp3", "keep me");
  writeFile(m_dir / "plain.txt", "keep me too");
  std::filesystem::create_directory(m_dir / "folder.mp3");
  writeFile(m_dir / "folder.mp3/inside.mp3", "and me");
  ASSERT_EQ(::mkfifo((m_dir / "pipe.mp3").c_str(), 0644), 0);
  std::filesystem::create_symlink("loop2.mp3", m_dir / "loop1.mp3");
  std::filesystem::create_symlink("loop1.mp3", m_dir / "loop2.mp3");
  std::filesystem::create_symlink("missing/out.mp3", m_dir / "away.mp3");
  // Snapshot of the folder's names; every refusal below must leave it exactly so.
  const std::vector<std::string> before = listFolder(m_dir.path());

  const std::string song = m_dir / "song.mp3";
  const std::string out = m_dir / "out.mp3";
  constexpr FileError Changed = FileError::SourceChanged, IsFolder = FileError::IsFolder,
                      Other = FileError::Other;
  // With offset 1, a count of the largest int64 makes offset + count overflow; the case expects a
  // refusal rather than a wrapped end.
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* what;
    std::string source;
    std::int64_t size;
    std::vector<ByteRange> ranges;
    std::string target;
    FileError error;
  } cases[] = {
      {"range beyond the end", song, kSongSize, {{kSongSize - 2, 3}}, out, Changed},
      {"range starting at the end", song, kSongSize, {{kSongSize, 1}}, out, Changed},
      {"range before the start", song, kSongSize, {{-1, 2}}, out, Changed},
      {"negative count", song, kSongSize, {{5, -1}}, out, Changed},
      {"count that overflows", song, kSongSize, {{1, kHuge}}, out, Changed},
      {"good range, then a bad one", song, kSongSize, {{0, 3}, {kSongSize, 1}}, out, Changed},
      {"song grew since it was measured", song, kSongSize - 1, {{0, kSongSize - 1}}, out, Changed},
      {"song shrank since it was measured", song, kSongSize + 1, {{0, kSongSize}}, out, Changed},
      {"missing song", m_dir / "missing.mp3", kSongSize, {{0, 1}}, out, Changed},
      {"song that is a folder", m_dir / "folder.mp3", sizeOf(m_dir / "folder.mp3"), {}, out,
       Changed},
      {"empty song path", "", 0, {}, out, Changed},
      {"target in a missing folder", song, kSongSize, {{0, 1}}, m_dir / "missing/out.mp3", Other},
      {"target through a file", song, kSongSize, {{0, 1}}, m_dir / "plain.txt/out.mp3", Other},
      {"target that is a folder", song, kSongSize, {{0, 1}}, m_dir / "folder.mp3", IsFolder},
      {"target that is a folder, with slash", song, kSongSize, {{0, 1}}, m_dir / "folder.mp3/",
       IsFolder},
      {"new target ending in a slash", song, kSongSize, {{0, 1}}, m_dir / "new/", IsFolder},
      {"target that is a FIFO", song, kSongSize, {{0, 1}}, m_dir / "pipe.mp3", Other},
      {"empty target", song, kSongSize, {{0, 1}}, "", IsFolder},
      {"target that is a loop of links", song, kSongSize, {{0, 1}}, m_dir / "loop1.mp3", Other},
      {"link into a missing folder", song, kSongSize, {{0, 1}}, m_dir / "away.mp3", Other},
  };
  // Faults on the source side, including a size that differs from the measured one in either
  // direction, a missing source and an empty path, all report SourceChanged; faults on the target
  // side report IsFolder or Other.
  for (const auto& c : cases) {
    EXPECT_EQ(writeRanges(m_fs, c.source, c.size, c.ranges, c.target), c.error) << c.what;
  }
  // Every refusal, including one that follows a good range, leaves no new or half-written file
  // behind.
  EXPECT_EQ(listFolder(m_dir.path()), before);
  EXPECT_EQ(readFile(out), "keep me");
  EXPECT_EQ(readFile(m_dir / "plain.txt"), "keep me too");
  EXPECT_EQ(listFolder(m_dir / "folder.mp3"), std::vector<std::string>{"inside.mp3"});
  EXPECT_EQ(readFile(m_dir / "folder.mp3/inside.mp3"), "and me");
  EXPECT_EQ(readFile(song), m_song);
  // Neither link was followed and replaced; both keep their text.
  EXPECT_EQ(std::filesystem::read_symlink(m_dir / "loop1.mp3"), "loop2.mp3");
  EXPECT_EQ(std::filesystem::read_symlink(m_dir / "away.mp3"), "missing/out.mp3");
}

// A FIFO has no writer here, and the case expects writePieces to refuse rather than block in the
// open, even for an empty output.
TEST_F(PosixFileSystemTest, WritePiecesFromAFifoGivesUpWithoutWaitingForAWriter) {
  const std::string pipe = m_dir / "pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // The lambda's true comes back as exit code 1.
  EXPECT_EQ(runInChild([&] {
              return writeRanges(m_fs, pipe, 0, {}, m_dir / "out.mp3") == FileError::SourceChanged;
            }),
            1);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.mp3"));
}

TEST_F(PosixFileSystemTest, WritePiecesSwapsInTheNewFileWhole) {
  const std::string target = m_dir / "out.mp3";
  writeFile(target, "the old content");
  // A reader that opened the old file before the save keeps reading it whole: the new content
  // arrives as another file under the same name, never by rewriting the old one in place.
  const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The old inode number, compared after the save.
  struct stat old {};
  ASSERT_EQ(::fstat(reader, &old), 0);

  EXPECT_TRUE(writeSong({{0, 100}}, target));

  char buffer[64] = {};
  // Reading from offset 0 of the old descriptor still gives the old text, which a
  // truncate-and-rewrite in place would have destroyed.
  const ssize_t got = ::pread(reader, buffer, sizeof buffer, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "the old content");
  struct stat now {};
  ASSERT_EQ(::stat(target.c_str(), &now), 0);
  // A different inode under the same name shows the new content came in by rename.
  EXPECT_NE(now.st_ino, old.st_ino);
  EXPECT_EQ(readFile(target), m_song.substr(0, 100));
}

TEST_F(PosixFileSystemTest, WritePiecesKeepsTheModeAndOwnerOfAReplacedFile) {
  // With umask 027 a new file made with mode 0666 gets 0666 & ~027 = 0640, while the replaced
  // file's 0604 is one the umask could never give, so keeping it shows it was copied over.
  const mode_t oldMask = ::umask(027);
  const std::string existing = m_dir / "existing.mp3";
  writeFile(existing, "old");
  ::chmod(existing.c_str(), 0604);
  // Only root can chown to another owner, so the owner is checked only in a root run.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(existing.c_str(), kNobody, kNobody), 0);
  }

  EXPECT_TRUE(writeSong({{0, 10}}, existing));
  EXPECT_TRUE(writeSong({{0, 10}}, m_dir / "fresh.mp3"));
  ::umask(oldMask);

  struct stat status {};
  ASSERT_EQ(::stat(existing.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
  }
  ASSERT_EQ(::stat((m_dir / "fresh.mp3").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "a new file's mode comes from the umask";
}

TEST_F(PosixFileSystemTest, WritePiecesThroughALinkWritesTheFileItNames) {
  std::filesystem::create_directory(m_dir / "sub");
  writeFile(m_dir / "real.mp3", "old");
  const struct {
    const char* what;
    std::string link;
    std::vector<std::string> chain;  // each link's text, the first one's at `link`
    std::string written;             // the file that must get the content
  } cases[] = {
      {"link to an existing file", m_dir / "link.mp3", {"real.mp3"}, m_dir / "real.mp3"},
      {"dangling link", m_dir / "dangling.mp3", {"made.mp3"}, m_dir / "made.mp3"},
      {"dangling absolute link",
       m_dir / "absolute.mp3",
       {m_dir / "sub/abs.mp3"},
       m_dir / "sub/abs.mp3"},
      // The second link's text counts from the folder it lies in, not from the first link's.
      {"chain of links across folders",
       m_dir / "chain.mp3",
       {"sub/hop.mp3", "end.mp3"},
       m_dir / "sub/end.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second link, when there is one, always lies in sub, so its text is read relative to sub.
    std::filesystem::create_symlink(c.chain[0], c.link);
    if (c.chain.size() > 1) {
      std::filesystem::create_symlink(c.chain[1], m_dir / "sub/hop.mp3");
    }
    std::vector<std::string> before = listFolder(m_dir.path());
    const std::vector<std::string> beforeSub = listFolder(m_dir / "sub");

    EXPECT_TRUE(writeSong({{0, 50}}, c.link));

    EXPECT_EQ(readFile(c.written), m_song.substr(0, 50));
    // symlink_status proves the written path is now a regular file, not a link that was renamed
    // over.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(c.written)));
    // The link itself kept its text, so the save went to the file it names instead of replacing
    // the link.
    EXPECT_EQ(std::filesystem::read_symlink(c.link), c.chain[0]);
    // Nothing else appeared: only the named file, where it did not exist yet.
    std::vector<std::string> after = listFolder(m_dir.path());
    std::vector<std::string> afterSub = listFolder(m_dir / "sub");
    // The written file's name is removed from both lists and from the snapshot, since dangling
    // cases create it and it may lie in either folder.
    std::erase(after, std::filesystem::path(c.written).filename().string());
    std::erase(afterSub, std::filesystem::path(c.written).filename().string());
    std::erase(before, std::filesystem::path(c.written).filename().string());
    EXPECT_EQ(after, before);
    EXPECT_EQ(afterSub, beforeSub);
  }
}

TEST_F(PosixFileSystemTest, WritePiecesHonoursPermissionsOfAnOrdinaryUser) {
  // Root passes every permission check, so the checks run in a child that is an ordinary user.
  const std::string open = m_dir / "open";
  const std::string sealed = m_dir / "sealed";
  std::filesystem::create_directory(open);
  std::filesystem::create_directory(sealed);
  writeFile(open + "/locked.mp3", "old");
  writeFile(sealed + "/free.mp3", "old");
  ::chmod((m_dir / "song.mp3").c_str(), 0644);
  ::chmod(open.c_str(), 0777);
  ::chmod((open + "/locked.mp3").c_str(), 0444);
  ::chmod((sealed + "/free.mp3").c_str(), 0666);
  ::chmod(sealed.c_str(), 0555);

  // setgroups and setgid need root, so setuid has to come last; 77 reports that the drop failed.
  const int code = runInChild([&] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return 77;
    }
    const auto refused = [&](const std::string& target) {
      return writeRanges(m_fs, m_dir / "song.mp3", kSongSize, {{{0, 10}}}, target) ==
             FileError::NoPermission;
    };
    // Each failed check sets its own bit, so the exit code tells which failed: 6 means both saves
    // into the sealed folder went through.
    int wrong = 0;
    // Renaming over it would work; the missing write permission alone must stop the save.
    wrong |= refused(open + "/locked.mp3") ? 0 : 1;
    // The file is writable but its folder is not, so no complete copy can be made first.
    wrong |= refused(sealed + "/free.mp3") ? 0 : 2;
    // A new file in a folder without write permission cannot be created at all.
    wrong |= refused(sealed + "/new.mp3") ? 0 : 4;
    // createDirectory must report the same refusal for the sealed folder.
    wrong |= m_fs.createDirectory(sealed + "/sub") == FileError::NoPermission ? 0 : 8;
    return wrong;
  });
  ::chmod(sealed.c_str(), 0755);
  if (code == 77) {
    GTEST_SKIP() << "cannot become an ordinary user here";
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(open + "/locked.mp3"), "old");
  EXPECT_EQ(readFile(sealed + "/free.mp3"), "old");
  // The listings show no temporary was left in either folder.
  EXPECT_EQ(listFolder(open), std::vector<std::string>{"locked.mp3"});
  EXPECT_EQ(listFolder(sealed), std::vector<std::string>{"free.mp3"});
}

TEST_F(PosixFileSystemTest, SaveOverTheFileSizeLimitFailsWithoutEndingTheProgram) {
  const std::string old = m_dir / "old.mp3";
  writeFile(old, "the old song");
  const int code = runInChild([&] {
    // The signal's default is to end the process; ignoring it must be what saves the program.
    ::signal(SIGXFSZ, SIG_DFL);
    // The 10000-byte song is over 4096 bytes, while a 4096-byte output fits exactly.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 77;
    }
    ignoreFileSizeSignal();
    int wrong = 0;
    // Bits 1 and 2 mark an oversized save that was wrongly reported as written; bit 4 marks a
    // small save that failed.
    wrong |= writeSong({{0, kSongSize}}, old) ? 1 : 0;
    wrong |= writeSong({{0, kSongSize}}, m_dir / "new.mp3") ? 2 : 0;
    // Below the limit a save still works.
    wrong |= writeSong({{0, 4096}}, m_dir / "small.mp3") ? 0 : 4;
    return wrong;
  });
  if (code == 77) {
    GTEST_SKIP() << "cannot set a file size limit here";
  }
  EXPECT_EQ(code, 0) << "-1: the child was ended by a signal";
  // The failed replacement left the old file whole.
  EXPECT_EQ(readFile(old), "the old song");
  EXPECT_EQ(readFile(m_dir / "small.mp3"), m_song.substr(0, 4096));
  // new.mp3 never appeared and no temporary remains.
  EXPECT_EQ(listFolder(m_dir.path()),
            (std::vector<std::string>{"old.mp3", "small.mp3", "song.mp3"}));
}

// Whether a process holds a file open in `folder` that is still shorter than `size`. /proc shows
// a file without a name as "#inode (deleted)" in the folder it was made in.
bool holdsUnfinishedFile(pid_t pid, const std::string& folder, std::int64_t size) {
  // Each entry in /proc/PID/fd is a link to what that descriptor holds.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : listFolder(fds)) {
    std::error_code error;
    const std::filesystem::path held = std::filesystem::read_symlink(fds + "/" + fd, error);
    // A descriptor closed between the listing and read_symlink gives an error and is skipped.
    if (!error && held.string().starts_with(folder + "/") && sizeOf(fds + "/" + fd) < size) {
      return true;
    }
  }
  return false;
}

TEST_F(PosixFileSystemTest, SaveKilledPartWayLeavesNothing) {
  const std::string folder = m_dir / "out";
  std::filesystem::create_directory(folder);
  // PendingFile may give another kind than the one asked for; only a real unnamed file can vanish
  // with the process.
  if (PendingFile(folder + "/", TempKind::Unnamed).kind() != TempKind::Unnamed) {
    GTEST_SKIP() << "this file system has no unnamed files; a killed save leaves its temporary";
  }
  // Long enough to copy that the save can be caught in the middle.
  constexpr std::int64_t kLongSize = std::int64_t{1} << 30;
  const std::string source = m_dir / "long.mp3";
  const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // ftruncate makes a sparse 1 GiB file without writing its bytes.
  const bool sized = ::ftruncate(fd, kLongSize) == 0;
  ::close(fd);
  if (!sized) {
    GTEST_SKIP() << "this file system cannot hold a sparse file of 1 GiB";
  }

  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(60);
    const FileError copied =
        writeRanges(m_fs, source, kLongSize, {{{0, kLongSize}}}, folder + "/cut.mp3");
    ::_exit(copied == FileError::None ? 0 : 1);
  }
  // Stopped while it still holds an unfinished file, the save is certainly part-way when killed.
  bool caught = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls until the deadline, or until the child has exited, which WNOHANG reports as its pid.
  while (std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (holdsUnfinishedFile(pid, folder, kLongSize)) {
      ::kill(pid, SIGSTOP);
      ::waitpid(pid, &status, WUNTRACED);
      caught = WIFSTOPPED(status) && holdsUnfinishedFile(pid, folder, kLongSize);
      break;
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (!caught) {
    GTEST_SKIP() << "the copy ended before it could be stopped part-way";
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The killed save's file had no name, so the folder is empty.
  EXPECT_EQ(listFolder(folder), std::vector<std::string>{});
}

TEST(CopyRangeTest, EveryTierCopiesTheSameBytes) {
  TempDir dir;
  // Over two buffers and an odd remainder, so the buffer tier goes round more than once.
  const std::string content = patterned(2 * kCopyBufferSize + 12345);
  writeFile(dir / "song.mp3", content);
  // The second range starts before the first one ends, so each tier must read at the range's
  // offset, not where the last read stopped.
  const ByteRange first{7, static_cast<std::int64_t>(2 * kCopyBufferSize + 1000)};
  const ByteRange second{3, 4};
  for (const CopyTier tier :
       {CopyTier::KernelCopy, CopyTier::Pipe, CopyTier::SendFile, CopyTier::ReadWrite}) {
    // The trace shows the tier's number, since the enum has no text.
    SCOPED_TRACE(static_cast<int>(tier));
    const UniqueFd from(::open((dir / "song.mp3").c_str(), O_RDONLY | O_CLOEXEC));
    // O_TRUNC gives each tier an empty output to start from.
    const UniqueFd to(::open((dir / "out.mp3").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(from && to);
    // Four bytes are written first, so each copy must start at the descriptor's position, here 4,
    // rather than at 0.
    ASSERT_EQ(::write(to.get(), "head", 4), 4);
    // Each piece lands where the last one ended.
    EXPECT_TRUE(copyRange(from.get(), to.get(), first, tier));
    EXPECT_TRUE(copyRange(from.get(), to.get(), second, tier));
    EXPECT_EQ(readFile(dir / "out.mp3"), "head" + piecesOf(content, {first, second}));
  }
}

TEST(CopyRangeTest, ATargetThatTakesNoSpliceStillGetsEveryByteInOrder) {
  // A file opened for appending refuses splice (and sendfile) once the first pipe's worth has
  // been taken out of the source: those bytes reach the file by plain writes, the rest by the
  // next tiers.
  TempDir dir;
  // 3 MiB + 777 bytes, more than one pipe's worth.
  const std::string content = patterned(3 * (std::size_t{1} << 20) + 777);
  writeFile(dir / "song.mp3", content);
  const UniqueFd from(::open((dir / "song.mp3").c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd to(
      ::open((dir / "out.mp3").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644));
  ASSERT_TRUE(from && to);
  ASSERT_EQ(::write(to.get(), "head", 4), 4);
  // From byte 5 to the end of the file.
  const ByteRange range{5, static_cast<std::int64_t>(content.size()) - 5};
  // No tier is given, so copyRange picks and falls back by itself.
  EXPECT_TRUE(copyRange(from.get(), to.get(), range));
  EXPECT_EQ(readFile(dir / "out.mp3"), "head" + piecesOf(content, {range}));
}

TEST(CopyRangeTest, EveryTierFailsWhenTheSourceEndsEarlyOrTheTargetIsFull) {
  TempDir dir;
  writeFile(dir / "song.mp3", patterned(1000));
  for (const CopyTier tier :
       {CopyTier::KernelCopy, CopyTier::Pipe, CopyTier::SendFile, CopyTier::ReadWrite}) {
    SCOPED_TRACE(static_cast<int>(tier));
    const UniqueFd from(::open((dir / "song.mp3").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd to(::open((dir / "out.mp3").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(from && to);
    // {990, 11} needs byte 1000 of a 1000-byte file, one past its end.
    EXPECT_FALSE(copyRange(from.get(), to.get(), {990, 11}, tier)) << "source ends early";
    // An offset equal to the size with a nonzero count has nothing to read.
    EXPECT_FALSE(copyRange(from.get(), to.get(), {1000, 1}, tier)) << "source already ended";
    // A device the kernel copy refuses, then every write fails as on a full disk.
    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    // /dev/full may be missing; then only the source checks run.
    if (full) {
      EXPECT_FALSE(copyRange(from.get(), full.get(), {0, 1000}, tier)) << "target full";
    }
  }
}

TEST(CopyRangeTest, WritePiecesBetweenFileSystems) {
  // The kernel copy refuses files on two different file systems; the save still succeeds.
  TempDir dir;
  struct stat shm {};
  struct stat here {};
  // The test needs /dev/shm to be writable and on another device than the temporary folder.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to copy from";
  }
  // The pid in the name keeps concurrent runs from sharing the file.
  const std::string source = "/dev/shm/velkaro-posix-" + std::to_string(::getpid()) + ".mp3";
  const std::string content = patterned(3 * kCopyBufferSize);
  writeFile(source, content);
  PosixFileSystem fs;
  const ByteRange range{100, static_cast<std::int64_t>(content.size()) - 200};
  EXPECT_EQ(writeRanges(fs, source, static_cast<std::int64_t>(content.size()), {{range}},
                        dir / "out.mp3"),
            FileError::None);
  ::unlink(source.c_str());
  EXPECT_EQ(readFile(dir / "out.mp3"), piecesOf(content, {range}));
}

// Replacing a song makes the new bytes durable before the rename; a new file is only renamed.
TEST_F(PosixFileSystemTest, ReplacingAFileSyncsItBeforeTheRename) {
  std::vector<std::string> calls;
  // The callback runs in this thread only, so no lock is needed here.
  setFileCallTrace([&calls](std::string_view call) { calls.emplace_back(call); });
  const std::string target = m_dir / "out.mp3";
  EXPECT_TRUE(writeSong({{0, 10}}, target));
  // A new file is only renamed into place, with no fsync.
  EXPECT_EQ(calls, (std::vector<std::string>{"staged", "rename"}));
  calls.clear();
  EXPECT_TRUE(writeSong({{0, 20}}, target));
  // The second save replaces the first one's output.
  EXPECT_EQ(calls, (std::vector<std::string>{"staged", "fsync", "rename"}));
  // Cleared before `calls` goes out of scope, since the callback refers to it.
  setFileCallTrace(nullptr);
  EXPECT_EQ(readFile(target), m_song.substr(0, 20));
}

// A save killed part-way leaves a named temporary file: where the file system has no unnamed
// files, or where it was killed while the file that replaces another was synced under its name.
// The next save into that folder removes those of processes of this machine that are gone,
// whatever kind of temporary file it uses itself, and leaves those of living processes and of
// other machines.
TEST(SaveTest, RemovesLeftoversOfDeadProcessesInItsFolder) {
  TempDir songs;
  writeFile(songs / "song.mp3", patterned(kSongSize));
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "new file");
    TempDir dir;
    const std::string folder = dir.path() + "/";
    std::string ours;
    {
      // A named probe shows the exact name a temporary gets in this folder.
      PendingFile probe(folder, TempKind::Named);
      ASSERT_TRUE(probe.isOpen());
      // The folder is fresh, so the probe's file is its only entry.
      ours = listFolder(dir.path()).at(0);
    }
    // ".velkaro-HOST.PID.RANDOM.tmp": the same name with another process's number.
    const std::size_t pidStart = ours.find('.', 1) + 1;
    const std::string prefix = ours.substr(0, pidStart);
    // A child that has exited and been reaped gives a process number that is no longer running.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string deadFile = prefix + std::to_string(dead) + ".leftover.tmp";
    // The parent of the test process is alive while the test runs.
    const std::string liveFile = prefix + std::to_string(::getppid()) + ".busy.tmp";
    const std::string otherHost = ".velkaro-elsewhere." + std::to_string(dead) + ".x.tmp";
    // A name outside the temporary pattern must be left even though it holds a dead pid.
    const std::string notOurs = "song.velkaro-" + std::to_string(dead) + ".tmp";
    for (const std::string& name : {deadFile, liveFile, otherHost, notOurs}) {
      writeFile(folder + name, patterned(kSongSize));
    }
    if (replacing) writeFile(dir / "cut.mp3", "old");
    PosixFileSystem files;
    ASSERT_EQ(writeRanges(files, songs / "song.mp3", kSongSize, {{0, 100}}, dir / "cut.mp3"),
              FileError::None);
    std::vector<std::string> left = listFolder(dir.path());
    std::sort(left.begin(), left.end());
    // Only deadFile is expected to be gone.
    std::vector<std::string> kept{"cut.mp3", liveFile, otherHost, notOurs};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
  }
}

TEST(PendingFileTest, ShowsInTheFolderOnlyAsItWasMade) {
  // kind() is compared below instead of the requested kind, since the file system may give another
  // one.
  for (const TempKind kind : {TempKind::Unnamed, TempKind::Named}) {
    SCOPED_TRACE(kind == TempKind::Unnamed ? "unnamed" : "named");
    TempDir dir;
    const std::string folder = dir.path() + "/";
    writeFile(dir / "out.mp3", "old");
    {
      PendingFile discarded(folder, kind);
      ASSERT_TRUE(discarded.isOpen());
      ASSERT_EQ(::write(discarded.fd(), "new", 3), 3);
      // An unnamed file has no name at all; a named one hides until it is renamed over.
      EXPECT_EQ(listFolder(dir.path()).size(), discarded.kind() == TempKind::Unnamed ? 1u : 2u);
    }
    // Destroying an unpublished PendingFile removes whatever it made.
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"out.mp3"});

    PendingFile published(folder, kind);
    ASSERT_TRUE(published.isOpen());
    ASSERT_EQ(::write(published.fd(), "new", 3), 3);
    EXPECT_TRUE(published.publish(dir / "out.mp3"));
    EXPECT_EQ(readFile(dir / "out.mp3"), "new");
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"out.mp3"});

    PendingFile refused(folder, kind);
    ASSERT_TRUE(refused.isOpen());
    std::filesystem::create_directory(dir / "folder");
    writeFile(dir / "folder/inside", "x");
    EXPECT_FALSE(refused.publish(dir / "folder")) << "a folder with files is not replaced";
    // The listing is taken while `refused` still lives, so a failed publish must already have
    // removed a named temporary.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"folder", "out.mp3"}));
  }
}

TEST_F(PosixFileSystemTest, SearchGivesTheMatchingFilesOfOneFolderOnly) {
  // The song is removed so that only the names made below can match.
  std::filesystem::remove(m_dir / "song.mp3");
  for (const char* name : {"a.mp3", "B.MP3", "c.Mp3", "d.mp3.txt", "e.txt", "mp3", "f.mp"}) {
    writeFile(m_dir / name, "x");
  }
  std::filesystem::create_directory(m_dir / "sub");
  writeFile(m_dir / "sub/inner.mp3", "x");
  // A folder named like a match and a link to a folder are both left out, as only files count.
  std::filesystem::create_directory(m_dir / "x.mp3");
  std::filesystem::create_directory_symlink("sub", m_dir / "linked folder.mp3");

  const std::vector<std::string> expected{"B.MP3", "a.mp3", "c.Mp3"};
  EXPECT_EQ(searchAll(m_dir / "*.mp3"), expected);
  EXPECT_EQ(searchAll(m_dir / "*.MP3"), expected);
  // Each expected name has a single-character stem, so "?" gives the same three.
  EXPECT_EQ(searchAll(m_dir / "?.mp3"), expected);
}

TEST_F(PosixFileSystemTest, SearchWithoutMatchesGivesNoName) {
  writeFile(m_dir / "notes.txt", "x");
  std::filesystem::create_directory(m_dir / "empty");
  for (const std::string& pattern :
       {m_dir / "missing/*.mp3", m_dir / "empty/*.mp3", m_dir / "*.wav", m_dir / "notes.txt/*"}) {
    EXPECT_TRUE(searchAll(pattern).empty()) << pattern;
  }
}

TEST_F(PosixFileSystemTest, SubfoldersAreTheFoldersThemselvesNotLinksToThem) {
  std::filesystem::create_directories(m_dir / "b/inner");
  std::filesystem::create_directory(m_dir / "a.mp3");
  // A link to "." is a loop; following links would list folders without end.
  std::filesystem::create_directory_symlink(".", m_dir / "loop");
  std::filesystem::create_directory_symlink("b", m_dir / "to b");
  FolderListing listing = m_fs.subfolders(m_dir / "");
  std::sort(listing.names.begin(), listing.names.end());
  EXPECT_EQ(listing.error, FileError::None);
  EXPECT_EQ(listing.names, (std::vector<std::string>{"a.mp3", "b"}));
  // A missing folder reports an error, not an empty listing.
  EXPECT_NE(m_fs.subfolders(m_dir / "missing/").error, FileError::None);
}

// taskset and cpusets narrow what the process may use below what the machine has.
TEST(ProcessorsTest, CountsTheAffinityOfTheCallingThread) {
  PosixFileSystem files;
  // At least one processor is always reported.
  EXPECT_GE(files.processorsUsable(), 1u);
  unsigned narrowed = 0;
  // The affinity is narrowed in a separate thread so the test thread keeps its own.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    // Pinning to the CPU the thread is on picks one it is certainly allowed.
    CPU_SET(static_cast<int>(::sched_getcpu()), &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) narrowed = files.processorsUsable();
  }).join();
  // narrowed stays 0 if the affinity could not be set, and the expectation then fails.
  EXPECT_EQ(narrowed, 1u);
}

// Counts the entries of /proc/self/fd; only differences between calls are compared.
std::size_t openDescriptors() { return listFolder("/proc/self/fd").size(); }

TEST_F(PosixFileSystemTest, SearchReleasesItsFolderHoweverItEnds) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    writeFile(m_dir / name, "x");
  }
  const std::size_t baseline = openDescriptors();
  {
    SearchStart start = m_fs.findFirst(m_dir / "*.mp3");
    ASSERT_FALSE(start.name.empty());
    // A live search holds exactly one descriptor, its folder.
    EXPECT_EQ(openDescriptors(), baseline + 1);
  }
  // Dropping the search after the first name releases the folder.
  EXPECT_EQ(openDescriptors(), baseline) << "abandoned after the first name";

  SearchStart start = m_fs.findFirst(m_dir / "*.mp3");
  for (int i = 0; i < 10; ++i) {
    // Three files and a bound of 10, so the search runs out well before the loop ends.
    if (start.search->findNext().empty()) {
      break;
    }
  }
  EXPECT_EQ(openDescriptors(), baseline) << "run out while the object still lives";
}

TEST(WildcardMatchTest, MatchesLikeTheFolderSearchShould) {
  // Matching folds ASCII case only ("Ä" does not match "ä"), "?" takes one whole UTF-8 character,
  // "*" may match nothing, a leading dot is not special, and an empty pattern matches only an
  // empty name.
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.mp3", "song.mp3", true},
      {"*.mp3", "SONG.MP3", true},
      {"*.MP3", "song.Mp3", true},
      {"*.mp3", ".mp3", true},
      {"*.mp3", "song.mp3.txt", false},
      {"*.mp3", "song.mp", false},
      {"*.mp3", "mp3", false},
      {"*.mp3", "song.mp3 ", false},
      {"*.mp3", "a.mp3.mp3", true},
      {"?.mp3", "歌.mp3", true},
      {"??.mp3", "歌.mp3", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*", "", true},
      {"**", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"歌*", "歌曲.mp3", true},
      {"Ä*", "ä.mp3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

// createDirectory makes one level; an existing folder, or a link to one, counts as success.
TEST_F(PosixFileSystemTest, CreateDirectoryLeavesOneLevelThatExists) {
  std::filesystem::create_directory(m_dir / "exists");
  std::filesystem::create_directory_symlink("exists", m_dir / "linked");
  writeFile(m_dir / "file", "x");
  std::filesystem::create_symlink("nowhere", m_dir / "dangling");
  const struct {
    const char* what;
    std::string path;
    FileError error;
  } cases[] = {
      {"new folder", m_dir / "剪辑后的文件", FileError::None},
      {"new folder given with a slash", m_dir / "with slash/", FileError::None},
      {"existing folder", m_dir / "exists", FileError::None},
      {"link to a folder", m_dir / "linked", FileError::None},
      {"existing file", m_dir / "file", FileError::Other},
      {"dangling link", m_dir / "dangling", FileError::Other},
      {"two levels", m_dir / "one/two", FileError::Other},
      {"empty path", "", FileError::Other},
  };
  for (const auto& c : cases) {
    // A file, a dangling link, two levels and an empty path are all refused with Other.
    EXPECT_EQ(m_fs.createDirectory(c.path), c.error) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "剪辑后的文件"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "with slash"));
  EXPECT_EQ(readFile(m_dir / "file"), "x");
  // The refused two-level path did not make its first level.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "one"));
}

TEST_F(PosixFileSystemTest, SameFileSeesThroughOtherPathsToIt) {
  const std::string song = m_dir / "song.mp3";
  std::filesystem::create_symlink("song.mp3", m_dir / "linked.mp3");
  std::filesystem::create_hard_link(song, m_dir / "hard.mp3");
  writeFile(m_dir / "copy.mp3", m_song);
  const struct {
    const char* what;
    std::string other;
    bool same;
  } cases[] = {
      {"the same path", song, true},
      {"another spelling", m_dir.path() + "/./song.mp3", true},
      {"a link to it", m_dir / "linked.mp3", true},
      {"a hard link", m_dir / "hard.mp3", true},
      {"a copy", m_dir / "copy.mp3", false},
      {"a file not there", m_dir / "new.mp3", false},
  };
  for (const auto& c : cases) {
    // The known song is the second argument; a hard link counts as the same file, while an equal
    // copy and a missing file do not.
    EXPECT_EQ(m_fs.sameFile(c.other, song), c.same) << c.what;
  }
}

// The times are checked against what stat reads, so a wrong unit on both sides still shows.
TEST_F(PosixFileSystemTest, ModifiedTimeRoundTripsToTheNanosecond) {
  const std::string song = m_dir / "song.mp3";
  std::filesystem::create_symlink("song.mp3", m_dir / "linked.mp3");
  const struct {
    const char* what;
    std::string path;
    std::int64_t nanoseconds;
    time_t seconds;
    // Seconds are rounded down: -86'400'000'000'001 ns is -86'401 s plus 999'999'999 ns, and -1 ns
    // is -1 s plus 999'999'999 ns.
    long nanosecondsLeft;
  } cases[] = {
      {"a recent time", song, 1'700'000'000'123'456'789, 1'700'000'000, 123'456'789},
      {"before 1970", song, -86'400'000'000'001, -86'401, 999'999'999},
      {"the first nanosecond before 1970", song, -1, -1, 999'999'999},
      {"1970 itself", song, 0, 0, 0},
      {"through a link, to the file it names", m_dir / "linked.mp3", 987'654'321'000'000'001,
       987'654'321, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A known access time, which setting the modification time must leave alone.
    const struct timespec accessed[2] = {{1'234'567, 890}, {0, UTIME_OMIT}};
    // Flags of 0 follow links, so this always sets the song's own times.
    ASSERT_EQ(::utimensat(AT_FDCWD, song.c_str(), accessed, 0), 0);
    ASSERT_TRUE(m_fs.setModifiedTime(c.path, c.nanoseconds));
    struct stat status {};
    // The song is stat-ed, not c.path, so the link case shows its target got the time.
    ASSERT_EQ(::stat(song.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, c.seconds);
    EXPECT_EQ(status.st_mtim.tv_nsec, c.nanosecondsLeft);
    EXPECT_EQ(status.st_atim.tv_sec, 1'234'567);
    EXPECT_EQ(status.st_atim.tv_nsec, 890);
    // The time read back through the same path must equal the one set.
    EXPECT_EQ(m_fs.modifiedTime(c.path), c.nanoseconds);
  }
  EXPECT_EQ(readFile(song), m_song);
}

TEST_F(PosixFileSystemTest, ModifiedTimeOfAFolderOrNothingIsNotTold) {
  std::filesystem::create_directory(m_dir / "folder");
  std::filesystem::create_directory_symlink("folder", m_dir / "linked folder");
  std::filesystem::create_symlink("nowhere", m_dir / "dangling");
  // The folder gets a modification time of 1'000 s, checked at the end.
  const struct timespec folderTimes[2] = {{0, UTIME_OMIT}, {1'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (m_dir / "folder").c_str(), folderTimes, 0), 0);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"a missing file", m_dir / "missing.mp3"},
      {"a file in a missing folder", m_dir / "missing/song.mp3"},
      {"a folder", m_dir / "folder"},
      {"a link to a folder", m_dir / "linked folder"},
      {"a dangling link", m_dir / "dangling"},
      {"an empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case reads no time and refuses to set one.
    EXPECT_EQ(m_fs.modifiedTime(c.path), std::nullopt);
    EXPECT_FALSE(m_fs.setModifiedTime(c.path, 1'700'000'000'000'000'000));
  }
  // Nothing was made on the way, and the folder kept its time.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "missing.mp3"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "nowhere"));
  struct stat status {};
  ASSERT_EQ(::stat((m_dir / "folder").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'000);
}

TEST_F(PosixFileSystemTest, AwkwardNamesWorkEverywhere) {
  const char* names[] = {"with space", "it's", "say \"hi\"", "声音 剪辑", "-leading", "--", "[*?]"};
  // Paths are built with the file system's own separator.
  const char separator = m_fs.separator();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string folder = m_dir / name;
    // The name goes into both the folder and the file, so each part of the path carries it.
    const std::string file = folder + separator + name + ".mp3";
    ASSERT_EQ(m_fs.createDirectory(folder), FileError::None);
    ASSERT_TRUE(writeSong({{0, 20}}, file));
    EXPECT_EQ(readFile(file), m_song.substr(0, 20));
    // The folder part may hold "*", "?" or "[", yet only the last part is a pattern, so the search
    // finds exactly the one file.
    EXPECT_EQ(searchAll(folder + separator + "*.mp3"),
              std::vector<std::string>{std::string(name) + ".mp3"});
  }
}

}  // namespace
}  // namespace velkaro
