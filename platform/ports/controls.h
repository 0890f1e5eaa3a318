#pragma once

#include <string>
#include <string_view>

namespace velkaro {

// The window's controls, addressed by their names in the control table ("按钮7", "编辑框2", ...).
// For an edit box the text is its content; for a label, button or group box it is the caption.
// A name that is not in the table is a programming error.
class Controls {
 public:
  virtual ~Controls() = default;
  virtual std::string text(std::string_view control) const = 0;
  virtual void setText(std::string_view control, std::string_view text) = 0;
  virtual void setEnabled(std::string_view control, bool enabled) = 0;
  // Paints the control now, without going back to the event loop.
  virtual void repaint(std::string_view control) = 0;
  // Drops the keyboard and mouse input that arrived while a handler kept the event loop waiting;
  // timer ticks and painting still happen.
  virtual void discardPendingInput() = 0;
};

}  // namespace velkaro
