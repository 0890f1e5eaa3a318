#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/ports/message_box.h"

namespace velkaro {

// A QMessageBox modal for the whole application, with a single OK button. It belongs to the
// window given as its owner, which is active again once the box has closed, so the keyboard
// goes on where it was; without one it stands alone.
class QtMessageBox : public MessageBox {
 public:
  explicit QtMessageBox(QWidget* owner = nullptr) : m_owner(owner) {}
  void setOwner(QWidget* owner) { m_owner = owner; }

  void show(std::string_view text, MessageIcon icon, std::string_view caption) override;

 private:
  QPointer<QWidget> m_owner;
};

}  // namespace velkaro
