#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/cut_options.h"
#include "core/song_cut.h"
#include "core/song_measure.h"
#include "platform/ports/controls.h"
#include "platform/ports/file_dialog.h"
#include "platform/ports/file_system.h"
#include "platform/ports/media_player.h"
#include "platform/ports/menu.h"
#include "platform/ports/message_box.h"
#include "platform/ports/process.h"
#include "platform/ports/settings.h"
#include "platform/ports/window_layout.h"

namespace velkaro {

struct ProgramPorts {
  MediaPlayer& player;
  SongMeter& meter;
  FileSystem& files;
  FileDialog& dialog;
  MessageBox& messages;
  Process& process;
  // Where the menu's options are kept between runs; without it they last for this run only.
  Settings* settings = nullptr;
};

// The window's event handlers, files dropped onto the window included.
class Program : public WindowEvents {
 public:
  explicit Program(ProgramPorts ports);

  // The window is built after the program, because it reports its events here. The options
  // kept from the last run are read and shown in the menu; a window without a menu has them too.
  void attach(Controls& controls, Menu* menu = nullptr);

  void clicked(Control control) override;
  void focusLost(Control control) override;
  void timerTick() override;
  void menuChosen(MenuItem item) override;
  void willBeDestroyed() override;
  // One MP3 file is taken and loaded as if it had been chosen in the open dialog; anything else
  // (a folder, several files, another kind of file) is refused.
  bool takesDrop(std::span<const std::string> paths) override;
  void dropped(std::span<const std::string> paths) override;

  void chooseSong();
  // Loads a song as if it had been chosen in the open dialog.
  void loadSong(const std::string& path);
  void play();
  void pause();
  void stop();
  void cutFile();
  void cutFolder();
  // Plays what the cut would keep: its first and its last seconds.
  void previewCut();

  const CutOptions& options() const { return m_options; }

 private:
  TrimSeconds readSeconds() const;
  // Shows the options in the menu and the fields, and keeps them for the next run.
  void showOptions();
  void keepOptions();
  void showLength(std::int32_t lengthMs);
  // A box with the default caption and no icon, or with the hint caption and an icon.
  // Whether the plan may be written; where not, the user is told why.
  bool cutPlanned(const CutPlan& plan, const TrimSeconds& seconds);
  void tell(std::string_view text);
  void hint(std::string_view text, MessageIcon icon);

  MediaPlayer& m_player;
  SongMeter& m_meter;
  FileSystem& m_files;
  FileDialog& m_dialog;
  MessageBox& m_messages;
  Process& m_process;
  Settings* m_settings;
  Menu* m_menu = nullptr;
  CutOptions m_options;
  // Whether the head and the tail field are enabled, as last set.
  bool m_headFieldEnabled = true;
  bool m_tailFieldEnabled = true;
  // Set by attach(), before the window reports any event.
  Controls* m_controls = nullptr;
  // The chosen song; the path field only shows it.
  std::string m_song;
};

}  // namespace velkaro
