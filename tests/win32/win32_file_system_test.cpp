/*
 * Checks Win32FileSystem against real files, each test in a fresh TempFolder, writing its inputs
 * with test::writeFile and reading results back with readFile and the folder's name listing, so a
 * stray temporary file shows up as an extra name. The tests cover saving an output built from byte
 * ranges of a source and from literal bytes, and how a failed save leaves the target and folder.
 * They also cover a held reading handle and how it blocks other programs, searching, listing and
 * making folders, telling path kinds and sameness, and last-write times as nanoseconds since 1970.
 * Names with CJK letters, a letter outside GBK and a UTF-16 surrogate pair recur to exercise the
 * wide-character path conversion.
 */
#include "platform/win32/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_text.h"
#include "tests/win32/test_support.h"

namespace velkaro {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

// Twenty distinct bytes, so each byte of an output shows the offset it came from: offset 10 is
// 'a', offset 19 is 'j'.
constexpr std::string_view kSong = "0123456789abcdefghij";

// A piece that copies `count` bytes of the source from `offset`; its second member, literal bytes,
// is left empty.
OutputPiece range(std::int64_t offset, std::int64_t count) { return {{offset, count}, {}}; }
// A piece of literal bytes with an empty range; the tests expect such bytes in the output exactly
// as given, with nothing read from the source.
OutputPiece given(std::string_view bytes) { return {{}, {bytes.begin(), bytes.end()}}; }

// Drains a search from findFirst through findNext, an empty name marking the end, so a search that
// matches nothing yields an empty list. findFirst is expected to return a search object even then,
// as the no-match, missing-folder and empty-pattern cases below rely on.
std::vector<std::string> allNames(FileSystem& files, const std::string& pattern) {
  SearchStart start = files.findFirst(pattern);
  EXPECT_NE(start.search, nullptr);
  std::vector<std::string> names;
  // start.name holds the first match or is empty when there is none; no match can be reported
  // under an empty name, since that stops the loop.
  for (std::string name = start.name; !name.empty(); name = start.search->findNext()) {
    names.push_back(name);
  }
  // A search that has run out stays out.
  EXPECT_EQ(start.search->findNext(), "");
  return names;
}

// Each test gets its own folder and adapter; `m_folder / name` gives the path of `name` inside
// that folder as a string.
class Win32FileSystemTest : public ::testing::Test {
 protected:
  TempFolder m_folder;
  Win32FileSystem m_files;
};

// Traced for the first case: range(0,3) gives "012", range(10,4) "abcd", range(19,1) "j", and
// range(5,0) adds nothing, so the output is "012abcdj".
TEST_F(Win32FileSystemTest, WritesThePiecesOneAfterTheOther) {
  const std::string source = m_folder / "song.mp3";
  ASSERT_TRUE(writeFile(source, kSong));
  struct Case {
    const char* what;
    std::vector<OutputPiece> pieces;
    std::string_view written;
  };
  // In the second case the ranges come from offsets 2, 15 and 0 with literal bytes around them,
  // showing that each range is read from its own offset and not from where the last one ended.
  const Case cases[] = {
      {"ranges only", {range(0, 3), range(10, 4), range(19, 1), range(5, 0)}, "012abcdj"},
      // Bytes made for the output before, between and after ranges; a range after bytes is
      // read from its own offset, not from where the last one ended.
      {"bytes between ranges",
       {given("HDR"), range(2, 3), given("\xff\xfb"), range(15, 5), given("T"), range(0, 1)},
       "HDR234\xff\xfb" "fghijT0"},
      {"bytes only", {given("Info")}, "Info"},
  };
  // Every case writes to the same cut.mp3, so later cases also show a shorter output replacing a
  // longer one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(m_files.writePieces(source, kSong.size(), c.pieces, m_folder / "cut.mp3"),
              FileError::None);
    EXPECT_EQ(readFile(m_folder / "cut.mp3"), c.written);
    EXPECT_EQ(readFile(source), kSong);
    // Only the two files remain after each save: the source is untouched and no temporary file is
    // left beside the target.
    EXPECT_EQ(m_folder.names(), (std::vector<std::string>{"cut.mp3", "song.mp3"}));
  }
}

