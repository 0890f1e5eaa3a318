#pragma once

#include <string>
#include <string_view>

#include "platform/ports/controls.h"
#include "platform/ports/file_dialog.h"
#include "platform/ports/file_system.h"
#include "platform/ports/media_player.h"
#include "platform/ports/message_box.h"
#include "platform/ports/process.h"
#include "platform/ports/window_description.h"
#include "trim/trim_range.h"

namespace velkaro {

struct ProgramPorts {
  MediaPlayer& player;
  FileSystem& files;
  FileDialog& dialog;
  MessageBox& messages;
  Process& process;
};

// The window's event handlers and the one program-wide buffer, `lastCut`.
class Program : public WindowEvents {
 public:
  // Registers the exit clean-up that releases `lastCut`.
  explicit Program(ProgramPorts ports);

  // The window is built after the program, because it reports its events here.
  void attach(Controls& controls);

  void clicked(std::string_view control) override;
  void focusLost(std::string_view control) override;
  void timerTick() override;
  void willBeDestroyed() override;

  void chooseSong();
  void play();
  void pause();
  void stop();
  void cutFile();
  void cutFolder();

  const ByteBuffer& lastCut() const { return m_lastCut; }

 private:
  void loadSong();
  std::string text(std::string_view control) const;
  // Drops the previous cut before the new one is made, so two never sit in memory together.
  void replaceLastCut(const ByteBuffer& data, std::string_view head, std::string_view tail);
  void releaseLastCut();

  MediaPlayer& m_player;
  FileSystem& m_files;
  FileDialog& m_dialog;
  MessageBox& m_messages;
  Process& m_process;
  Controls* m_controls = nullptr;
  ByteBuffer m_lastCut;
};

// The folder of a path: everything up to and including its last "/"; empty when there is none.
std::string folderOf(std::string_view path);

}  // namespace velkaro
