#include "window/program.h"

#include <optional>
#include <tuple>
#include <utility>

#include "core/folder_batch.h"
#include "core/folder_cut.h"
#include "core/texts.h"
#include "window/menu_options.h"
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

// "保存成功!", and under it the silence cut at each end cut so.
std::string savedText(const CutPlan& plan) {
  std::string saved(text::kSaved);
  if (!plan.samples || (!plan.headSilence && !plan.tailSilence)) return saved;
  const auto seconds = [&](const std::optional<CutPlan::SilenceEnd>& end) {
    return end ? std::optional<double>(static_cast<double>(end->dropped) / plan.samples->sampleRate)
               : std::nullopt;
  };
  return saved + "\n" + text::silenceCutLine(seconds(plan.headSilence), seconds(plan.tailSilence));
}

// The options that are on or off, by their menu item.
bool* switchOf(CutOptions& options, MenuItem item) {
  switch (item) {
    case MenuItem::SampleAccurate:
      return &options.toTheSample;
    case MenuItem::HeadSilence:
      return &options.silence.head;
    case MenuItem::TailSilence:
      return &options.silence.tail;
    case MenuItem::KeepTime:
      return &options.keepTime;
    default:
      return nullptr;
  }
}

}  // namespace

Program::Program(ProgramPorts ports)
    : m_player(ports.player),
      m_meter(ports.meter),
      m_files(ports.files),
      m_dialog(ports.dialog),
      m_messages(ports.messages),
      m_process(ports.process),
      m_settings(ports.settings) {}

void Program::attach(Controls& controls, Menu* menu) {
  m_controls = &controls;
  m_menu = menu;
  if (m_settings) m_options = readKeptOptions(*m_settings);
  // Hearing the cut waits for a song.
  if (m_menu) m_menu->setEnabled(MenuItem::PreviewCut, false);
  showOptions();
}

TrimSeconds Program::readSeconds() const {
  return trimSecondsWith(m_controls->text(Control::HeadField), m_controls->text(Control::TailField),
                         m_options);
}

void Program::showOptions() {
  if (m_menu) {
    for (const MenuItem item : {MenuItem::SampleAccurate, MenuItem::HeadSilence,
                                MenuItem::TailSilence, MenuItem::KeepTime}) {
      m_menu->setChecked(item, *switchOf(m_options, item));
    }
    m_menu->setChecked(keptSilenceItem(m_options.silence.keepSeconds), true);
    m_menu->setChecked(fadeItem(false, m_options.fadeInSeconds), true);
    m_menu->setChecked(fadeItem(true, m_options.fadeOutSeconds), true);
    m_menu->setChecked(MenuItem::Normalize, m_options.normalizeLufs.has_value());
  }
  // An end cut at its silence takes no seconds: its field rests, holding its value for later.
  // Fields start enabled, so only a change is passed on.
  for (auto [field, enabled, silent] :
       {std::tuple{Control::HeadField, &m_headFieldEnabled, m_options.silence.head},
        {Control::TailField, &m_tailFieldEnabled, m_options.silence.tail}}) {
    if (*enabled == !silent) continue;
    *enabled = !silent;
    m_controls->setEnabled(field, *enabled);
  }
}

void Program::keepOptions() {
  if (m_settings) velkaro::keepOptions(*m_settings, m_options);
}

void Program::menuChosen(MenuItem item) {
  if (item == MenuItem::PreviewCut) {
    previewCut();
    return;
  }
  if (bool* on = switchOf(m_options, item)) {
    *on = !*on;
  } else if (const std::optional<double> kept = keptSilenceOf(item)) {
    m_options.silence.keepSeconds = *kept;
  } else if (const std::optional<FadeChoice> fade = fadeOf(item)) {
    (fade->fadeOut ? m_options.fadeOutSeconds : m_options.fadeInSeconds) = fade->seconds;
  } else if (item == MenuItem::Normalize) {
    // The window brings songs to the reference loudness only.
    m_options.normalizeLufs =
        m_options.normalizeLufs ? std::nullopt : std::optional<double>(kReferenceLufs);
  } else {
    return;
  }
  showOptions();
  keepOptions();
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
  if (m_menu) m_menu->setEnabled(MenuItem::PreviewCut, true);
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
  const FileError saved = writeCut(m_files, m_song, plan, *target, m_options.keepTime);
  if (overTheSong) {
    // The window shows the playing time of the song that now plays and that the next cut takes.
    const std::int32_t lengthMs = m_meter.measure(m_song).lengthMs;
    m_player.open(m_song, lengthMs);
    showLength(lengthMs);
  }
  if (saved == FileError::None) {
    hint(savedText(plan), MessageIcon::Information);
  } else if (saved == FileError::SourceChanged) {
    hint(songChangedText(), MessageIcon::Exclamation);
  } else {
    hint(text::kSaveFailed, MessageIcon::Exclamation);
  }
}

bool Program::cutPlanned(const CutPlan& plan, const TrimSeconds& seconds) {
  const CutVerdict verdict = judgeCut(plan, seconds);
  switch (verdict) {
    case CutVerdict::Cut:
      return true;
    case CutVerdict::SecondsDoNotFit:
      tell(text::kSecondsDoNotFit);
      return false;
    case CutVerdict::SongChanged:
      hint(songChangedText(), MessageIcon::Exclamation);
      return false;
    case CutVerdict::NotToTheSample:
    case CutVerdict::CannotDecode:
    case CutVerdict::AllSilence:
    case CutVerdict::NoLevelChange:
      // Asked for by an option of the menu: the user is told why the song does not allow it.
      hint(text::problem(problemOf(verdict)), MessageIcon::Exclamation);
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
  FolderCut cut = planFolderCut(m_meter, m_files, m_song, PathKind::File, readSeconds());
  cut.job.keepTime = m_options.keepTime;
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

void Program::previewCut() {
  if (m_song.empty()) {
    tell(text::kChooseSongFirst);
    return;
  }
  // The plan a save would make now, options included; only its times are used.
  const TrimSeconds seconds = readSeconds();
  const CutPlan plan = planCut(m_meter.measure(m_song), seconds, m_files, m_song);
  if (!cutPlanned(plan, seconds)) return;
  const std::vector<PlayStretch> stretches = previewStretches(plan);
  if (!stretches.empty()) m_player.playStretches(stretches);
}

}  // namespace velkaro