// An empty piece list still creates the target, with zero bytes.
TEST_F(Win32FileSystemTest, NoPiecesGiveAnEmptyFile) {
  const std::string source = m_folder / "song.mp3";
  ASSERT_TRUE(writeFile(source, kSong));
  ASSERT_EQ(m_files.writePieces(source, kSong.size(), {}, m_folder / "empty.mp3"),
            FileError::None);
  EXPECT_EQ(readFile(m_folder / "empty.mp3"), "");
}

TEST_F(Win32FileSystemTest, ReplacesALongerTargetWhole) {
  const std::string source = m_folder / "song.mp3";
  const std::string target = m_folder / "old.mp3";
  ASSERT_TRUE(writeFile(source, kSong));
  // A 1000-byte target must end as exactly the 5 bytes of range(2,5), so the save replaces the
  // whole file rather than overwriting its start.
  ASSERT_TRUE(writeFile(target, std::string(1000, 'x')));
  const OutputPiece pieces[] = {range(2, 5)};
  ASSERT_EQ(m_files.writePieces(source, kSong.size(), pieces, target), FileError::None);
  EXPECT_EQ(readFile(target), "23456");
}

// Source and target are one path: "01ij" (offsets 0-1 and 18-19) shows the output is built from
// the song's old contents before the song itself is replaced, and the listing shows no temporary
// file remains.
TEST_F(Win32FileSystemTest, SavesOverTheSongItReads) {
  const std::string song = m_folder / "song.mp3";
  ASSERT_TRUE(writeFile(song, kSong));
  const OutputPiece pieces[] = {range(0, 2), range(18, 2)};
  ASSERT_EQ(m_files.writePieces(song, kSong.size(), pieces, song), FileError::None);
  EXPECT_EQ(readFile(song), "01ij");
  EXPECT_EQ(m_folder.names(), std::vector<std::string>{"song.mp3"});
}

TEST_F(Win32FileSystemTest, NamesOutsideCodePage936Work) {
  // "ё" has no GBK code; "😀" is a surrogate pair in UTF-16.
  const std::string source = m_folder / "夜曲 ё😀.mp3";
  const std::string target = m_folder / "剪辑 😀ё.mp3";
  ASSERT_TRUE(writeFile(source, kSong));
  const OutputPiece pieces[] = {range(1, 3)};
  ASSERT_EQ(m_files.writePieces(source, kSong.size(), pieces, target), FileError::None);
  EXPECT_EQ(readFile(target), "123");
  EXPECT_EQ(m_folder.names(), (std::vector<std::string>{"剪辑 😀ё.mp3", "夜曲 ё😀.mp3"}));
}

