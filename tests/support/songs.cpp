/*
 * Builds MP3 test songs by writing generated 16-bit stereo samples to a raw file in the given
 * folder and running the lame command-line encoder on it. encodePcm does the writing and encoding
 * for any per-sample function. encodeSong and encodeTwoToneSong only supply that function and the
 * lame flags. The raw file is removed after lame runs, whether or not it succeeded.
 */
#include "tests/support/songs.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace velkaro::test_support {

namespace {

// Encodes the 16-bit stereo PCM at 44.1 kHz that `sampleAt(i, channel)` gives.
template <typename SampleAt>
std::filesystem::path encodePcm(const std::filesystem::path& folder, double seconds,
                                const std::string& lameFlags, const std::string& name,
                                SampleAt sampleAt) {
  const std::filesystem::path pcm = folder / (name + ".raw");
  {
    // The inner scope closes the stream, flushing its last bytes, before lame reads the file.
    std::ofstream out(pcm, std::ios::binary);
    // The frame count is truncated: 2.5 s gives 110250 frames.
    const auto samples = static_cast<long>(44100 * seconds);
    std::vector<std::int16_t> block;
    block.reserve(2 * 4410);
    for (long i = 0; i < samples; ++i) {
      block.push_back(sampleAt(i, 0));
      block.push_back(sampleAt(i, 1));
      // Samples go out in blocks of at least 4410 frames, a tenth of a second. The shorter last
      // block is written when the final frame is reached.
      if (block.size() == block.capacity() || i + 1 == samples) {
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * sizeof(std::int16_t)));
        block.clear();
      }
    }
  }
  std::filesystem::path mp3 = folder / name;
  const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian " +
                              lameFlags + " '" + pcm.string() + "' '" + mp3.string() + "'";
  const int status = std::system(command.c_str());
  std::filesystem::remove(pcm);
  if (status != 0) throw std::runtime_error("lame failed: " + command);
  return mp3;
}

}  // namespace

std::filesystem::path encodeSong(const std::filesystem::path& folder, double seconds,
                                 const std::string& lameFlags, const std::string& name) {
  return encodePcm(folder, seconds, "-b 128 " + lameFlags, name, [](long i, int) {
    // A sawtooth with a period of 100 samples (441 Hz) on both channels: i % 100 of 0 gives -8000,
    // 50 gives 0 and 99 gives 7840.
    return static_cast<std::int16_t>(8000.0 * ((i % 100) / 50.0 - 1.0));
  });
}

std::filesystem::path encodeTwoToneSong(const std::filesystem::path& folder, double seconds,
                                        const std::string& lameFlags, const std::string& name) {
  return encodePcm(folder, seconds, lameFlags, name, [seconds](long i, int channel) {
    const double t = static_cast<double>(i) / 44100;
    if (t < 0.1) return std::int16_t{0};
    const double along = t / seconds;
    const double hush = along > 0.5 && along < 0.55 ? 0.01 : 1.0;
    // The sawtooth's peak grows from 2000 at the start to 12000 at the end, so every sample stays
    // inside the 16-bit range.
    const double saw = (2000.0 + 10000.0 * along) * ((i % 100) / 50.0 - 1.0);
    const double sine = std::sin(2 * std::numbers::pi * 660.0 * t);
    const double right = along < 0.5 ? 0.8 * saw + 2500.0 * sine : 6000.0 * sine;
    return static_cast<std::int16_t>(hush * (channel == 0 ? saw : right));
  });
}

}  // namespace velkaro::test_support
