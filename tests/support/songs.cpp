#include "tests/support/songs.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace velkaro::test_support {

std::filesystem::path encodeSong(const std::filesystem::path& folder, double seconds,
                                 const std::string& lameFlags, const std::string& name) {
  const std::filesystem::path pcm = folder / (name + ".raw");
  {
    std::ofstream out(pcm, std::ios::binary);
    const auto samples = static_cast<long>(44100 * seconds);
    std::vector<std::int16_t> block;
    block.reserve(2 * 4410);
    for (long i = 0; i < samples; ++i) {
      const auto v = static_cast<std::int16_t>(8000.0 * ((i % 100) / 50.0 - 1.0));
      block.push_back(v);
      block.push_back(v);
      if (block.size() == block.capacity() || i + 1 == samples) {
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * sizeof(std::int16_t)));
        block.clear();
      }
    }
  }
  const std::filesystem::path mp3 = folder / name;
  const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian "
                              "-b 128 " + lameFlags + " '" + pcm.string() + "' '" +
                              mp3.string() + "'";
  const int status = std::system(command.c_str());
  std::filesystem::remove(pcm);
  if (status != 0) throw std::runtime_error("lame failed: " + command);
  return mp3;
}

}  // namespace velkaro::test_support