// Every way a save can fail leaves the target as it was and no temporary file behind.
TEST_F(Win32FileSystemTest, AFailedSaveLeavesTheTargetAsItWas) {
  // Each case gives the expected FileError, the size the caller claims for the source, the pieces,
  // the two paths, and an optional set-up and tear-down. `after` runs only once the call and the
  // folder listing are done, so a held handle or read-only flag is still in force during the save.
  struct Case {
    const char* what;
    FileError reason;
    std::int64_t sourceSize;
    std::vector<OutputPiece> pieces;
    std::string source;
    std::string target;
    std::function<void()> before;  // sets the scene; may hold a file open until `after`
    std::function<void()> after;
  };
  const std::string song = m_folder / "song.mp3";
  const std::string target = m_folder / "target.mp3";
  const std::string previous = "the earlier cut";
  // Handle opened by a case's set-up and closed by `release` in its tear-down; only one case holds
  // a file at a time.
  HANDLE held = INVALID_HANDLE_VALUE;
  // Makes a set-up that opens an existing file with the given access and sharing and keeps the
  // handle in `held`; the path is captured by value so the set-up outlives this call.
  auto hold = [&held](const std::string& path, DWORD access, DWORD share) {
    return [&held, path, access, share] {
      held = CreateFileW(toWide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    };
  };
  auto release = [&held] {
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
  };
  // size is 20: the first case claims 19, and range(15,6) ends at 21, one past the end; a bad
  // range is reported as SourceChanged, just as a changed song is.
  const auto size = static_cast<std::int64_t>(kSong.size());
  const std::vector<OutputPiece> whole = {range(0, size)};
  const Case cases[] = {
      {"song changed size since it was measured", FileError::SourceChanged, size - 1, whole,
       song, target, {}, {}},
      {"range beyond the end", FileError::SourceChanged, size, {range(15, 6)}, song, target, {},
       {}},
      {"range before the start", FileError::SourceChanged, size, {range(-1, 2)}, song, target, {},
       {}},
      // Given bytes do not carry a bad range after them.
      {"range beyond the end after given bytes", FileError::SourceChanged, size,
       {given("HDR"), range(0, 3), range(19, 2)}, song, target, {}, {}},
      {"song missing", FileError::SourceChanged, size, whole, m_folder / "gone.mp3", target, {},
       {}},
      {"target folder missing", FileError::Other, size, whole, song,
       m_folder / "nowhere\\target.mp3", {}, {}},
      {"target is a folder", FileError::IsFolder, size, whole, song, m_folder / "folder.mp3",
       [&] { CreateDirectoryW(toWide(m_folder / "folder.mp3").c_str(), nullptr); }, {}},
      {"target read-only", FileError::NoPermission, size, whole, song, target,
       [&] { SetFileAttributesW(toWide(target).c_str(), FILE_ATTRIBUTE_READONLY); },
       [&] { SetFileAttributesW(toWide(target).c_str(), FILE_ATTRIBUTE_NORMAL); }},
      // Fails at the very end, once the whole copy has been written; closing the other program
      // lets the save through, as a right to write would.
      {"target held open by another program", FileError::NoPermission, size, whole, song, target,
       hold(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), release},
      // Another program writing the song may change it under the copy.
      {"song open for writing elsewhere", FileError::SourceChanged, size, whole, song, target,
       hold(song, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), release},
  };
  // Each case starts from the same song and a target holding `previous`, so a failure that wrote
  // into either shows up as changed contents.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFile(song, kSong));
    ASSERT_TRUE(writeFile(target, previous));
    // The listing is taken after `before` runs, so a folder it creates counts as part of the
    // expected state rather than as something the save left.
    const std::vector<std::string> namesBefore = [&] {
      if (c.before) c.before();
      return m_folder.names();
    }();
    EXPECT_EQ(m_files.writePieces(c.source, c.sourceSize, c.pieces, c.target), c.reason);
    EXPECT_EQ(m_folder.names(), namesBefore);
    if (c.after) c.after();
    EXPECT_EQ(readFile(target), previous);
    EXPECT_EQ(readFile(song), kSong);
    // Removes the folder made by the "target is a folder" case so the next case's set-up finds a
    // plain path; in the other cases there is nothing to remove.
    RemoveDirectoryW(toWide(m_folder / "folder.mp3").c_str());
  }
}

