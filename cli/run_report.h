#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/records.h"
#include "core/folder_batch.h"

namespace velkaro {

// What a run tells as it goes: the progress line on a terminal, the per-song records on standard
// output, and at the end what was not written and why.
class RunReport : public BatchObserver {
 public:
  // `total`: the songs of the run, counted before it; the progress line shows none without.
  RunReport(const CommandLinePorts& ports, const CommandLineOptions& options, std::size_t total);

  void songStarting(const std::string& name) override { draw(name); }
  void songDone(const SongOutcome& song) override;

  // A folder's text for the end of the run: one that could not be read, an output folder that
  // could not be made.
  void folderFailed(const std::string& text) { m_folderTexts.push_back(text); }

  // The songs that follow are of a folder cut as an album, with this gain.
  void albumGain(const std::optional<AlbumGain>& album) { m_album = album; }

  // Clears the progress line and lists what was not written; true when everything was.
  bool finish();

 private:
  double elapsed() const;
  void draw(const std::string& name);
  void clear();

  const CommandLinePorts& m_ports;
  const CommandLineOptions& m_options;
  const TrimSeconds m_seconds;
  std::optional<AlbumGain> m_album;
  std::size_t m_total;
  double m_started;
  std::size_t m_done = 0;
  std::int64_t m_bytes = 0;
  bool m_drawn = false;
  std::vector<std::pair<std::string, std::string>> m_failures;  // song, reason
  std::vector<std::string> m_folderTexts;
};

}  // namespace velkaro
