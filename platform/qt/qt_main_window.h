#pragma once

#include <QBasicTimer>
#include <QMargins>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/ports/controls.h"
#include "platform/ports/window_layout.h"
#include "platform/qt/qt_window_menu.h"

class QTimer;
class QDropEvent;
class QLineEdit;

namespace velkaro {

// The one window, built from the control table. Each control is a child widget whose
// objectName is its name in the table; the periodic timer is the child QTimer "时钟1".
// A screen reader reads a label, button or captioned group box by the text it shows, and hears
// when that text changes; the other controls carry the names the table gives them.
// Files dragged onto the window are offered to its events: a drag they would not take shows the
// no-drop cursor, a drop they take is handed on once the drop itself has finished.
// The window's menu opens with a right click anywhere on it, the Menu key and Shift+F10; in an
// edit box the box's own edit items come first.
class QtMainWindow : public QWidget, public Controls {
  Q_OBJECT

 public:
  QtMainWindow(const WindowLayout& layout, WindowEvents& events);
  ~QtMainWindow() override;

  std::string text(Control id) const override;
  void setText(Control id, std::string_view text) override;
  void setEnabled(Control id, bool enabled) override;
  void repaint(Control id) override;
  void discardPendingInput() override;
  // The port's overloads above must not hide the window's own.
  using QWidget::repaint;
  using QWidget::setEnabled;

  // The menu the layout gives the window.
  Menu& menu() { return *m_menu; }
  QtWindowMenu& windowMenu() { return *m_menu; }

  static constexpr std::string_view kTimerName = "时钟1";

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  static constexpr int kFrameCheckMs = 50;
  static constexpr int kFrameChecks = 40;

  void buildControl(const ControlRow& row);
  // A control the table does not have is a fault in the program, which stops here rather than
  // act on the wrong control or on none.
  QWidget* control(Control id) const;
  // Runs a window event unless the window has already announced its end.
  void report(const std::function<void()>& event);
  void fitOuterSize();
  // Accepts a drag or drop the program takes, ignores any other.
  bool offerDrop(QDropEvent* event);
  // Opens the menu where the keyboard's focus is, as the Menu key does.
  void openMenuAtFocus();
  // An edit box's menu: its own edit items, then the window's.
  void openEditMenu(QLineEdit& edit, QPoint pos);

  WindowEvents& m_events;
  QSize m_outerSize;
  QMargins m_fittedFrame;
  bool m_placed = false;
  QBasicTimer m_frameWatch;
  int m_frameChecks = 0;
  bool m_closed = false;
  QTimer* m_timer = nullptr;
  QtWindowMenu* m_menu = nullptr;
  std::map<Control, QWidget*> m_controls;
};

}  // namespace velkaro