// Between the measure and the end of the cut the song is held open: other programs can neither
// write it, truncate it, grow it nor replace it, and the cut is of the song as measured. What
// they can still do to it (set its times) is caught, and nothing is written.
TEST_F(Win32FileSystemTest, ASongHeldForACutIsNotChangedUnderIt) {
  const std::string song = m_folder / "song.mp3";
  const std::string target = m_folder / "cut.mp3";
  const std::string other = m_folder / "other.mp3";
  // Opens the song with all sharing allowed, so a refusal comes only from what the handle held by
  // openForReading shares.
  const auto openWith = [&song](DWORD access) {
    return CreateFileW(toWide(song).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // Each attempt returns whether the system let the change through; every one must be refused
  // while the song is held.
  const struct {
    const char* change;
    std::function<bool()> attempt;  // whether the system let the change through
  } changes[] = {
      {"written in place", [&] { return openWith(GENERIC_WRITE) != INVALID_HANDLE_VALUE; }},
      {"truncated",
       [&] {
         return CreateFileW(toWide(song).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr) != INVALID_HANDLE_VALUE;
       }},
      {"replaced by a rename",
       [&] {
         // A file with the very same bytes is moved over the song, so only a refused move keeps
         // the held file the one being cut.
         writeFile(other, kSong);
         return MoveFileExW(toWide(other).c_str(), toWide(song).c_str(),
                            MOVEFILE_REPLACE_EXISTING) != 0;
       }},
      {"deleted", [&] { return DeleteFileW(toWide(song).c_str()) != 0; }},
  };
  const OutputPiece pieces[] = {range(2, 10)};
  // For each change: a fresh song held for reading, no target, the change refused, unchanged()
  // still true, and the cut is the ten bytes from offset 2.
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    ASSERT_TRUE(writeFile(song, kSong));
    DeleteFileW(toWide(target).c_str());
    const std::unique_ptr<ReadableFile> file = m_files.openForReading(song);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(c.attempt());
    EXPECT_TRUE(file->unchanged());
    EXPECT_EQ(m_files.writePieces(*file, pieces, target), FileError::None);
    EXPECT_EQ(readFile(target), kSong.substr(2, 10));
    // Removes other.mp3, which stays behind when the rename is refused.
    DeleteFileW(toWide(other).c_str());
  }

  // Its times set anew, as a program that opened it only for its attributes may.
  ASSERT_TRUE(writeFile(song, kSong));
  DeleteFileW(toWide(target).c_str());
  const std::unique_ptr<ReadableFile> file = m_files.openForReading(song);
  ASSERT_NE(file, nullptr);
  // Write-attributes access is still granted while the song is held, which lets this handle set a
  // new last-write time that unchanged() must then notice.
  HANDLE attributes = openWith(FILE_WRITE_ATTRIBUTES);
  ASSERT_NE(attributes, INVALID_HANDLE_VALUE);
  FILETIME old{};
  old.dwHighDateTime = 0x01D00000;
  // Only the last-write time is set; creation and access times are passed as null and stay as they
  // were.
  ASSERT_TRUE(SetFileTime(attributes, nullptr, nullptr, &old));
  CloseHandle(attributes);
  EXPECT_FALSE(file->unchanged());
  // The detected change stops the save with SourceChanged before anything is created: the folder
  // still holds only the song.
  EXPECT_EQ(m_files.writePieces(*file, pieces, target), FileError::SourceChanged);
  EXPECT_EQ(m_folder.names(), std::vector<std::string>{"song.mp3"});
}

// A save killed part-way leaves its temporary file. The next save into that folder removes
// those of processes of this machine that are gone, and leaves those of living processes and
// of other machines.
TEST_F(Win32FileSystemTest, ASaveRemovesLeftoversOfDeadProcessesInItsFolder) {
  const std::string song = m_folder / "song.mp3";
  ASSERT_TRUE(writeFile(song, kSong));
  // Leftover names are built as prefix, process id, '-', a number and ".tmp", the shape the save
  // looks for when sweeping its folder.
  const std::string prefix = toUtf8(temporaryNamePrefix());
  // No process has this number: Windows gives multiples of four, and never near the top.
  const std::string dead = prefix + "4294967280-1.tmp";
  const std::string living = prefix + std::to_string(GetCurrentProcessId()) + "-2.tmp";
  // Its process id is the same dead one as `dead`, but its prefix differs, so only the prefix
  // keeps this one.
  const std::string elsewhere = "~velkaro-ELSEWHERE-4294967280-3.tmp";
  for (const std::string& name : {dead, living, elsewhere}) {
    // Every leftover exists before the save that is to sweep the folder.
    ASSERT_TRUE(writeFile(m_folder / name, kSong));
  }
  const OutputPiece pieces[] = {range(0, 3)};
  ASSERT_EQ(m_files.writePieces(song, kSong.size(), pieces, m_folder / "cut.mp3"),
            FileError::None);
  // Both sides are sorted, since the expected list is written in no particular order.
  std::vector<std::string> left = m_folder.names();
  std::vector<std::string> kept{"cut.mp3", "song.mp3", living, elsewhere};
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

// readAt is positional: each call reads at the offset it is given, not after the previous read,
// and a short or empty read at or past the end is no failure.
TEST_F(Win32FileSystemTest, ReadsAFileWhereAskedAndTellsItsEndFromAFailure) {
  const std::string song = m_folder / "夜曲 ё😀.mp3";
  ASSERT_TRUE(writeFile(song, kSong));
  const std::unique_ptr<ReadableFile> file = m_files.openForReading(song);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(), static_cast<std::int64_t>(kSong.size()));
  struct Case {
    std::int64_t offset;
    std::size_t length;
    std::string_view read;
  };
  // readAt returns the count it read: offset 17 with length 10 yields the 3 bytes "hij"; offset
  // 20, offset 1000 and a negative offset all yield 0.
  const Case cases[] = {
      {5, 4, "5678"}, {0, 2, "01"},  // out of order: each read goes where it is told
      {17, 10, "hij"},               // fewer at the end of the file
      {20, 4, ""},    {1000, 4, ""}, {-1, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The buffer starts as NULs of the asked length, and only the first `count` bytes are
    // compared, so bytes beyond the count are never checked.
    std::string out(c.length, '\0');
    const std::size_t count =
        file->readAt(c.offset, reinterpret_cast<std::uint8_t*>(out.data()), c.length);
    EXPECT_EQ(out.substr(0, count), c.read);
  }
  // Reading up to the end, or past it, is no failure.
  EXPECT_FALSE(file->failed());

  // An empty file still opens and reports size 0.
  ASSERT_TRUE(writeFile(m_folder / "empty.mp3", ""));
  const std::unique_ptr<ReadableFile> empty = m_files.openForReading(m_folder / "empty.mp3");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size(), 0);
}

TEST_F(Win32FileSystemTest, AFileOpenForReadingCanBeReadButNotWrittenByOthers) {
  const std::string song = m_folder / "song.mp3";
  ASSERT_TRUE(writeFile(song, kSong));
  // Opens and closes at once, returning ERROR_SUCCESS or the error the open failed with, so
  // callers can tell a sharing refusal from another failure.
  const auto open = [&song](DWORD access) {
    HANDLE handle = CreateFileW(toWide(song).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return error;
  };
  {
    const std::unique_ptr<ReadableFile> file = m_files.openForReading(song);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(open(GENERIC_READ), ERROR_SUCCESS);
    // Another reader is let in but a writer and a delete are refused, showing the held handle
    // shares reading and neither writing nor deletion.
    EXPECT_EQ(open(GENERIC_WRITE), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(toWide(song).c_str()));
    // A cut may read the song the meter holds, but cannot save over it meanwhile.
    const OutputPiece pieces[] = {range(0, 3)};
    // A cut from the held song into another file succeeds; saving over the held song reports
    // NoPermission and, as the read after the block shows, leaves it as it was.
    EXPECT_EQ(m_files.writePieces(song, kSong.size(), pieces, m_folder / "cut.mp3"),
              FileError::None);
    EXPECT_EQ(m_files.writePieces(song, kSong.size(), pieces, song), FileError::NoPermission);
  }
  // Closed when it goes.
  EXPECT_EQ(open(GENERIC_WRITE), ERROR_SUCCESS);
  EXPECT_EQ(readFile(song), kSong);

  // A song another program is writing is not opened at all.
  HANDLE writer = CreateFileW(toWide(song).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // This writer shares reading and writing but not deletion; openForReading must still return
  // null, as it does for any song open for writing elsewhere.
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(m_files.openForReading(song) == nullptr);
  CloseHandle(writer);
}

// Folders (with or without a trailing separator), missing files, files in missing folders, a
// device path and the empty path all yield null.
TEST_F(Win32FileSystemTest, OpensNothingButARegularFileForReading) {
  ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / "album.mp3").c_str(), nullptr));
  for (const std::string& path :
       {m_folder / "album.mp3", m_folder / "album.mp3\\", m_folder / "missing.mp3",
        m_folder / "missing\\song.mp3", std::string("\\\\.\\NUL"), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(m_files.openForReading(path) == nullptr);
  }
}

// Matching ignores letter case and needs the name to end in ".mp3": "song.mp3x", "song.mp3.txt"
// and the bare "mp3" are left out, as are the folder "album.mp3" and inner.mp3 inside a subfolder.
TEST_F(Win32FileSystemTest, SearchesOneFolderForMp3sInAnyLetterCase) {
  for (const char* name : {"a.mp3", "B.MP3", "c.Mp3", "夜曲.mp3", "ё😀.mp3", "notes.txt",
                           "song.mp3x", "song.mp3.txt", "mp3"}) {
    ASSERT_TRUE(writeFile(m_folder / name, "x"));
  }
  // Folders are skipped, whatever they are called, and nothing below them is searched.
  for (const char* folder : {"album.mp3", "剪辑后的文件"}) {
    ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / folder).c_str(), nullptr));
  }
  ASSERT_TRUE(writeFile(m_folder / "剪辑后的文件\\inner.mp3", "x"));

  // Compared as multisets so the order the system returns entries in does not matter while a
  // duplicate would still fail.
  const std::vector<std::string> found = allNames(m_files, m_folder / "*.mp3");
  EXPECT_EQ(std::multiset<std::string>(found.begin(), found.end()),
            (std::multiset<std::string>{"a.mp3", "B.MP3", "c.Mp3", "夜曲.mp3", "ё😀.mp3"}));
}

