#pragma once

#include <filesystem>
#include <string>

namespace velkaro::test_support {

// A tone of the given length as 16-bit stereo PCM at 44.1 kHz, encoded by lame at 128 kbit/s
// with the extra flags given ("-t" leaves out the Info header). Throws when lame fails.
std::filesystem::path encodeSong(const std::filesystem::path& folder, double seconds,
                                 const std::string& lameFlags, const std::string& name);

}  // namespace velkaro::test_support
