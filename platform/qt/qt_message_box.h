#pragma once

#include "platform/ports/message_box.h"

namespace velkaro {

// A QMessageBox without an owner, modal for the whole application, with a single OK button.
class QtMessageBox : public MessageBox {
 public:
  void show(std::string_view text, MessageIcon icon, std::string_view caption) override;
};

}  // namespace velkaro
