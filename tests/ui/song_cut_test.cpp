/*
 * Checks that planCut keeps the same bytes for an untagged MP3 as computeTrimRange followed by
 * sliceBytes selects. It also checks that every song planCut cannot cut gives a plan that keeps no
 * audio and a matching problemBeforeWriting result. Both tests loop over case tables and use
 * SCOPED_TRACE to name the failing case.
 */
#include "ui/song_cut.h"

#include <gtest/gtest.h>

#include <numeric>

namespace velkaro {
namespace {

// Builds an MP3 measure with 0 and then the full size in its last two fields; the tests treat this
// shape as an untagged song.
SongMeasure mp3(std::int64_t size, std::int32_t lengthMs) {
  return {SongKind::Mp3, lengthMs, size, 0, size};
}

// Without tags the planned bytes are exactly the slice of the whole file, clamps included.
TEST(PlanCut, UntaggedSongKeepsExactlyTheSlice) {
  struct Case {
    std::int64_t size;
    std::int32_t lengthMs;
    const char* head;
    const char* tail;
  };
  // Covers the clamps: negative head or tail, a zero length, a head just short of the end, and 7
  // bytes over 3 ms with 1 ms trims.
  for (const Case& c : {Case{2'880'000, 180'000, "1", "2"}, Case{2'880'000, 180'000, "0", "0"},
                        Case{1000, 10'000, "9.99", "0"}, Case{1000, 10'000, "-5", "0"},
                        Case{1000, 10'000, "0", "-5"}, Case{1000, 0, "0", "0"},
                        Case{7, 3, "0.001", "0.001"}}) {
    SCOPED_TRACE(std::string(c.head) + " " + c.tail);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.size));
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    const CutPlan plan = planCut(mp3(c.size, c.lengthMs), {c.head, c.tail});
    const TrimRange range = computeTrimRange(static_cast<std::int32_t>(c.size), c.lengthMs,
                                             c.head, c.tail);
    const ByteBuffer slice = sliceBytes(bytes, range.start, range.count);
    EXPECT_EQ(plan.outputSize(), static_cast<std::int64_t>(slice.size()));
    ASSERT_EQ(plan.audio.count, static_cast<std::int64_t>(slice.size()));
    if (!slice.empty()) {
      // The first planned byte is compared with the slice's first byte by value, through the
      // counting pattern.
      EXPECT_EQ(bytes[static_cast<std::size_t>(plan.audio.offset)], slice[0]);
    }
  }
}

TEST(PlanCut, SongsThatCannotBeCutKeepNothingAndSayWhy) {
  const TrimSeconds none{"0", "0"};
  struct Case {
    const char* name;
    SongMeasure song;
    TrimSeconds seconds;
    CutProblem problem;
  };
  for (const Case& c : {
           // A size of 1 << 31 bytes (2 GiB) is too large. Head plus tail equal to the 3 s length
           // counts as too short, the same as when they exceed it.
           Case{"cannot read", {SongKind::CannotRead, 0, 0, 0, 0}, none, CutProblem::CannotRead},
           Case{"not an MP3", {SongKind::NotMp3, 0, 500, 0, 500}, none, CutProblem::NotMp3},
           Case{"2 GiB", {SongKind::Mp3, 1000, 1ll << 31, 0, 1ll << 31}, none,
                CutProblem::TooLarge},
           Case{"shorter than head plus tail", mp3(1000, 3000), {"2", "1.5"}, CutProblem::TooShort},
           Case{"exactly head plus tail", mp3(1000, 3000), {"2", "1"}, CutProblem::TooShort},
           Case{"fine", mp3(1000, 3000), {"1", "1"}, CutProblem::None},
       }) {
    SCOPED_TRACE(c.name);
    const CutPlan plan = planCut(c.song, c.seconds);
    EXPECT_EQ(problemBeforeWriting(plan, c.seconds), c.problem);
    EXPECT_EQ(plan.keepsAudio(), c.problem == CutProblem::None);
  }
}

}  // namespace
}  // namespace velkaro
