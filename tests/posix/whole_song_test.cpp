#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "tests/support/test_files.h"

namespace velkaro {
namespace {

OutputPiece range(std::int64_t offset, std::int64_t count) { return {{offset, count}, {}}; }
OutputPiece given(std::string_view bytes) { return {{}, {bytes.begin(), bytes.end()}}; }

// A song small enough is read into memory once and its cut written from there; a longer one is
// read where asked and copied by the kernel. Both write the same bytes, and both refuse a song
// that changed after it was opened.
TEST(WholeSong, MemoryAndKernelCopyWriteTheSameAndRefuseAChangedSong) {
  TempDir dir;
  const std::string content = patterned(300'000);
  const std::string song = dir / "song.mp3";
  const std::vector<OutputPiece> pieces = {given("HDR"), range(5, 70'000), range(0, 0),
                                           given("\xff\xfb"), range(200'001, 99'999),
                                           range(3, 1)};
  const std::string expected = "HDR" + content.substr(5, 70'000) + "\xff\xfb" +
                               content.substr(200'001, 99'999) + content.substr(3, 1);
  for (const std::int64_t wholeUpTo : {PosixFileSystem::kWholeSongBytes, std::int64_t{0}}) {
    SCOPED_TRACE(wholeUpTo == 0 ? "read where asked" : "read whole");
    PosixFileSystem files(wholeUpTo);
    writeFile(song, content);
    {
      const std::unique_ptr<ReadableFile> file = files.openForReading(song);
      ASSERT_NE(file, nullptr);
      std::string middle(10, '\0');
      ASSERT_EQ(file->readAt(150'000, reinterpret_cast<std::uint8_t*>(middle.data()), 10), 10u);
      EXPECT_EQ(middle, content.substr(150'000, 10));
      ASSERT_EQ(files.writePieces(*file, pieces, dir / "cut.mp3"), FileError::None);
      EXPECT_EQ(readFile(dir / "cut.mp3"), expected);
    }
    {
      // Rewritten in place, the same size, after the open: whatever was read, nothing is written.
      // (A tick of the file times' clock first, for kernels whose clock has a coarse grain.)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::unique_ptr<ReadableFile> file = files.openForReading(song);
      ASSERT_NE(file, nullptr);
      const int fd = ::open(song.c_str(), O_WRONLY);
      ASSERT_EQ(::pwrite(fd, "xyz", 3, 100), 3);
      ::close(fd);
      EXPECT_EQ(files.writePieces(*file, pieces, dir / "other.mp3"), FileError::SourceChanged);
      EXPECT_EQ(listFolder(dir.path()).size(), 2u);  // the song and the first cut
    }
  }
}

}  // namespace
}  // namespace velkaro
