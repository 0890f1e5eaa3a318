/*
 * Shows a message in a QMessageBox built on the stack and run with exec, so show returns only once
 * the user has closed it; MessageIcon kinds map to Qt's icons, with None falling to no icon.
 */
#include "platform/qt/qt_message_box.h"

#include <QMessageBox>

#include "platform/qt/application_look.h"
#include "platform/qt/qt_text.h"

namespace velkaro {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageBox::show(std::string_view text, MessageIcon icon, std::string_view caption) {
  // A QPointer yields null once its window is gone, which leaves the box unowned.
  QMessageBox box(m_owner.data());
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowIcon(programIcon());
  box.setWindowTitle(toQString(caption));
  box.setIcon(boxIcon(icon));
  // A message may quote a file name; it is never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(toQString(text));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace velkaro
