#pragma once

#include "platform/ports/message_box.h"

namespace velkaro {

// MessageBoxW, task-modal without an owner: every window of the program is disabled while it is
// up, and the window's timer still ticks inside its loop.
class Win32MessageBox final : public MessageBox {
 public:
  void show(std::string_view text, MessageIcon icon, std::string_view caption) override;
};

}  // namespace velkaro
