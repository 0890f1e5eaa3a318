#include "platform/qt/qt_main_window.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/qt/application_look.h"
#include "platform/qt/qt_number_edit.h"
#include "platform/qt/qt_text.h"

namespace velkaro {

namespace {

// Buttons and group boxes read "&" as a mnemonic marker; a caption such as a file name
// "Tom & Jerry.mp3" must show as it is and must not turn into a keyboard shortcut.
QString escapeMnemonic(QString caption) { return caption.replace(u'&', QStringLiteral("&&")); }

QString unescapeMnemonic(QString caption) {
  return caption.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void makeEditBox(QLineEdit& edit) {
  // Its menu is its edit items and the window's items; the window opens it.
  edit.setContextMenuPolicy(Qt::CustomContextMenu);
  // A file dropped on an edit box is the window's, not text to insert into the box.
  edit.setAcceptDrops(false);
  edit.setMaxLength(std::numeric_limits<int>::max());
  edit.setFrame(true);
  edit.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QPalette palette = edit.palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  edit.setPalette(palette);
}

[[noreturn]] void unknownControl(Control control) {
  qFatal("QtMainWindow: control %d is not in the control table", static_cast<int>(control));
  std::abort();
}

bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    // A file dropped while a handler runs was meant for a window that could not answer.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// Swallows every keyboard and mouse event on its way to any receiver while it is installed on
// the application. A request to close the window is held back instead of swallowed: the user
// meant it, but it must not end the window in the middle of the handler that is running.
class InputSwallower : public QObject {
 public:
  explicit InputSwallower(QWidget& window) : m_window(window) {}

  bool closeHeldBack() const { return m_closeHeldBack; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (isUserInput(event->type())) return true;
    if (event->type() == QEvent::Close &&
        (receiver == &m_window || receiver == m_window.windowHandle())) {
      m_closeHeldBack = true;
      return true;
    }
    return false;
  }

 private:
  QWidget& m_window;
  bool m_closeHeldBack = false;
};

// The local files a drag carries, as the program names paths (the file system's bytes); empty
// when it carries anything else as well (a web address, text only).
std::vector<std::string> droppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

}  // namespace

QtMainWindow::QtMainWindow(const WindowLayout& layout, WindowEvents& events)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_events(events),
      m_outerSize(layout.outerWidth, layout.outerHeight) {
  setWindowTitle(toQString(layout.title));
  setAccessibleName(toQString(layout.title));
  setWindowIcon(programIcon());
  setAcceptDrops(true);
  // Until a window manager reports its frame the client area is the whole window.
  setFixedSize(m_outerSize);

  m_menu = new QtWindowMenu(
      layout.menu, [this](MenuItem item) { report([this, item] { m_events.menuChosen(item); }); },
      this);
  for (const ControlRow& row : layout.controls) buildControl(row);
  // The Menu key opens a context menu through the window system; Shift+F10, its other key,
  // does so here, wherever the focus is.
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  menuKey->setContext(Qt::WindowShortcut);
  connect(menuKey, &QShortcut::activated, this, &QtMainWindow::openMenuAtFocus);

  // The table lists the controls top to bottom, left to right: Tab follows it.
  std::vector<QWidget*> focusOrder;
  QWidget* firstButton = nullptr;
  for (const ControlRow& row : layout.controls) {
    QWidget* widget = control(row.id);
    // Labels reach under the number fields next to them; a field must stay readable and
    // clickable over its whole width.
    if (qobject_cast<QLineEdit*>(widget)) widget->raise();
    if (widget->focusPolicy() & Qt::TabFocus) focusOrder.push_back(widget);
    if (!firstButton && row.kind == ControlKind::Button) firstButton = widget;
  }
  for (std::size_t i = 1; i < focusOrder.size(); ++i) {
    QWidget::setTabOrder(focusOrder[i - 1], focusOrder[i]);
  }
  // The first thing to do is to choose a song, and a number field holding the focus at start
  // would be rewritten as soon as the user clicks anywhere.
  if (firstButton) firstButton->setFocus();

  if (layout.timerPeriodMs > 0) {
    m_timer = new QTimer(this);
    m_timer->setObjectName(toQString(kTimerName));
    m_timer->setInterval(layout.timerPeriodMs);
    connect(m_timer, &QTimer::timeout, this, [this] { report([this] { m_events.timerTick(); }); });
    m_timer->start();
  }
}

QtMainWindow::~QtMainWindow() {
  // The base class still takes the focus out of a number field and hides the window once this
  // part of it is gone; nothing may reach the program from there.
  if (m_timer) m_timer->stop();
  for (const auto& entry : m_controls) QObject::disconnect(entry.second, nullptr, this, nullptr);
}

void QtMainWindow::buildControl(const ControlRow& row) {
  QWidget* parent = row.parent ? control(*row.parent) : this;
  const QString name = toQString(row.name);
  const QString text = toQString(row.text);

  QWidget* widget = nullptr;
  switch (row.kind) {
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(escapeMnemonic(text), parent);
      box->setAlignment(Qt::AlignLeft);
      // The classic group box runs its frame line through the caption; the controls the table
      // places just under the caption then sit inside the frame, not on its edge.
      if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        classic->setParent(box);
        box->setStyle(classic);
      }
      widget = box;
      break;
    }
    case ControlKind::PathField: {
      auto* edit = new QLineEdit(text, parent);
      makeEditBox(*edit);
      edit->setReadOnly(true);
      widget = edit;
      break;
    }
    case ControlKind::NumberField: {
      auto* edit = new QtNumberEdit(parent);
      makeEditBox(*edit);
      edit->setText(text);
      const Control id = row.id;
      connect(edit, &QtNumberEdit::focusLeft, this,
              [this, id] { report([this, id] { m_events.focusLost(id); }); });
      widget = edit;
      break;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setWordWrap(false);
      label->setFrameShape(QFrame::NoFrame);
      widget = label;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(escapeMnemonic(text), parent);
      // Enter must never press a button.
      button->setAutoDefault(false);
      button->setDefault(false);
      const Control id = row.id;
      connect(button, &QPushButton::clicked, this,
              [this, id] { report([this, id] { m_events.clicked(id); }); });
      widget = button;
      break;
    }
  }

  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    connect(edit, &QWidget::customContextMenuRequested, this,
            [this, edit](QPoint pos) { openEditMenu(*edit, pos); });
  }
  widget->setObjectName(name);
  widget->setGeometry(row.left, row.top, row.width, row.height);
  // Where the table gives no name the toolkit names the control by its text, and keeps doing
  // so as the text changes; a fixed name would go stale as soon as the program sets a text.
  if (!row.accessibleName.empty()) widget->setAccessibleName(toQString(row.accessibleName));
  if (!row.accessibleDescription.empty()) {
    widget->setAccessibleDescription(toQString(row.accessibleDescription));
  }
  if (row.font == ControlFont::StruckThrough12px) {
    QFont font = widget->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setStrikeOut(true);
    widget->setFont(font);
  }
  m_controls.emplace(row.id, widget);
}

