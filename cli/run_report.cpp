/*
 * Reports a batch run to the command-line streams as it goes. songStarting redraws a progress line
 * on standard error when that is a terminal; songDone counts the song and its bytes, keeps any
 * failure for later, and prints the song's record to standard output; finish prints a summary, the
 * folder texts and the sorted failures. Every write to either stream first calls clear, so no text
 * lands on the end of a drawn progress line.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli/text_output.h"
#include "core/texts.h"

namespace velkaro {

namespace {

// One decimal, e.g. 12.345 seconds gives "12.3".
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

// The clock is read once here; without one (now empty) the start and elapsed are both 0, so no
// speed is ever drawn.
RunReport::RunReport(const CommandLinePorts& ports, const CommandLineOptions& options,
                     std::size_t total)
    : m_ports(ports),
      m_options(options),
      m_seconds(secondsOf(options)),
      m_total(total),
      m_started(ports.now ? ports.now() : 0.0) {}

void RunReport::songDone(const SongOutcome& song) {
  // Counts failed songs too; finish subtracts the failures to get how many were written.
  ++m_done;
  m_bytes += song.plan.song.fileSize;
  if (song.problem != CutProblem::None) {
    m_failures.emplace_back(shownName(song.source), text::problem(song.problem, song.writeError));
  } else if (song.plan.samples && song.plan.samples->withinOneFrame) {
    // Erased first, or the note would be appended to the progress line on the terminal.
    clear();
    m_ports.err << text::nameAndReason(shownName(song.source), text::kWithinOneFrame) << "\n";
  }
  if (printsSongRecords(m_options, m_seconds)) {
    clear();
    // The album gain set by albumGain applies to every later song until it is set again.
    m_ports.out << songRecord(song, m_options.dryRun, m_options.json, m_seconds,
                              m_album ? &*m_album : nullptr)
                << "\n";
    m_ports.out.flush();
  }
}

bool RunReport::finish() {
  clear();
  if (m_ports.errIsTerminal && m_total > 0) {
    // E.g. 10 songs done with 2 failures reports 8 written.
    const std::size_t written = m_done - m_failures.size();
    m_ports.err << text::runSummary(m_options.dryRun, written, m_total, secondsText(elapsed()))
                << "\n";
  }
  for (const std::string& text : m_folderTexts) m_ports.err << text << "\n";
  if (!m_failures.empty()) {
    // A folder lists its songs in no useful order; sorted, the list reads and compares well.
    std::stable_sort(m_failures.begin(), m_failures.end());
    m_ports.err << m_failures.size() << text::songsNotCut(m_options.dryRun) << "\n";
    for (const auto& [source, problem] : m_failures) {
      m_ports.err << text::nameAndReason(source, problem) << "\n";
    }
  }
  m_ports.err.flush();
  // A folder that failed also makes the run count as not fully written.
  return m_failures.empty() && m_folderTexts.empty();
}

double RunReport::elapsed() const { return m_ports.now ? m_ports.now() - m_started : 0.0; }

void RunReport::draw(const std::string& name) {
  if (!m_ports.errIsTerminal) return;
  std::string line =
      text::progressVerb(m_options.dryRun) + std::to_string(m_done) + "/" + std::to_string(m_total);
  const double seconds = elapsed();
  if (m_done > 0 && seconds > 0) {
    char speed[48];
    // E.g. 50,000,000 bytes in 10 s shows "  5.0 MB/s".
    std::snprintf(speed, sizeof speed, "  %.1f MB/s", static_cast<double>(m_bytes) / seconds / 1e6);
    line += speed;
  }
  line += "  " + name;
  // The last column is left free: writing into it makes some terminals wrap.
  const std::size_t columns = m_ports.columns > 1 ? m_ports.columns - 1 : 1;
  // "\r" returns to the line's start and ESC [ K erases whatever a longer earlier line left
  // behind.
  m_ports.err << "\r" << terminalLine(line, columns) << "\033[K";
  m_ports.err.flush();
  m_drawn = true;
}

void RunReport::clear() {
  if (!m_drawn) return;
  m_ports.err << "\r\033[K";
  m_ports.err.flush();
  m_drawn = false;
}

}  // namespace velkaro
