#include "trim/audio_region.h"

// First cut: the whole file, accepted as it is; the real tag and frame checks follow.
namespace velkaro {

AudioRegion findAudioRegion(std::int64_t fileSize, const ReadAt&) { return {0, fileSize}; }

bool looksLikeMpegAudio(const AudioRegion& region, const ReadAt&) { return region.end > region.begin; }

}  // namespace velkaro
