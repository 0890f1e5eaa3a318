#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/posix/posix_test_support.h"

namespace velkaro {
namespace {

constexpr uid_t kNobody = 65534;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Every name the search gives, bounded so a search that never runs out fails instead of hangs.
  std::vector<std::string> searchAll(const std::string& pattern) {
    SearchStart start = m_fs.findFirst(pattern);
    EXPECT_NE(start.search, nullptr);
    std::vector<std::string> names;
    for (std::string name = start.name; !name.empty() && names.size() < 100;
         name = start.search->findNext()) {
      names.push_back(name);
    }
    if (start.search != nullptr) {
      EXPECT_EQ(start.search->findNext(), "") << "a search that has run out stays out";
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir m_dir;
  PosixFileSystem m_fs;
};

TEST_F(PosixFileSystemTest, ReadGivesEveryByteOfAFile) {
  std::string content(1 << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i * 7 % 256);
  }
  writeFile(m_dir / "song.mp3", content);
  EXPECT_EQ(m_fs.readWholeFile(m_dir / "song.mp3"), bytesOf(content));
}

TEST_F(PosixFileSystemTest, ReadGivesNothingForWhatIsNotAReadableFile) {
  writeFile(m_dir / "empty.mp3", "");
  std::filesystem::create_directory(m_dir / "folder.mp3");
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"missing file", m_dir / "missing.mp3"},
      {"directory", m_dir / "folder.mp3"},
      {"directory with trailing slash", m_dir / "folder.mp3/"},
      {"empty file", m_dir / "empty.mp3"},
      {"path through a file", m_dir / "empty.mp3/x.mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(m_fs.readWholeFile(c.path).empty()) << c.what;
  }
}

TEST_F(PosixFileSystemTest, ReadRefusesFilesOfTwoGiBOrMoreBeforeReading) {
  for (const off_t size : {off_t{1} << 31, off_t{5} << 30}) {
    const std::string path = m_dir / "huge.mp3";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, size) == 0;
    ::close(fd);
    if (!sized) {
      GTEST_SKIP() << "this file system cannot hold a sparse file of " << size << " bytes";
    }
    EXPECT_TRUE(m_fs.readWholeFile(path).empty()) << size;
  }
}

TEST_F(PosixFileSystemTest, ReadOfAFifoGivesNothingWithoutWaitingForAWriter) {
  const std::string path = m_dir / "pipe.mp3";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(runInChild([&] { return m_fs.readWholeFile(path).empty() ? 0 : 1; }), 0);
}

