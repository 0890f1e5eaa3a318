#include "ui/program.h"

#include <cstdint>
#include <utility>

#include "trim/clock_text.h"
#include "ui/number_field.h"
#include "ui/window_description.h"

namespace velkaro {

namespace {
constexpr std::string_view kCaptionHint = "提示";
constexpr std::string_view kOutputFolder = "剪辑后的文件/";
constexpr std::string_view kBatchDoneCaption = "！！！剪辑此文件夹下的所有文件夹！！！";
}  // namespace

std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

Program::Program(ProgramPorts ports)
    : m_player(ports.player),
      m_files(ports.files),
      m_dialog(ports.dialog),
      m_messages(ports.messages),
      m_process(ports.process) {
  m_process.registerCleanup([this] { releaseLastCut(); });
}

void Program::attach(Controls& controls) { m_controls = &controls; }

std::string Program::text(std::string_view control) const { return m_controls->text(control); }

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
  const std::string current = text(control);
  const std::string normalized = normalizeNumberField(current);
  if (normalized != current) m_controls->setText(control, normalized);
}

void Program::timerTick() {
  if (m_controls == nullptr || m_player.state() != kPlaying) return;
  m_controls->setText(control::kPositionLabel, "当前:" + formatClock(m_player.position()));
}

void Program::willBeDestroyed() { m_player.close(); }

void Program::chooseSong() {
  m_dialog.setType(DialogType::Open);
  if (!m_dialog.show()) return;
  m_controls->setText(control::kPathField, m_dialog.fileName());
  loadSong();
}

void Program::loadSong() {
  if (!m_player.open(text(control::kPathField))) {
    m_messages.show("系统错误!无法进行转换!", MessageIcon::Exclamation, kCaptionHint);
    m_process.exit(0);
    return;
  }
  m_controls->setText(control::kLengthLabel, "歌曲总时间:" + formatClock(m_player.length()));
}

void Program::play() {
  if (m_player.state() == kStopped) m_player.play(0);
  if (m_player.state() == kPaused) m_player.play(-1);
}

void Program::pause() {
  if (m_player.state() == kPlaying) m_player.pause();
}

void Program::stop() {
  if (m_player.state() != kNotReady) m_player.stop();
}

void Program::replaceLastCut(const ByteBuffer& data, std::string_view head, std::string_view tail) {
  // Files of 2 GiB or more read as empty, so the size always fits.
  const auto size = static_cast<std::int32_t>(data.size());
  const TrimRange range = computeTrimRange(size, m_player.length(), head, tail);
  releaseLastCut();
  m_lastCut = sliceBytes(data, range.start, range.count);
}

void Program::releaseLastCut() { ByteBuffer().swap(m_lastCut); }

void Program::cutFile() {
  const std::string path = text(control::kPathField);
  if (path.empty()) {
    m_messages.show("请选择文件！");
    return;
  }
  if (!trimFits(text(control::kHeadField), text(control::kTailField), m_player.length())) {
    m_messages.show("请正确填写待剪切时间！");
    return;
  }
  {
    const ByteBuffer data = m_files.readWholeFile(path);
    replaceLastCut(data, text(control::kHeadField), text(control::kTailField));
  }
  if (m_lastCut.empty()) {
    m_messages.show("请选择要剪切部分数据!", MessageIcon::Exclamation, kCaptionHint);
    return;
  }
  m_dialog.setType(DialogType::Save);
  if (!m_dialog.show()) return;
  if (m_files.writeWholeFile(m_dialog.fileName(), m_lastCut)) {
    m_messages.show("保存成功!", MessageIcon::Information, kCaptionHint);
  } else {
    m_messages.show("保存失败!", MessageIcon::Exclamation, kCaptionHint);
  }
}

void Program::cutFolder() {
  using namespace control;
  m_controls->setEnabled(kBatchButton, false);
  const std::string path = text(kPathField);
  if (path.empty()) {
    m_messages.show("请选择文件！");
    m_controls->setEnabled(kBatchButton, true);
    return;
  }
  if (!trimFits(text(kHeadField), text(kTailField), m_player.length())) {
    m_messages.show("请正确填写待剪切时间！");
    m_controls->setEnabled(kBatchButton, true);
    return;
  }
  const std::string folder = folderOf(path);
  const std::string outputFolder = folder + std::string(kOutputFolder);
  {
    // The search is closed when this block ends, however it ends.
    SearchStart found = m_files.findFirst(folder + "*.mp3");
    for (std::string name = std::move(found.name); !name.empty(); name = found.search->findNext()) {
      m_controls->setText(kBatchButton, name);
      m_controls->repaint(kBatchButton);
      const std::string song = folder + name;
      // A song the player cannot open has length 0 and comes out as an empty file.
      m_player.open(song);
      {
        const ByteBuffer data = m_files.readWholeFile(song);
        replaceLastCut(data, text(kHeadField), text(kTailField));
      }
      m_files.createDirectory(outputFolder);
      m_files.writeWholeFile(outputFolder + name, m_lastCut);
    }
  }
  m_controls->setEnabled(kBatchButton, true);
  m_controls->setText(kBatchButton, kBatchDoneCaption);
}

}  // namespace velkaro
