#include "core/song_cut.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "core/song_meter.h"
#include "core/texts.h"
#include "tests/support/fakes.h"

namespace velkaro {
namespace {

// Songs measured by a meter that knows only lengths: the plan reads nothing of them.
fake::FakeFileSystem noFiles;

CutPlan plan(const SongMeasure& song, const TrimSeconds& seconds) {
  return planCut(song, seconds, noFiles, "/m/song.mp3");
}

SongMeasure mp3(std::int64_t size, std::int32_t lengthMs) {
  return {SongKind::Mp3, lengthMs, size, 0, size, {}, {}};
}

// Without tags the kept audio is the trim range's slice of the whole file, clamps included. The
// offsets are worked out by hand: a byte figure N skips the first N - 1 bytes.
TEST(PlanCut, UntaggedSongKeepsExactlyTheSlice) {
  const struct {
    std::int64_t size;
    std::int32_t lengthMs;
    const char* head;
    const char* tail;
    std::int64_t offset;
    std::int64_t count;
  } cases[] = {
      {2'880'000, 180'000, "1", "2", 15'999, 2'832'000},  // 16 bytes a millisecond
      {2'880'000, 180'000, "0", "0", 0, 2'880'000},
      {1000, 10'000, "9.99", "0", 998, 1},  // start 999, count 1
      {1000, 10'000, "-5", "0", 0, 1000},   // a start before the file is clamped to it
      {1000, 10'000, "0", "-5", 0, 1000},   // a count beyond the file is clamped to it
      {1000, 0, "0", "0", 0, 0},            // no playing time: nothing is kept
      {7, 3, "0.001", "0.001", 1, 2},       // start 2.33, count 2.33
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " " + c.tail);
    const CutPlan cut = plan(mp3(c.size, c.lengthMs), readTrimSeconds(c.head, c.tail));
    EXPECT_EQ(cut.audio, (ByteRange{c.offset, c.count}));
    EXPECT_EQ(cut.outputSize(), c.count);
  }
}

// Tags come through whole around the kept audio, which is cut from the audio alone.
TEST(PlanCut, TaggedSongKeepsItsTagsWhole) {
  // 100 bytes of ID3v2, 1000 of audio over 10 s, 128 of ID3v1.
  const SongMeasure song{SongKind::Mp3, 10'000, 1228, 100, 1100, {}, {}};
  const CutPlan cut = plan(song, readTrimSeconds("1", "2"));
  ASSERT_EQ(cut.pieces.size(), 3u);
  EXPECT_EQ(cut.pieces[0].source, (ByteRange{0, 100}));
  EXPECT_EQ(cut.pieces[1].source, (ByteRange{199, 700}));  // start 100, count 700 over the audio
  EXPECT_EQ(cut.pieces[2].source, (ByteRange{1100, 128}));
  EXPECT_EQ(cut.outputSize(), 928);
}

TEST(JudgeCut, SaysWhySongsCannotBeCut) {
  const TrimSeconds none = readTrimSeconds("0", "0");
  struct Case {
    const char* name;
    SongMeasure song;
    TrimSeconds seconds;
    CutVerdict verdict;
    CutProblem problem;
  };
  for (const Case& c : {
           Case{"cannot read", {SongKind::CannotRead, 0, 0, 0, 0, {}, {}}, none,
                CutVerdict::CannotRead, CutProblem::CannotRead},
           Case{"not an MP3", {SongKind::NotMp3, 0, 500, 0, 500, {}, {}}, none, CutVerdict::NotMp3,
                CutProblem::NotMp3},
           Case{"2 GiB", {SongKind::Mp3, 1000, 1ll << 31, 0, 1ll << 31, {}, {}}, none,
                CutVerdict::TooLarge, CutProblem::TooLarge},
           Case{"audio beyond the file", {SongKind::Mp3, 1000, 500, 0, 600, {}, {}}, none,
                CutVerdict::CannotRead, CutProblem::CannotRead},
           Case{"shorter than head plus tail", mp3(1000, 3000), readTrimSeconds("2", "1.5"),
                CutVerdict::SecondsDoNotFit, CutProblem::TooShort},
           Case{"exactly head plus tail", mp3(1000, 3000), readTrimSeconds("2", "1"),
                CutVerdict::NothingKept, CutProblem::TooShort},
           Case{"fine", mp3(1000, 3000), readTrimSeconds("1", "1"), CutVerdict::Cut,
                CutProblem::None},
       }) {
    SCOPED_TRACE(c.name);
    const CutPlan cut = plan(c.song, c.seconds);
    const CutVerdict verdict = judgeCut(cut, c.seconds);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(problemOf(verdict), c.problem);
    EXPECT_EQ(cut.keepsAudio(), c.problem == CutProblem::None);
  }
}

// What the plan learned while laying out a cut to the sample, and the reason the user is given:
// a damaged song is not told it is a Layer I/II one, and a cut whose ends meet keeps nothing.
TEST(JudgeCut, NamesWhatACutToTheSampleMet) {
  TrimSeconds silence = readTrimSeconds("0", "0");
  silence.silence.head = true;
  const struct {
    const char* what;
    bool CutPlan::*flag;
    CutVerdict verdict;
    CutProblem problem;
  } cases[] = {
      {"no timeline to cut on", &CutPlan::notToTheSample, CutVerdict::NotToTheSample,
       CutProblem::NotToTheSample},
      {"the ends do not decode", &CutPlan::cannotDecode, CutVerdict::CannotDecode,
       CutProblem::CannotDecode},
      {"the end at or before the start", &CutPlan::keepsNothing, CutVerdict::NothingKept,
       CutProblem::TooShort},
      {"silent throughout", &CutPlan::allSilence, CutVerdict::AllSilence, CutProblem::AllSilence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CutPlan cut = plan(mp3(1000, 3000), readTrimSeconds("0", "0"));
    ASSERT_EQ(judgeCut(cut, silence), CutVerdict::Cut);
    cut.*c.flag = true;
    EXPECT_EQ(judgeCut(cut, silence), c.verdict);
    EXPECT_EQ(problemOf(c.verdict), c.problem);
  }
  EXPECT_NE(text::problem(CutProblem::CannotDecode), text::problem(CutProblem::NotToTheSample));
}

// A batch tries the seconds against the chosen song only when it is an MP3; anything else is
// left to the batch, which lists it with its reason.
TEST(SecondsFitChosenSong, TriesOnlyAnMp3) {
  EXPECT_TRUE(secondsFitChosenSong(mp3(1000, 3000), readTrimSeconds("1", "2")));
  EXPECT_FALSE(secondsFitChosenSong(mp3(1000, 3000), readTrimSeconds("1", "2.001")));
  EXPECT_TRUE(secondsFitChosenSong({SongKind::NotMp3, 0, 500, 0, 500, {}, {}},
                                   readTrimSeconds("9", "9")));
}

TEST(ProblemText, NamesWhyAWriteFailed) {
  const struct {
    FileError error;
    CutProblem problem;
    const char* text;
  } cases[] = {
      {FileError::NoSpace, CutProblem::CannotWrite, "无法写入（磁盘已满）"},
      {FileError::NoPermission, CutProblem::CannotWrite, "无法写入（没有写入权限）"},
      {FileError::IsFolder, CutProblem::CannotWrite, "无法写入（同名的文件夹已存在）"},
      {FileError::TooLarge, CutProblem::CannotWrite, "无法写入（超过文件大小限制）"},
      {FileError::Other, CutProblem::CannotWrite, "无法写入"},
      {FileError::SourceChanged, CutProblem::SongChanged, "剪辑时歌曲被改动了"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problemOf(c.error), c.problem);
    EXPECT_EQ(text::problem(problemOf(c.error), c.error), c.text);
  }
  EXPECT_EQ(problemOf(FileError::None), CutProblem::None);
}

// A song that another program changes while it is cut is never written, whatever the change
// and whenever it comes between the measure and the end of the copy: the cut reads the song
// through the handle its measure holds, and the copy asks it at the end whether the song is
// as it was.
TEST(WriteCut, SongChangedWhileCutIsNotWritten) {
  using Bytes = std::vector<std::uint8_t>;
  std::ifstream in(std::string(VELKARO_FIXTURE_DIR) + "/id3v2_tagged.mp3", std::ios::binary);
  const Bytes original{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(original.size(), 4000u);
  const struct {
    const char* change;
    std::function<void(Bytes&)> apply;
    bool touched;
  } changes[] = {
      // A tag editor's longer title over the same number of bytes.
      {"other bytes, same size", [](Bytes& b) { b[20] ^= 0x5A; }, false},
      // The same bytes, but the file system says the file was written (its times set back).
      {"times only", [](Bytes&) {}, true},
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, false},
      {"grown", [](Bytes& b) { b.insert(b.end(), 1000, 0x55); }, false},
      {"replaced by another song", [](Bytes& b) { b.assign(b.size(), 0); }, false},
      {"audio overwritten, same size",
       [](Bytes& b) {
         for (std::size_t i = b.size() / 3; i < b.size(); ++i) {
           b[i] = static_cast<std::uint8_t>(i * 37);
         }
       },
       false},
  };
  enum class Moment { BeforePlanning, BeforeCopying, DuringCopy };
  for (const auto& c : changes) {
    for (const Moment moment :
         {Moment::BeforePlanning, Moment::BeforeCopying, Moment::DuringCopy}) {
      SCOPED_TRACE(std::string(c.change) + " at moment " +
                   std::to_string(static_cast<int>(moment)));
      fake::FakeFileSystem files;
      files.files["/m/song.mp3"] = original;
      Mp3SongMeter meter(files);
      const auto change = [&] {
        c.apply(files.files["/m/song.mp3"]);
        if (c.touched) files.touched.insert("/m/song.mp3");
      };
      const TrimSeconds seconds = readTrimSeconds("0.2", "0.2");
      const SongMeasure song = meter.measure("/m/song.mp3");
      ASSERT_EQ(song.kind, SongKind::Mp3);
      if (moment == Moment::BeforePlanning) change();
      const CutPlan plan = planCut(song, seconds, files, "/m/song.mp3");
      if (moment == Moment::BeforeCopying) change();
      if (moment == Moment::DuringCopy) files.duringCopy = change;
      const CutVerdict verdict = judgeCut(plan, seconds);
      if (verdict == CutVerdict::Cut) {
        EXPECT_EQ(writeCut(files, "/m/song.mp3", plan, "/m/out.mp3"), FileError::SourceChanged);
      } else {
        EXPECT_EQ(verdict, CutVerdict::SongChanged);
      }
      EXPECT_FALSE(files.files.contains("/m/out.mp3"));
    }
  }
}

}  // namespace
}  // namespace velkaro
