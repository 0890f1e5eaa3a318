#pragma once

#include <filesystem>
#include <string>

namespace velkaro::test_support {

// A tone of the given length as 16-bit stereo PCM at 44.1 kHz, encoded by lame at 128 kbit/s
// with the extra flags given ("-t" leaves out the Info header). Throws when lame fails.
std::filesystem::path encodeSong(const std::filesystem::path& folder, double seconds,
                                 const std::string& lameFlags, const std::string& name);

// A song whose two channels differ, so that every channel mode codes two channels that are not
// one: after a tenth of a second of silence, a sawtooth that swells from quiet to loud on the
// left; on the right, for the first half, mostly the same sawtooth with a sine over it (joint
// stereo codes such frames as mid and side), then the sine alone (coded as left and right); a
// moment of near silence in the middle. Given as 16-bit stereo PCM at 44.1 kHz to lame with
// only the flags given (bitrate, mode, rate and the rest). Throws when lame fails.
std::filesystem::path encodeTwoToneSong(const std::filesystem::path& folder, double seconds,
                                        const std::string& lameFlags, const std::string& name);

}  // namespace velkaro::test_support
