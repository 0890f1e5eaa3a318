#include "window/program.h"

#include <optional>

#include "core/folder_batch.h"
#include "core/folder_cut.h"
#include "core/texts.h"
#include "window/number_field.h"
#include "window/song_drop.h"

namespace velkaro {

namespace {

// Shows each song's name on the batch button as the run reaches it.
class BatchProgress : public BatchObserver {
 public:
  explicit BatchProgress(Controls& controls) : m_controls(controls) {}
  void songStarting(const std::string& name) override {
    m_controls.setText(Control::BatchButton, name);
    m_controls.repaint(Control::BatchButton);
  }

 private:
  Controls& m_controls;
};

// Keeps a control disabled while it lives.
class DisabledWhile {
 public:
  DisabledWhile(Controls& controls, Control control) : m_controls(controls), m_control(control) {
    m_controls.setEnabled(m_control, false);
  }
  ~DisabledWhile() { m_controls.setEnabled(m_control, true); }
  DisabledWhile(const DisabledWhile&) = delete;
  DisabledWhile& operator=(const DisabledWhile&) = delete;

 private:
  Controls& m_controls;
  Control m_control;
};

// A save refused because the song changed while it was cut: the window's "保存失败!" with the
// reason the batch gives for such a song.
std::string songChangedText() {
  return std::string(text::kSaveFailed) + "\n" +
         text::problem(CutProblem::SongChanged, FileError::SourceChanged);
}

}  // namespace

Program::Program(ProgramPorts ports)
    : m_player(ports.player),
      m_meter(ports.meter),
      m_files(ports.files),
      m_dialog(ports.dialog),
      m_messages(ports.messages),
      m_process(ports.process) {}

void Program::attach(Controls& controls) { m_controls = &controls; }

TrimSeconds Program::readSeconds() const {
  return readTrimSeconds(m_controls->text(Control::HeadField),
                         m_controls->text(Control::TailField));
}

void Program::tell(std::string_view text) {
  m_messages.show(text, MessageIcon::None, text::kDefaultCaption);
}

void Program::hint(std::string_view text, MessageIcon icon) {
  m_messages.show(text, icon, text::kHintCaption);
}

void Program::clicked(Control control) {
  switch (control) {
    case Control::ChooseButton:
      chooseSong();
      break;
    case Control::PlayButton:
      play();
      break;
    case Control::PauseButton:
      pause();
      break;
    case Control::StopButton:
      stop();
      break;
    case Control::CutButton:
      cutFile();
      break;
    case Control::BatchButton:
      cutFolder();
      break;
    default:
      // The head-and-tail preview button has no action; nothing else is clicked.
      break;
  }
}

void Program::focusLost(Control control) {
  if (control != Control::HeadField && control != Control::TailField) return;
  const std::string current = m_controls->text(control);
  const std::string normalized = normalizeNumberField(current);
  if (normalized != current) m_controls->setText(control, normalized);
}

void Program::timerTick() {
  if (m_player.state() != PlayerState::Playing) return;
  m_controls->setText(Control::PositionLabel, text::positionLabel(m_player.position()));
}

void Program::willBeDestroyed() { m_player.close(); }

bool Program::takesDrop(std::span<const std::string> paths) { return isOneSong(m_files, paths); }

void Program::dropped(std::span<const std::string> paths) {
  // Checked again: the file may have changed between the drag and the drop.
  if (isOneSong(m_files, paths)) loadSong(paths.front());
}

void Program::chooseSong() {
  const std::optional<std::string> path = m_dialog.choose(DialogType::Open);
  if (!path) return;
  loadSong(*path);
}

void Program::loadSong(const std::string& path) {
  m_song = path;
  m_dialog.remember(path);
  m_controls->setText(Control::PathField, path);
  SongMeasure song = m_meter.measure(path);
  // Only a cut holds the song open; the player may want it to itself.
  song.file.reset();
  if (song.kind != SongKind::Mp3 || !m_player.open(path, song.lengthMs)) {
    hint(text::kCannotOpenSong, MessageIcon::Exclamation);
    m_process.exit(0);
    return;
  }
  showLength(song.lengthMs);
}

void Program::showLength(std::int32_t lengthMs) {
  m_controls->setText(Control::LengthLabel, text::lengthLabel(lengthMs));
}

void Program::play() {
  if (m_player.state() == PlayerState::Stopped) m_player.play();
  if (m_player.state() == PlayerState::Paused) m_player.resume();
}

void Program::pause() {
  if (m_player.state() == PlayerState::Playing) m_player.pause();
}

void Program::stop() {
  if (m_player.state() != PlayerState::NotReady) m_player.stop();
}

void Program::cutFile() {
  if (m_song.empty()) {
    tell(text::kChooseSongFirst);
    return;
  }
  const TrimSeconds seconds = readSeconds();
  // The song as it is now: a save over it since it was chosen has changed its length. The
  // seconds are tried against it before the dialog asks for a name.
  if (!cutPlanned(planCut(m_meter.measure(m_song), seconds, m_files, m_song), seconds)) return;
  const std::optional<std::string> target = m_dialog.choose(DialogType::Save);
  if (!target) return;
  // The dialog may stay open for long, and another program (a tag editor) may save the song
  // meanwhile: it is measured again, and the cut is of the song as it is once a name is chosen.
  // Nothing holds the song open while the dialog is up, so that such a save is not refused.
  const CutPlan plan = planCut(m_meter.measure(m_song), seconds, m_files, m_song);
  if (!cutPlanned(plan, seconds)) return;
  // A player may hold its song open so that nothing can replace it; saving over the song closes
  // it first, and preview then plays the song as it is on disk.
  const bool overTheSong = m_files.sameFile(*target, m_song);
  if (overTheSong) m_player.close();
  const FileError saved = writeCut(m_files, m_song, plan, *target);
  if (overTheSong) {
    // The window shows the playing time of the song that now plays and that the next cut takes.
    const std::int32_t lengthMs = m_meter.measure(m_song).lengthMs;
    m_player.open(m_song, lengthMs);
    showLength(lengthMs);
  }
  if (saved == FileError::None) {
    hint(text::kSaved, MessageIcon::Information);
  } else if (saved == FileError::SourceChanged) {
    hint(songChangedText(), MessageIcon::Exclamation);
  } else {
    hint(text::kSaveFailed, MessageIcon::Exclamation);
  }
}

bool Program::cutPlanned(const CutPlan& plan, const TrimSeconds& seconds) {
  switch (judgeCut(plan, seconds)) {
    case CutVerdict::Cut:
      return true;
    case CutVerdict::SecondsDoNotFit:
      tell(text::kSecondsDoNotFit);
      return false;
    case CutVerdict::SongChanged:
      hint(songChangedText(), MessageIcon::Exclamation);
      return false;
    default:
      // The window names no reason: a song it cannot cut keeps nothing.
      hint(text::kNothingKept, MessageIcon::Exclamation);
      return false;
  }
}

void Program::cutFolder() {
  std::optional<DisabledWhile> disabled(std::in_place, *m_controls, Control::BatchButton);
  if (m_song.empty()) {
    tell(text::kChooseSongFirst);
    return;
  }
  const FolderCut cut = planFolderCut(m_meter, m_files, m_song, PathKind::File, readSeconds());
  if (!cut.secondsFit) {
    tell(text::kSecondsDoNotFit);
    return;
  }
  BatchProgress progress(*m_controls);
  const BatchSummary summary = runFolderBatch(m_meter, m_files, cut.job, progress);
  // Clicks made while the run kept the window waiting were meant for a window that could not
  // answer; delivered now they could start a second run nobody asked for.
  m_controls->discardPendingInput();
  disabled.reset();
  m_controls->setText(Control::BatchButton, text::kCutFolderDone);
  const std::string failures = batchFailureText(summary, cut.job.outputFolder);
  if (!failures.empty()) hint(failures, MessageIcon::Exclamation);
}

}  // namespace velkaro
