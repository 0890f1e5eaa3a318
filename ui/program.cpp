#include "ui/program.h"

#include <optional>

#include "trim/clock_text.h"
#include "ui/folder_batch.h"
#include "ui/main_window_layout.h"
#include "ui/number_field.h"

namespace velkaro {

namespace {
constexpr std::string_view kCaptionHint = "提示";
constexpr std::string_view kBatchDoneCaption = "！！！剪辑此文件夹下的所有文件夹！！！";

// Shows each song's name on the batch button as the run reaches it.
class BatchProgress : public BatchObserver {
 public:
  explicit BatchProgress(Controls& controls) : m_controls(controls) {}
  void songStarting(const std::string& name) override {
    m_controls.setText(control::kBatchButton, name);
    m_controls.repaint(control::kBatchButton);
  }

 private:
  Controls& m_controls;
};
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
  return {m_controls->text(control::kHeadField), m_controls->text(control::kTailField)};
}

void Program::clicked(std::string_view control) {
  using namespace control;
  if (control == kChooseButton) {
    chooseSong();
  } else if (control == kPlayButton) {
    play();
  } else if (control == kPauseButton) {
    pause();
  } else if (control == kStopButton) {
    stop();
  } else if (control == kCutButton) {
    cutFile();
  } else if (control == kBatchButton) {
    cutFolder();
  }
  // The head-and-tail preview button has no action.
}

void Program::focusLost(std::string_view control) {
  if (control != control::kHeadField && control != control::kTailField) return;
  const std::string current = m_controls->text(control);
  const std::string normalized = normalizeNumberField(current);
  if (normalized != current) m_controls->setText(control, normalized);
}

void Program::timerTick() {
  if (m_controls == nullptr || m_player.state() != PlayerState::Playing) return;
  m_controls->setText(control::kPositionLabel, "当前:" + formatClock(m_player.position()));
}

void Program::willBeDestroyed() { m_player.close(); }

void Program::chooseSong() {
  const std::optional<std::string> path = m_dialog.choose(DialogType::Open);
  if (!path) return;
  loadSong(*path);
}

void Program::loadSong(const std::string& path) {
  m_song = path;
  m_dialog.remember(path);
  m_controls->setText(control::kPathField, path);
  const SongMeasure song = m_meter.measure(path);
  if (song.kind != SongKind::Mp3 || !m_player.open(path)) {
    m_messages.show("系统错误!无法进行转换!", MessageIcon::Exclamation, kCaptionHint);
    m_process.exit(0);
    return;
  }
  showLength(song.lengthMs);
}

void Program::showLength(std::int32_t lengthMs) {
  m_controls->setText(control::kLengthLabel, "歌曲总时间:" + formatClock(lengthMs));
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
    m_messages.show("请选择文件！");
    return;
  }
  const TrimSeconds seconds = readSeconds();
  // The song as it is now: a save over it since it was chosen has changed its length.
  const SongMeasure song = m_meter.measure(m_song);
  if (!trimFits(seconds.head, seconds.tail, song.lengthMs)) {
    m_messages.show("请正确填写待剪切时间！");
    return;
  }
  const CutPlan plan = planCut(song, seconds);
  if (!plan.keepsAudio()) {
    m_messages.show("请选择要剪切部分数据!", MessageIcon::Exclamation, kCaptionHint);
    return;
  }
  const std::optional<std::string> target = m_dialog.choose(DialogType::Save);
  if (!target) return;
  // A player may hold its song open so that nothing can replace it; saving over the song closes
  // it first, and preview then plays the song as it is on disk.
  const bool overTheSong = m_files.sameFile(*target, m_song);
  if (overTheSong) m_player.close();
  const bool saved = writeCut(m_files, m_song, plan, *target);
  if (overTheSong) {
    m_player.open(m_song);
    // The window shows the playing time of the song that now plays and that the next cut takes.
    showLength(m_meter.measure(m_song).lengthMs);
  }
  if (saved) {
    m_messages.show("保存成功!", MessageIcon::Information, kCaptionHint);
  } else {
    m_messages.show("保存失败!", MessageIcon::Exclamation, kCaptionHint);
  }
}

void Program::cutFolder() {
  using namespace control;
  m_controls->setEnabled(kBatchButton, false);
  if (m_song.empty()) {
    m_messages.show("请选择文件！");
    m_controls->setEnabled(kBatchButton, true);
    return;
  }
  BatchJob job;
  job.seconds = readSeconds();
  if (!trimFits(job.seconds.head, job.seconds.tail, m_meter.measure(m_song).lengthMs)) {
    m_messages.show("请正确填写待剪切时间！");
    m_controls->setEnabled(kBatchButton, true);
    return;
  }
  const char separator = m_files.separator();
  job.folder = folderOf(m_song, separator);
  job.outputFolder = job.folder + std::string(kOutputFolderName) + separator;
  BatchProgress progress(*m_controls);
  const BatchSummary summary = runFolderBatch(m_meter, m_files, job, progress);
  // Clicks made while the run kept the window waiting were meant for a window that could not
  // answer; delivered now they could start a second run nobody asked for.
  m_controls->discardPendingInput();
  m_controls->setEnabled(kBatchButton, true);
  m_controls->setText(kBatchButton, kBatchDoneCaption);
  const std::string failures = batchFailureText(summary, job.outputFolder);
  if (!failures.empty()) m_messages.show(failures, MessageIcon::Exclamation, kCaptionHint);
}

}  // namespace velkaro