QWidget* QtMainWindow::control(Control id) const {
  const auto found = m_controls.find(id);
  if (found == m_controls.end()) unknownControl(id);
  return found->second;
}

void QtMainWindow::report(const std::function<void()>& event) {
  // After the will-be-destroyed event nothing more reaches the program: hiding the window
  // still moves the focus out of a field, and the timer may have one tick queued.
  if (!m_closed) event();
}

std::string QtMainWindow::text(Control id) const {
  QWidget* widget = control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return toStdString(edit->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return toStdString(label->text());
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    return toStdString(unescapeMnemonic(button->text()));
  }
  if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    return toStdString(unescapeMnemonic(box->title()));
  }
  return {};
}

void QtMainWindow::setText(Control id, std::string_view text) {
  QWidget* widget = control(id);
  const QString value = toQString(text);
  // A label, button or group box without a name of its own is read by its text; the toolkit
  // tells the accessibility bus when that name changes (scripts/check-accessibility.py checks).
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(escapeMnemonic(value));
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(escapeMnemonic(value));
  }
}

void QtMainWindow::setEnabled(Control id, bool enabled) { control(id)->setEnabled(enabled); }

void QtMainWindow::repaint(Control id) { control(id)->repaint(); }

void QtMainWindow::discardPendingInput() {
  InputSwallower swallower(*this);
  qApp->installEventFilter(&swallower);
  // Takes in what the window system has queued up to now, including what is still on its way
  // from the display server, and delivers it through the filter along with the posted events:
  // the input is dropped there, timer ticks and paint requests run as usual.
  QGuiApplication::sync();
  qApp->removeEventFilter(&swallower);
  if (swallower.closeHeldBack()) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

bool QtMainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
      fitOuterSize();
      // A window manager puts its frame around the window some time after it is mapped and
      // sends no event for it when the client stays where it was; so look for a while.
      m_frameChecks = kFrameChecks;
      m_frameWatch.start(kFrameCheckMs, this);
      break;
    case QEvent::Move:
    case QEvent::WindowActivate:
      fitOuterSize();
      break;
    default:
      break;
  }
  return handled;
}

void QtMainWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_frameWatch.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  fitOuterSize();
  if (--m_frameChecks <= 0 || !m_fittedFrame.isNull()) m_frameWatch.stop();
}

void QtMainWindow::fitOuterSize() {
  const QRect outer = frameGeometry();
  const QRect client = geometry();
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  if (m_placed && frame == m_fittedFrame) return;
  m_fittedFrame = frame;
  m_placed = true;
  setFixedSize(std::max(1, m_outerSize.width() - frame.left() - frame.right()),
               std::max(1, m_outerSize.height() - frame.top() - frame.bottom()));
  if (const QScreen* shown = screen()) {
    QRect placed(QPoint(), m_outerSize);
    placed.moveCenter(shown->availableGeometry().center());
    move(placed.topLeft());
  }
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  if (!m_closed) {
    m_events.willBeDestroyed();
    m_closed = true;
    if (m_timer) m_timer->stop();
  }
  event->accept();
}

bool QtMainWindow::offerDrop(QDropEvent* event) {
  const std::vector<std::string> paths = droppedPaths(event->mimeData());
  if (m_closed || !m_events.takesDrop(paths)) {
    event->ignore();
    return false;
  }
  // The file is read where it lies; the source keeps it.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

void QtMainWindow::dragEnterEvent(QDragEnterEvent* event) { offerDrop(event); }

void QtMainWindow::dragMoveEvent(QDragMoveEvent* event) { offerDrop(event); }

void QtMainWindow::dropEvent(QDropEvent* event) {
  if (!offerDrop(event)) return;
  // The song is loaded once the drop has finished: its message box must not keep the program
  // the file came from waiting for the end of the drop.
  QMetaObject::invokeMethod(
      this,
      [this, paths = droppedPaths(event->mimeData())] {
        report([this, &paths] { m_events.dropped(paths); });
      },
      Qt::QueuedConnection);
}

void QtMainWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (m_closed || m_menu->empty()) return;
  event->accept();
  m_menu->exec(event->globalPos());
}

void QtMainWindow::openEditMenu(QLineEdit& edit, QPoint pos) {
  if (m_closed) return;
  QMenu* own = edit.createStandardContextMenu();
  own->setObjectName(QStringLiteral("编辑菜单"));
  if (m_menu->empty()) {
    own->exec(edit.mapToGlobal(pos));
  } else {
    m_menu->exec(edit.mapToGlobal(pos), own);
  }
  delete own;
}

void QtMainWindow::openMenuAtFocus() {
  QWidget* target = focusWidget();
  if (!target || !isAncestorOf(target)) target = this;
  // Where the Menu key puts it: at the text cursor of an edit box, in the middle of anything
  // else.
  QPoint pos = target->rect().center();
  if (qobject_cast<QLineEdit*>(target)) {
    pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  }
  const QPoint global = target->mapToGlobal(pos);
  QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, global);
  // A control without a menu of its own passes the event up to the window.
  QCoreApplication::sendEvent(target, &event);
}

void QtMainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace velkaro
