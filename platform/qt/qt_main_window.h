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

class QTimer;
class QDropEvent;

namespace velkaro {

// The one window, built from the control table. Each control is a child widget whose
// objectName is its name in the table; the periodic timer is the child QTimer "时钟1".
// A screen reader reads a label, button or captioned group box by the text it shows, and hears
// when that text changes; the other controls carry the names the table gives them.
// Files dragged onto the window are offered to its events: a drag they would not take shows the
// no-drop cursor, a drop they take is handed on once the drop itself has finished.
class QtMainWindow : public QWidget, public Controls {
  Q_OBJECT

 public:
  QtMainWindow(const WindowLayout& layout, WindowEvents& events);
  ~QtMainWindow() override;

  std::string text(Control control) const override;
  void setText(Control control, std::string_view text) override;
  void setEnabled(Control control, bool enabled) override;
  void repaint(Control control) override;
  void discardPendingInput() override;
  // The port's overloads above must not hide the window's own.
  using QWidget::repaint;
  using QWidget::setEnabled;

  static constexpr std::string_view kTimerName = "时钟1";

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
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
  QWidget* control(Control control) const;
  // Runs a window event unless the window has already announced its end.
  void report(const std::function<void()>& event);
  void fitOuterSize();
  // Accepts a drag or drop the program takes, ignores any other.
  bool offerDrop(QDropEvent* event);

  WindowEvents& m_events;
  QSize m_outerSize;
  QMargins m_fittedFrame;
  bool m_placed = false;
  QBasicTimer m_frameWatch;
  int m_frameChecks = 0;
  bool m_closed = false;
  QTimer* m_timer = nullptr;
  std::map<Control, QWidget*> m_controls;
};

}  // namespace velkaro
