#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ports/controls.h"
#include "platform/ports/menu.h"

namespace velkaro {

enum class ControlKind {
  GroupBox,
  PathField,    // single-line edit box, read-only
  NumberField,  // single-line edit box, typed input limited to "-", "." and digits
  Label,
  Button,
};

enum class ControlFont {
  Default,
  StruckThrough12px,  // 12 px high, normal weight, struck through, default face
};

// One row of the control table. Coordinates are pixels of the parent's client area; no parent
// is the window itself.
struct ControlRow {
  Control id;
  std::string_view name;  // the control's object name ("按钮7")
  ControlKind kind;
  std::optional<Control> parent;
  int left;
  int top;
  int width;
  int height;
  std::string_view text;
  ControlFont font;
  // For a control that shows no text of its own (an edit box, a captionless group box): what a
  // screen reader calls it. Empty where the control's visible text is its name.
  std::string_view accessibleName = {};
  std::string_view accessibleDescription = {};
};

struct WindowLayout {
  std::string_view title;
  int outerWidth;
  int outerHeight;
  int timerPeriodMs;
  std::span<const ControlRow> controls;
  // The window's menu, which takes no room on it.
  std::span<const MenuRow> menu = {};
  // The row of a control; null when the table has none.
  const ControlRow* find(Control control) const {
    for (const ControlRow& row : controls) {
      if (row.id == control) return &row;
    }
    return nullptr;
  }
};

// What the window reports back to the program.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void clicked(Control control) = 0;
  virtual void focusLost(Control control) = 0;
  virtual void timerTick() = 0;
  virtual void menuChosen(MenuItem /*item*/) {}
  // The window is about to go; every control still exists.
  virtual void willBeDestroyed() = 0;
  // Files dragged onto the window. takesDrop() is asked while the drag is over the window, so
  // that the cursor shows whether a drop would be taken; dropped() hands on a drop once the drag
  // itself has finished. Unless told otherwise, a window takes no drops.
  virtual bool takesDrop(std::span<const std::string> /*paths*/) { return false; }
  virtual void dropped(std::span<const std::string> /*paths*/) {}
};

}  // namespace velkaro
