#pragma once

#include "platform/ports/message_box.h"

// The window handle, without windows.h: its MessageBox macro would rename the port.
struct HWND__;

namespace velkaro {

// MessageBoxW owned by the program's window: the window is disabled while the box is up, its
// timer still ticks inside the box's loop, and it is the active window again, with the focus
// where it was, once the box has gone. Without an owner the box belongs to the thread's active
// window; with none either, it is task-modal.
class Win32MessageBox final : public MessageBox {
 public:
  explicit Win32MessageBox(HWND__* owner = nullptr) : m_owner(owner) {}
  void setOwner(HWND__* owner) { m_owner = owner; }

  void show(std::string_view text, MessageIcon icon, std::string_view caption) override;

 private:
  HWND__* m_owner;
};

}  // namespace velkaro
