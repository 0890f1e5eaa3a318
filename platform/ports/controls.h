#pragma once

#include <string>
#include <string_view>

namespace velkaro {

// The window's controls by their role. The control table gives each its name ("按钮7",
// "编辑框2", ...), which is its object name and what the tests find it by.
enum class Control {
  SongGroup,       // 分组框1
  PathField,       // 编辑框1
  ChooseButton,    // 按钮2
  SecondsGroup,    // 分组框2
  PositionLabel,   // 标签4
  HeadLabel,       // 标签5
  HeadField,       // 编辑框2
  HeadUnitLabel,   // 标签6
  TailLabel,       // 标签7
  TailField,       // 编辑框3
  TailUnitLabel,   // 标签8
  LengthLabel,     // 标签1
  PlayButton,      // 按钮3
  PauseButton,     // 按钮6
  StopButton,      // 按钮5
  HeadTailButton,  // 按钮4
  CutButton,       // 按钮1
  BatchButton,     // 按钮7
};

// The window's controls. For an edit box the text is its content; for a label, button or group
// box it is the caption. A control the window does not have is a programming error: the
// adapters stop the program rather than act on the wrong control or on none.
class Controls {
 public:
  virtual ~Controls() = default;
  virtual std::string text(Control control) const = 0;
  virtual void setText(Control control, std::string_view text) = 0;
  virtual void setEnabled(Control control, bool enabled) = 0;
  // Paints the control now, without going back to the event loop.
  virtual void repaint(Control control) = 0;
  // Drops the keyboard and mouse input that arrived while a handler kept the event loop waiting;
  // timer ticks and painting still happen.
  virtual void discardPendingInput() = 0;
};

}  // namespace velkaro