// A folder with no match, a missing folder, a missing drive and the empty pattern all end in an
// empty list rather than a failure.
TEST_F(Win32FileSystemTest, SearchOfAFolderWithoutMatchesOrOfNoFolderFindsNothing) {
  ASSERT_TRUE(writeFile(m_folder / "readme.txt", "x"));
  for (const std::string& pattern : {m_folder / "*.mp3", m_folder / "missing\\*.mp3",
                                     std::string("Q:\\no such drive\\*.mp3"), std::string()}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(allNames(m_files, pattern).empty());
  }
}

// Only folders are listed: a.mp3 is a file and is left out, while a folder named like a song is
// kept.
TEST_F(Win32FileSystemTest, ListsTheFoldersOfAFolderAndTellsOneItCannotRead) {
  ASSERT_TRUE(writeFile(m_folder / "a.mp3", "x"));
  for (const char* folder : {"album.mp3", "剪辑后的文件", "夜曲"}) {
    ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / folder).c_str(), nullptr));
  }
  const FolderListing listing = m_files.subfolders(m_folder / "");
  EXPECT_EQ(listing.error, FileError::None);
  EXPECT_EQ(std::multiset<std::string>(listing.names.begin(), listing.names.end()),
            (std::multiset<std::string>{"album.mp3", "剪辑后的文件", "夜曲"}));
  // A folder that cannot be read reports an error instead of an empty list.
  EXPECT_NE(m_files.subfolders(m_folder / "missing\\").error, FileError::None);
  // processorsUsable reports at least one processor.
  EXPECT_GE(m_files.processorsUsable(), 1u);
}

