#include "platform/qt/qt_number_edit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace velkaro {

namespace {

bool isAccepted(QChar c) { return c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'); }

// Keeps the accepted characters of typed text; control characters are not typing and pass.
QString typedCharacters(const QString& text) {
  QString kept;
  for (QChar c : text) {
    if (!c.isPrint() || isAccepted(c)) kept.append(c);
  }
  return kept;
}

}  // namespace

QtNumberEdit::QtNumberEdit(QWidget* parent) : QLineEdit(parent) {}

void QtNumberEdit::keyPressEvent(QKeyEvent* event) {
  // With Ctrl, Alt or Meta held a key is a shortcut (Ctrl+V, Ctrl+A ...), not a typed character.
  constexpr Qt::KeyboardModifiers kShortcut =
      Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const QString text = event->text();
  if (!(event->modifiers() & kShortcut) && typedCharacters(text) != text) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void QtNumberEdit::inputMethodEvent(QInputMethodEvent* event) {
  // An input method commits typed text without key events; it is filtered like keys are.
  const QString commit = event->commitString();
  const QString kept = typedCharacters(commit);
  if (kept == commit) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
  event->accept();
}

void QtNumberEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A context menu opened on the field takes the focus only for a moment; the user is still
  // working in the field.
  if (event->reason() != Qt::PopupFocusReason) emit focusLeft();
}

}  // namespace velkaro