TEST_F(PosixFileSystemTest, WriteCreatesOrReplacesTheWholeFile) {
  const struct {
    const char* what;
    const char* before;  // null: no file yet
    std::string written;
  } cases[] = {
      {"new file", nullptr, "new content"},
      {"new file from an empty buffer", nullptr, ""},
      {"longer file replaced by a shorter one", "a much longer old content", "short"},
      {"file replaced by an empty buffer", "old content", ""},
      {"binary bytes", "x", std::string("\0\xff\x80\n\r", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = m_dir / "out.mp3";
    std::filesystem::remove(path);
    if (c.before != nullptr) {
      writeFile(path, c.before);
    }
    EXPECT_TRUE(m_fs.writeWholeFile(path, bytesOf(c.written)));
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(readFile(path), c.written);
    EXPECT_EQ(listFolder(m_dir.path()), std::vector<std::string>{"out.mp3"});
  }
}

TEST_F(PosixFileSystemTest, WriteOfASliceOntoTheFileItCameFrom) {
  const std::string path = m_dir / "song.mp3";
  writeFile(path, "0123456789");
  const std::vector<std::uint8_t> data = m_fs.readWholeFile(path);
  const std::vector<std::uint8_t> slice(data.begin() + 2, data.end() - 2);
  EXPECT_TRUE(m_fs.writeWholeFile(path, slice));
  EXPECT_EQ(readFile(path), "234567");
}

TEST_F(PosixFileSystemTest, WriteKeepsTheModeAndOwnerOfAReplacedFile) {
  const mode_t oldMask = ::umask(027);
  const std::string existing = m_dir / "existing.mp3";
  writeFile(existing, "old");
  ::chmod(existing.c_str(), 0604);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(existing.c_str(), kNobody, kNobody), 0);
  }

  EXPECT_TRUE(m_fs.writeWholeFile(existing, bytesOf("new")));
  EXPECT_TRUE(m_fs.writeWholeFile(m_dir / "fresh.mp3", bytesOf("new")));
  ::umask(oldMask);

  struct stat status {};
  ASSERT_EQ(::stat(existing.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
  }
  ASSERT_EQ(::stat((m_dir / "fresh.mp3").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(PosixFileSystemTest, WriteThroughALinkReplacesTheFileItNames) {
  writeFile(m_dir / "real.mp3", "old");
  std::filesystem::create_symlink("real.mp3", m_dir / "link.mp3");
  EXPECT_TRUE(m_fs.writeWholeFile(m_dir / "link.mp3", bytesOf("new")));
  EXPECT_TRUE(std::filesystem::is_symlink(m_dir / "link.mp3"));
  EXPECT_EQ(readFile(m_dir / "real.mp3"), "new");
}

TEST_F(PosixFileSystemTest, FailedWriteChangesNothing) {
  writeFile(m_dir / "plain.txt", "keep me");
  std::filesystem::create_directory(m_dir / "folder.mp3");
  writeFile(m_dir / "folder.mp3/inside.mp3", "keep me too");
  ASSERT_EQ(::mkfifo((m_dir / "pipe.mp3").c_str(), 0644), 0);
  const std::vector<std::string> before = listFolder(m_dir.path());
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"missing folder", m_dir / "missing/out.mp3"},
      {"folder that is a file", m_dir / "plain.txt/out.mp3"},
      {"target that is a folder", m_dir / "folder.mp3"},
      {"target that is a folder, with slash", m_dir / "folder.mp3/"},
      {"new name ending in a slash", m_dir / "new/"},
      {"target that is a FIFO", m_dir / "pipe.mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(m_fs.writeWholeFile(c.path, bytesOf("data"))) << c.what;
  }
  EXPECT_EQ(listFolder(m_dir.path()), before);
  EXPECT_EQ(listFolder(m_dir / "folder.mp3"), std::vector<std::string>{"inside.mp3"});
  EXPECT_EQ(readFile(m_dir / "plain.txt"), "keep me");
  EXPECT_EQ(readFile(m_dir / "folder.mp3/inside.mp3"), "keep me too");
}

TEST_F(PosixFileSystemTest, WriteFailingPartWayKeepsTheOldFile) {
  const std::string path = m_dir / "song.mp3";
  writeFile(path, "the old song");
  const int code = runInChild([&] {
    // The file size limit makes the write stop for real after 4 KiB.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 2;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::uint8_t> big(64 * 1024, 0x5a);
    return m_fs.writeWholeFile(path, big) ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(path), "the old song");
  EXPECT_EQ(listFolder(m_dir.path()), std::vector<std::string>{"song.mp3"});
}

TEST_F(PosixFileSystemTest, WriteHonoursPermissionsOfAnOrdinaryUser) {
  // Root passes every permission check, so the checks run in a child that is an ordinary user.
  const std::string open = m_dir / "open";
  const std::string sealed = m_dir / "sealed";
  std::filesystem::create_directory(open);
  std::filesystem::create_directory(sealed);
  writeFile(open + "/locked.mp3", "old");
  writeFile(sealed + "/free.mp3", "old");
  ::chmod(open.c_str(), 0777);
  ::chmod((open + "/locked.mp3").c_str(), 0444);
  ::chmod((sealed + "/free.mp3").c_str(), 0666);
  ::chmod(sealed.c_str(), 0555);

  const int code = runInChild([&] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return 77;
    }
    int wrong = 0;
    // Renaming over it would work; the missing write permission alone must stop the save.
    wrong |= m_fs.writeWholeFile(open + "/locked.mp3", bytesOf("new")) ? 1 : 0;
    // The file is writable but its folder is not, so no complete copy can be made first.
    wrong |= m_fs.writeWholeFile(sealed + "/free.mp3", bytesOf("new")) ? 2 : 0;
    wrong |= m_fs.writeWholeFile(sealed + "/new.mp3", bytesOf("new")) ? 4 : 0;
    return wrong;
  });
  ::chmod(sealed.c_str(), 0755);
  if (code == 77) {
    GTEST_SKIP() << "cannot become an ordinary user here";
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(readFile(open + "/locked.mp3"), "old");
  EXPECT_EQ(readFile(sealed + "/free.mp3"), "old");
  EXPECT_EQ(listFolder(open), std::vector<std::string>{"locked.mp3"});
  EXPECT_EQ(listFolder(sealed), std::vector<std::string>{"free.mp3"});
}

TEST_F(PosixFileSystemTest, SearchGivesTheMatchingFilesOfOneFolderOnly) {
  for (const char* name : {"a.mp3", "B.MP3", "c.Mp3", "d.mp3.txt", "e.txt", "mp3", "f.mp"}) {
    writeFile(m_dir / name, "x");
  }
  std::filesystem::create_directory(m_dir / "sub");
  writeFile(m_dir / "sub/inner.mp3", "x");
  std::filesystem::create_directory(m_dir / "x.mp3");
  std::filesystem::create_directory_symlink("sub", m_dir / "linked folder.mp3");

  const std::vector<std::string> expected{"B.MP3", "a.mp3", "c.Mp3"};
  EXPECT_EQ(searchAll(m_dir / "*.mp3"), expected);
  EXPECT_EQ(searchAll(m_dir / "*.MP3"), expected);
  EXPECT_EQ(searchAll(m_dir / "?.mp3"), expected);
}

TEST_F(PosixFileSystemTest, SearchWithoutMatchesGivesNoName) {
  writeFile(m_dir / "notes.txt", "x");
  std::filesystem::create_directory(m_dir / "empty");
  for (const std::string& pattern :
       {m_dir / "missing/*.mp3", m_dir / "empty/*.mp3", m_dir / "*.mp3", m_dir / "notes.txt/*"}) {
    EXPECT_TRUE(searchAll(pattern).empty()) << pattern;
  }
}

std::size_t openDescriptors() { return listFolder("/proc/self/fd").size(); }

TEST_F(PosixFileSystemTest, SearchReleasesItsFolderHoweverItEnds) {
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    writeFile(m_dir / name, "x");
  }
  const std::size_t baseline = openDescriptors();
  {
    SearchStart start = m_fs.findFirst(m_dir / "*.mp3");
    ASSERT_FALSE(start.name.empty());
    EXPECT_EQ(openDescriptors(), baseline + 1);
  }
  EXPECT_EQ(openDescriptors(), baseline) << "abandoned after the first name";

  SearchStart start = m_fs.findFirst(m_dir / "*.mp3");
  for (int i = 0; i < 10; ++i) {
    if (start.search->findNext().empty()) {
      break;
    }
  }
  EXPECT_EQ(openDescriptors(), baseline) << "run out while the object still lives";
}

TEST(WildcardMatchTest, MatchesLikeTheFolderSearchShould) {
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

TEST_F(PosixFileSystemTest, CreateDirectoryMakesOneLevel) {
  std::filesystem::create_directory(m_dir / "exists");
  writeFile(m_dir / "file", "x");
  const struct {
    const char* what;
    std::string path;
    bool created;
  } cases[] = {
      {"new folder", m_dir / "剪辑后的文件", true},
      {"new folder given with a slash", m_dir / "with slash/", true},
      {"existing folder", m_dir / "exists", false},
      {"existing file", m_dir / "file", false},
      {"two levels", m_dir / "one/two", false},
      {"empty path", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_fs.createDirectory(c.path), c.created) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "剪辑后的文件"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir / "with slash"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "one"));
}

TEST_F(PosixFileSystemTest, AwkwardNamesWorkEverywhere) {
  const char* names[] = {"with space", "it's", "say \"hi\"", "声音 剪辑", "-leading", "--", "[*?]"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string folder = m_dir / name;
    const std::string file = folder + "/" + name + ".mp3";
    ASSERT_TRUE(m_fs.createDirectory(folder));
    ASSERT_TRUE(m_fs.writeWholeFile(file, bytesOf(name)));
    EXPECT_EQ(m_fs.readWholeFile(file), bytesOf(name));
    EXPECT_EQ(searchAll(folder + "/*.mp3"), std::vector<std::string>{std::string(name) + ".mp3"});
  }
}

}  // namespace
}  // namespace velkaro