// The path ends in the separator, and createDirectory succeeds when the folder already exists.
TEST_F(Win32FileSystemTest, CreatesOneFolderLevel) {
  const std::string output = m_folder / "剪辑后的文件\\";
  EXPECT_EQ(m_files.createDirectory(output), FileError::None);
  EXPECT_TRUE(test::isFolder(output));
  // Already there: still a success.
  EXPECT_EQ(m_files.createDirectory(output), FileError::None);
  // Its parent missing, or a file in its place: a failure.
  EXPECT_EQ(m_files.createDirectory(m_folder / "a\\b\\"), FileError::Other);
  EXPECT_FALSE(test::exists(m_folder / "a"));
  ASSERT_TRUE(writeFile(m_folder / "file", "x"));
  // A file where the folder should go is a failure, not a success as an existing folder is.
  EXPECT_EQ(m_files.createDirectory(m_folder / "file"), FileError::Other);
}

TEST_F(Win32FileSystemTest, TellsFoldersFromFilesAndKnowsTheSameOneByAnotherSpelling) {
  ASSERT_TRUE(writeFile(m_folder / "夜曲 ё😀.mp3", "x"));
  ASSERT_TRUE(writeFile(m_folder / "other.mp3", "x"));
  ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / "专辑").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / "album.mp3").c_str(), nullptr));
  struct Case {
    std::string path;
    PathKind kind;
  };
  // A trailing separator and a folder named like a song are still folders; a path through a
  // missing folder and the empty path are Missing rather than an error.
  const Case kinds[] = {
      {m_folder / "夜曲 ё😀.mp3", PathKind::File},
      {m_folder / "专辑", PathKind::Folder},
      {m_folder / "专辑\\", PathKind::Folder},
      {m_folder / "album.mp3", PathKind::Folder},
      {m_folder.path(), PathKind::Folder},
      {m_folder / "missing.mp3", PathKind::Missing},
      {m_folder / "missing\\song.mp3", PathKind::Missing},
      {"", PathKind::Missing},
  };
  for (const Case& c : kinds) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(m_files.kind(c.path), c.kind);
  }

  struct Pair {
    std::string a;
    std::string b;
    bool same;
  };
  // sameFile ignores a trailing separator, letter case and ".." steps, and is false when either
  // side is missing, even for two identical spellings of a missing path.
  const Pair pairs[] = {
      {m_folder / "专辑", m_folder / "专辑\\", true},
      {m_folder / "album.mp3", m_folder / "ALBUM.MP3", true},
      {m_folder / "专辑", m_folder / "专辑\\..\\专辑", true},
      {m_folder / "夜曲 ё😀.mp3", m_folder / "专辑\\..\\夜曲 ё😀.mp3", true},
      {m_folder / "专辑", m_folder / "album.mp3", false},
      {m_folder / "夜曲 ё😀.mp3", m_folder / "other.mp3", false},
      {m_folder / "专辑", m_folder / "missing", false},
      {m_folder / "missing", m_folder / "missing", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.a + " and " + p.b);
    EXPECT_EQ(m_files.sameFile(p.a, p.b), p.same);
  }
}

