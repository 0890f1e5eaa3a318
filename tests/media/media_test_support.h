/*
 * Helpers for media tests that build fixture paths, read and write whole files as byte vectors,
 * and join byte vectors with +.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace velkaro::test {

using Bytes = std::vector<std::uint8_t>;

inline std::string fixture(const std::string& name) {
  return std::string(VELKARO_FIXTURE_DIR) + "/" + name;
}

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to the end of the stream; a file that cannot be opened gives an empty vector, not an
  // error.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream state after the write catches a failed open as well as a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Takes a by value and appends b to it, so {1,2} + {3} gives {1,2,3}.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using velkaro::TempDir;

}  // namespace velkaro::test
