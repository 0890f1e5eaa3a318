#pragma once

#include <QLineEdit>

namespace velkaro {

// A single-line edit box that takes only "-", "." and the digits when typed. Control keys and
// shortcuts pass; pasted or dropped text is not filtered, which is why this is a key filter and
// not a validator.
class QtNumberEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit QtNumberEdit(QWidget* parent = nullptr);

 signals:
  void focusLeft();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace velkaro