// The last-write time as the file's own entry holds it, set and read without the adapter.
FILETIME lastWriteOf(const std::string& path) {
  // Reads the entry with GetFileAttributesExW; if that fails the zeroed entry gives a zero
  // FILETIME.
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  GetFileAttributesExW(toWide(path).c_str(), GetFileExInfoStandard, &entry);
  return entry.ftLastWriteTime;
}

TEST_F(Win32FileSystemTest, ReadsAndSetsTheModificationTimeInNanosecondsSince1970) {
  const std::string song = m_folder / "夜曲 ё😀.mp3";
  ASSERT_TRUE(writeFile(song, kSong));
  // A file just written was modified now, by the system's clock.
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::optional<std::int64_t> written = m_files.modifiedTime(song);
  ASSERT_TRUE(written);
  // An hour either way is allowed, so clock drift or a coarse file-time step cannot fail the
  // check.
  EXPECT_LT(std::abs(*written - now), std::int64_t{3600} * 1'000'000'000);

  // 2001-09-09 01:46:40 UTC is 10^9 seconds after 1970 began.
  SYSTEMTIME moment{2001, 9, 0, 9, 1, 46, 40, 0};
  FILETIME stored{};
  // The SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, millisecond;
  // the conversion ignores the day of week, given here as 0.
  ASSERT_TRUE(SystemTimeToFileTime(&moment, &stored));
  {
    HANDLE file = CreateFileW(toWide(song).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &stored));
    CloseHandle(file);
  }
  // 10^9 seconds is 10^18 nanoseconds, the value modifiedTime must derive from the FILETIME stored
  // directly above.
  EXPECT_EQ(m_files.modifiedTime(song), std::int64_t{1'000'000'000} * 1'000'000'000);

  ASSERT_TRUE(writeFile(m_folder / "read-only.mp3", kSong));
  ASSERT_TRUE(
      SetFileAttributesW(toWide(m_folder / "read-only.mp3").c_str(), FILE_ATTRIBUTE_READONLY));
  // A song whose path runs past MAX_PATH, to show setting and reading the time is not held to that
  // limit.
  const std::string longPath = test::longFolder(m_folder) + "很长的路径里的一首歌.mp3";
  ASSERT_TRUE(writeFile(longPath, kSong));
  struct Case {
    const char* what;
    std::string path;
    std::int64_t set;
    std::int64_t read;  // FILETIME keeps 100 ns steps
  };
  // FILETIME counts 100 ns steps, so reads land on whole steps: 1'700'000'000'123'456'789 reads
  // back as ...700, and -86'400'000'000'059, before 1970, reads back as ...100, rounding to the
  // earlier step rather than toward zero.
  const Case cases[] = {
      {"10^9 s", song, 1'000'000'000'000'000'000, 1'000'000'000'000'000'000},
      {"between two steps", song, 1'700'000'000'123'456'789, 1'700'000'000'123'456'700},
      {"before 1970", song, -86'400'000'000'059, -86'400'000'000'100},
      {"1970 itself", song, 0, 0},
      {"a read-only file", m_folder / "read-only.mp3", 1'600'000'000'000'000'000,
       1'600'000'000'000'000'000},
      {"a path longer than MAX_PATH", longPath, 1'500'000'000'000'000'000,
       1'500'000'000'000'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting the time succeeds on a read-only file too, and leaves the contents as they were.
    EXPECT_TRUE(m_files.setModifiedTime(c.path, c.set));
    EXPECT_EQ(m_files.modifiedTime(c.path), c.read);
    EXPECT_EQ(readFile(c.path), kSong);
  }
  // The time set is the file's last-write time, nothing else of it.
  ASSERT_TRUE(m_files.setModifiedTime(song, 1'000'000'000'000'000'000));
  // Compared with `stored`, the FILETIME converted from the same moment, so the time set is
  // exactly the file's last-write time.
  const FILETIME set = lastWriteOf(song);
  EXPECT_EQ(CompareFileTime(&set, &stored), 0);
}

TEST_F(Win32FileSystemTest, MissingFilesAndFoldersHaveNoModificationTime) {
  ASSERT_TRUE(CreateDirectoryW(toWide(m_folder / "专辑").c_str(), nullptr));
  ASSERT_TRUE(writeFile(m_folder / "song.mp3", kSong));
  const FILETIME before = lastWriteOf(m_folder / "song.mp3");
  // Nothing to tell of, nothing to set: and the file beside them keeps its time.
  for (const std::string& path : {m_folder / "missing.mp3", m_folder / "missing\\song.mp3",
                                  m_folder / "专辑", m_folder.path(), std::string()}) {
    SCOPED_TRACE(path);
    // A folder, including the test folder itself, has no time to read or set, and neither does the
    // empty path or a missing file.
    EXPECT_EQ(m_files.modifiedTime(path), std::nullopt);
    EXPECT_FALSE(m_files.setModifiedTime(path, 1'000'000'000'000'000'000));
  }
  EXPECT_EQ(m_files.kind(m_folder / "missing.mp3"), PathKind::Missing);
  const FILETIME after = lastWriteOf(m_folder / "song.mp3");
  // The failed sets beside it did not touch the song's own time.
  EXPECT_EQ(CompareFileTime(&after, &before), 0);

  // A file can be given a time past what nanoseconds since 1970 hold (the year 2262).
  SYSTEMTIME year3000{3000, 1, 0, 1, 0, 0, 0, 0};
  FILETIME stored{};
  // The year 3000 fits a FILETIME but not signed 64-bit nanoseconds since 1970, which run out in
  // 2262; modifiedTime must give nullopt for it rather than a wrapped value.
  ASSERT_TRUE(SystemTimeToFileTime(&year3000, &stored));
  HANDLE file = CreateFileW(toWide(m_folder / "song.mp3").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &stored));
  CloseHandle(file);
  EXPECT_EQ(m_files.modifiedTime(m_folder / "song.mp3"), std::nullopt);
}

TEST(Win32FileSystem, SeparatesFoldersWithABackslash) {
  // The separator is fixed and needs no files, so it is checked on a plain adapter outside the
  // fixture.
  EXPECT_EQ(Win32FileSystem().separator(), '\\');
}

TEST(Win32Wildcard, MatchesNamesAsTheFileSystemComparesThem) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
  };
  // '?' matches one character even when that character is a UTF-16 surrogate pair, and case is
  // ignored for Cyrillic letters as for Latin ones; "*.mp3" matches ".mp3" and "a.mp3.mp3" but not
  // "song.mp3x".
  const Case cases[] = {
      {L"*.mp3", L"song.mp3", true},    {L"*.mp3", L"SONG.MP3", true},
      {L"*.mp3", L".mp3", true},        {L"*.mp3", L"song.mp3x", false},
      {L"*.mp3", L"song.mp", false},    {L"*.mp3", L"a.mp3.mp3", true},
      {L"ёлка.mp3", L"ЁЛКА.MP3", true}, {L"?.mp3", L"😀.mp3", true},
      {L"?.mp3", L"ab.mp3", false},     {L"*", L"anything", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches)
        << toUtf8(c.pattern) << " ~ " << toUtf8(c.name);
  }
}

}  // namespace
}  // namespace velkaro
