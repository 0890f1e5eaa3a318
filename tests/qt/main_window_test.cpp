/*
 * Tests QtMainWindow against the control table from mainWindowLayout() and against the events it
 * reports to a test::RecordingEvents sink. The fixture builds a fresh window for each test and
 * points events.controls back at it, so handlers set on events can call into the window while it
 * is reporting. Tests find widgets by the object names the table gives them. They drive the
 * widgets with QTest keys, mouse clicks and posted events, then compare the recorded log. Popup
 * menus are inspected by a polling timer that runs while the menu is open, and the close tests run
 * the application loop until closing ends it.
 */
#include <QAccessible>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_number_edit.h"
#include "tests/qt/qt_test_support.h"

namespace velkaro {
namespace {

// The controls by their roles, as the tests below name them.
constexpr Control kPathField = Control::PathField, kChooseButton = Control::ChooseButton,
                  kSecondsGroup = Control::SecondsGroup, kPositionLabel = Control::PositionLabel,
                  kHeadField = Control::HeadField, kTailField = Control::TailField,
                  kLengthLabel = Control::LengthLabel, kPlayButton = Control::PlayButton,
                  kPauseButton = Control::PauseButton, kStopButton = Control::StopButton,
                  kHeadTailButton = Control::HeadTailButton, kCutButton = Control::CutButton,
                  kBatchButton = Control::BatchButton;
using test::qs;
using Rec = test::RecordingEvents;

// Types text key by key, as a keyboard layout that has these characters would.
void type(QWidget* widget, const QString& text) {
  // Each character goes as its own key event with Qt::Key_unknown and the character as text, so a
  // field's filter can judge only by the text; characters such as full-width digits have no Qt key
  // code of their own.
  for (QChar c : text) {
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}

class MainWindowTest : public testing::Test {
 protected:
  // Every test starts with a window whose timer period is 1000 ms; tests that need ticks quickly
  // call makeWindow(20) again.
  void SetUp() override { makeWindow(1000); }

  // Reassigning window destroys any earlier window once the new one exists; events.controls is set
  // only after construction, so from then on it points at the new window.
  void makeWindow(int timerPeriodMs) {
    m_layout = test::windowLayout(timerPeriodMs);
    window = std::make_unique<QtMainWindow>(m_layout, events);
    events.controls = window.get();
  }

  // A control by its object name, the name the table gives it.
  template <class T = QWidget>
  T* find(Control control) {
    // findChild searches recursively, so controls nested in group boxes are found too; the result
    // is null when no child has the name or the child is not a T.
    return window->findChild<T*>(qs(controlName(control)));
  }

  // Focus and keyboard tests call this first, since the focus lands in a window only once it is
  // active.
  void showActive() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  WindowLayout m_layout;
  test::RecordingEvents events;
  std::unique_ptr<QtMainWindow> window;
};

TEST_F(MainWindowTest, EveryControlStandsWhereTheTableSays) {
  for (const ControlRow& row : mainWindowLayout().controls) {
    SCOPED_TRACE(row.name.data());
    QWidget* widget = find(row.id);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->objectName(), qs(row.name));
    // A row with no parent sits directly in the window, whose object name is expected to be empty,
    // and the next check confirms the parent is the window itself.
    EXPECT_EQ(widget->parentWidget()->objectName(),
              row.parent ? qs(controlName(*row.parent)) : QString());
    if (!row.parent) {
      EXPECT_EQ(widget->parentWidget(), window.get());
    }
    // geometry() is relative to the parent widget, so for nested controls the table's left and top
    // are offsets inside the group box.
    EXPECT_EQ(widget->geometry(), QRect(row.left, row.top, row.width, row.height));
    EXPECT_EQ(window->text(row.id), row.text);
    EXPECT_EQ(widget->accessibleName(), qs(row.accessibleName));
    EXPECT_EQ(widget->accessibleDescription(), qs(row.accessibleDescription));
    // Only rows with the StruckThrough12px font may be struck out; every other control must not
    // be.
    EXPECT_EQ(widget->font().strikeOut(), row.font == ControlFont::StruckThrough12px);

    switch (row.kind) {
      case ControlKind::GroupBox:
        ASSERT_NE(qobject_cast<QGroupBox*>(widget), nullptr);
        EXPECT_TRUE(qobject_cast<QGroupBox*>(widget)->alignment() & Qt::AlignLeft);
        break;
      case ControlKind::PathField:
      case ControlKind::NumberField: {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        // Both kinds are QLineEdits; only the path field is read-only, and only number fields are
        // QtNumberEdit.
        EXPECT_EQ(edit->isReadOnly(), row.kind == ControlKind::PathField);
        EXPECT_EQ(qobject_cast<QtNumberEdit*>(widget) != nullptr,
                  row.kind == ControlKind::NumberField);
        EXPECT_TRUE(edit->hasFrame());
        EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
        break;
      }
      case ControlKind::Label: {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_FALSE(label->wordWrap());
        EXPECT_EQ(label->frameShape(), QFrame::NoFrame);
        break;
      }
      case ControlKind::Button: {
        auto* button = qobject_cast<QPushButton*>(widget);
        ASSERT_NE(button, nullptr);
        // Neither autoDefault nor default, so Return on a focused button or in a field clicks
        // nothing, as ButtonsReportClicksAndEnterPressesNothing checks.
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
        break;
      }
    }
  }

  // The struck-through font keeps the application's family and normal weight, changing only size
  // and strike-out.
  const QFont struck = find(kHeadTailButton)->font();
  EXPECT_EQ(struck.pixelSize(), 12);
  EXPECT_EQ(struck.weight(), QFont::Normal);
  EXPECT_EQ(struck.family(), QApplication::font().family());

  auto* timer = window->findChild<QTimer*>(qs(QtMainWindow::kTimerName));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  // 1000 is the period SetUp passed to makeWindow.
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(window->windowIcon().isNull());
}

TEST_F(MainWindowTest, EditBoxesLieOnTopOfTheLabelsThatReachUnderThem) {
  // Counts label and number-field pairs in the same parent whose rectangles overlap; for each
  // pair, the widget under the centre of the overlap must be the field, so the field is stacked
  // above the label. Parents are compared as optionals, so two top-level rows match too.
  int overlaps = 0;
  for (const ControlRow& label : mainWindowLayout().controls) {
    if (label.kind != ControlKind::Label) continue;
    for (const ControlRow& edit : mainWindowLayout().controls) {
      if (edit.kind != ControlKind::NumberField || edit.parent != label.parent) continue;
      const QRect shared = QRect(label.left, label.top, label.width, label.height)
                               .intersected(QRect(edit.left, edit.top, edit.width, edit.height));
      if (shared.isEmpty()) continue;
      ++overlaps;
      EXPECT_EQ(find(*label.parent)->childAt(shared.center()), find(edit.id))
          << label.name << " over " << edit.name;
    }
  }
  // Without at least one overlap in the table, the loop above would check nothing and pass.
  EXPECT_GT(overlaps, 0);
}

TEST_F(MainWindowTest, WindowIsFixedCentredAndHasOnlyACloseBox) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(window->windowTitle(), "Velkaro");
  // frameGeometry includes the window-system frame, so 380×235 is the outer size.
  EXPECT_EQ(window->frameGeometry().size(), QSize(380, 235));
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());

  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

  const QPoint screenCentre = window->screen()->availableGeometry().center();
  const QPoint offset = window->frameGeometry().center() - screenCentre;
  // Allows a rounding difference of two pixels in total: an offset of (1,1) passes, and (2,1)
  // fails.
  EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

TEST_F(MainWindowTest, NumberFieldsTakeOnlyDigitsPointAndMinusWhenTyped) {
  struct Case {
    const char* name;
    std::function<void(QLineEdit*)> input;
    QString expected;
  };
  // Each case starts from an empty field, and the expected text shows which characters survive;
  // for example, keyClicks of "1a2.b- x" keeps 1, 2, the point and the minus, giving "12.-".
  const Case cases[] = {
      {"letters and spaces dropped", [](QLineEdit* e) { QTest::keyClicks(e, "1a2.b- x"); }, "12.-"},
      {"full-width digits and CJK dropped",
       [](QLineEdit* e) { type(e, QString::fromUtf8("１2３剪.")); }, "2."},
      {"shifted keys dropped",
       [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Exclam, Qt::ShiftModifier); }, ""},
      {"backspace passes",
       [](QLineEdit* e) {
         QTest::keyClicks(e, "123");
         QTest::keyClick(e, Qt::Key_Backspace);
       },
       "12"},
      {"arrows and delete pass",
       [](QLineEdit* e) {
         // Trace: "123"; Home puts the cursor before the 1; Delete removes it, leaving "23"; Right
         // moves past the 2; and "-" goes there, giving "2-3".
         QTest::keyClicks(e, "123");
         QTest::keyClick(e, Qt::Key_Home);
         QTest::keyClick(e, Qt::Key_Delete);
         QTest::keyClick(e, Qt::Key_Right);
         QTest::keyClicks(e, "-");
       },
       "2-3"},
      {"ctrl+v pastes unfiltered",
       [](QLineEdit* e) {
         // Pasting and insert() bypass the key filter, so text that typing could never produce is
         // kept.
         QGuiApplication::clipboard()->setText("a1b");
         QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
       },
       "a1b"},
      {"inserted text unfiltered", [](QLineEdit* e) { e->insert("x9"); }, "x9"},
      {"input method keeps the accepted characters",
       [](QLineEdit* e) {
         // An input method's commit string is filtered like typed text: only "1." remains of the
         // four characters.
         QInputMethodEvent commit;
         commit.setCommitString(QString::fromUtf8("五1.五"));
         QApplication::sendEvent(e, &commit);
       },
       "1."},
  };
  showActive();
  for (Control name : {kHeadField, kTailField}) {
    auto* edit = find<QLineEdit>(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      edit->setFocus();
      // clear() before each case keeps one case's text from leaking into the next; the same cases
      // run on both number fields.
      edit->clear();
      c.input(edit);
      EXPECT_EQ(edit->text(), c.expected) << controlName(name);
    }
  }
}

TEST_F(MainWindowTest, PathFieldCannotBeTypedInto) {
  showActive();
  auto* path = find<QLineEdit>(kPathField);
  // The path is set through the window; typing and Backspace on the focused read-only field must
  // then leave it unchanged.
  window->setText(kPathField, "/music/a.mp3");
  path->setFocus();
  QTest::keyClicks(path, "xyz");
  QTest::keyClick(path, Qt::Key_Backspace);
  EXPECT_EQ(window->text(kPathField), "/music/a.mp3");
}

TEST_F(MainWindowTest, LeavingANumberFieldReportsItOnceAndMayRewriteIt) {
  // The handler rewrites the field while it is losing focus, and the test shows that such a
  // rewrite sticks: "2.50" ends as "2.5".
  events.onFocusLost = [this](Control name) { window->setText(name, "2.5"); };
  showActive();
  auto* head = find<QLineEdit>(kHeadField);
  head->setFocus();
  head->clear();
  QTest::keyClicks(head, "2.50");
  // Tab moves from the head field to the tail field, so only the head field reports focusLost.
  QTest::keyClick(head, Qt::Key_Tab);
  EXPECT_EQ(events.count(Rec::entry("focusLost", kHeadField)), 1);
  EXPECT_EQ(events.count(Rec::entry("focusLost", kTailField)), 0);
  EXPECT_EQ(head->text(), "2.5");
  EXPECT_EQ(QApplication::focusWidget(), find(kTailField));

  // A click on a button takes the focus first, so the field is rewritten before the click.
  events.log.clear();
  QTest::mouseClick(find(kCutButton), Qt::LeftButton);
  EXPECT_EQ(events.log, (std::vector<std::string>{Rec::entry("focusLost", kTailField),
                                                  Rec::entry("clicked", kCutButton)}));
}

TEST_F(MainWindowTest, TabVisitsTheControlsTopToBottomAndShiftTabGoesBack) {
  const std::vector<Control> order = {
      kPathField,   kChooseButton, kHeadField,      kTailField, kPlayButton,
      kPauseButton, kStopButton,   kHeadTailButton, kCutButton, kBatchButton};
  showActive();
  // On showing, the focus starts on the choose button rather than on the path field at the head of
  // the tab order.
  EXPECT_EQ(QApplication::focusWidget(), find(kChooseButton));
  find(order.front())->setFocus();
  // i runs from 1 to twice the count minus one, so the loop wraps: i = 10 expects order[0], the
  // path field after the batch button, and the loop ends on order[9].
  for (std::size_t i = 1; i < order.size() * 2; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find(order[i % order.size()])) << i;
  }
  // Starting from order[9], each Shift+Tab must land on the previous control, back to order[0].
  for (std::size_t i = order.size() - 1; i > 0; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), find(order[i - 1])) << i;
  }
}

TEST_F(MainWindowTest, ButtonsReportClicksAndEnterPressesNothing) {
  showActive();
  for (const ControlRow& row : mainWindowLayout().controls) {
    if (row.kind != ControlKind::Button) continue;
    SCOPED_TRACE(row.name.data());
    events.log.clear();
    QTest::mouseClick(find(row.id), Qt::LeftButton);
    EXPECT_EQ(events.log, std::vector<std::string>{Rec::entry("clicked", row.id)});

    events.log.clear();
    find(row.id)->setFocus();
    // Return and keypad Enter on a focused button must not report a click.
    QTest::keyClick(find(row.id), Qt::Key_Return);
    QTest::keyClick(find(row.id), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(events.log.empty());
  }
  events.log.clear();
  // Return in the path field and in a number field neither reports anything nor closes the window.
  for (Control field : {kPathField, kHeadField}) {
    find(field)->setFocus();
    QTest::keyClick(find(field), Qt::Key_Return);
  }
  EXPECT_TRUE(events.log.empty());
  EXPECT_TRUE(window->isVisible());
}

// The texts of a menu's items in order, "-" for a separator and "▸" before a submenu's.
QStringList menuTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      texts << QStringLiteral("-");
    } else {
      texts << (action->menu() ? QStringLiteral("▸") : QString()) + action->text();
    }
  }
  return texts;
}

// Once a menu pops up: its texts, and the item `choose` chosen in it (its submenu's where it
// is there); then it is closed.
struct PoppedUp {
  QStringList texts;
  bool seen = false;
};
void whenMenu(PoppedUp& popped, const QString& choose) {
  // The polling timer is owned by qApp and started before the menu is opened, because the call
  // that opens the menu may not return while the menu is up; the timer's slot then runs inside
  // that wait. It polls every 20 ms until a popup is active or 5 s have passed.
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  const QDeadlineTimer deadline(5000);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, &popped, choose] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Neither a menu nor an expired deadline yet, so poll again on the next timeout.
    if (!menu && !deadline.hasExpired()) return;
    poll->stop();
    // deleteLater is used because the code is running inside the timer's own timeout slot.
    poll->deleteLater();
    // The deadline passed with no menu, so popped.seen stays false and the waiting test fails.
    if (!menu) return;
    popped.seen = true;
    popped.texts = menuTexts(*menu);
    // An item with a submenu is replaced by the submenu's items, so a submenu title is never
    // triggered, only its entries; every action whose text equals choose is triggered.
    for (QAction* action : menu->actions()) {
      QList<QAction*> candidates{action};
      if (action->menu()) candidates = action->menu()->actions();
      for (QAction* candidate : candidates) {
        if (candidate->text() == choose) candidate->trigger();
      }
    }
    // Closing the popup lets the call that opened it return.
    menu->close();
  });
  poll->start();
}

// The program's own items in order; a menu opened in an edit box ends with these, after a
// separator of its own.
const QStringList kMenuTexts{
    "精确到采样", "剪掉开头的静音",      "剪掉结尾的静音",       "▸保留的静音",
    "▸淡入淡出",  "音量统一到 -18 LUFS", "保留原文件的修改时间", "-",
    "试听剪辑"};

// The menu opens with a right click anywhere on the window and with Shift+F10 wherever the focus
// is; in an edit box the box's own items come first. An item chosen is reported, and only then
// checked by the program.
TEST_F(MainWindowTest, MenuOpensEverywhereAndReportsTheItemChosen) {
  showActive();
  // The context-menu event is sent straight to the target, as a right click at (3, 3) inside it
  // would deliver it.
  const auto rightClick = [this](QWidget* target) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3),
                            target->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(target, &event);
  };
  const auto shiftF10 = [this](QWidget* target) {
    target->setFocus();
    QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
  };
  const struct {
    const char* what;
    Control target;  // the window itself where it is the song group
    bool keyboard;
    bool editItems;
    const char* choose;
    MenuItem chosen;
  } cases[] = {
      {"right click on a group box", Control::SongGroup, false, false, "精确到采样",
       MenuItem::SampleAccurate},
      {"right click on a label", Control::LengthLabel, false, false, "试听剪辑",
       MenuItem::PreviewCut},
      {"right click on a button", kBatchButton, false, false, "0.5 秒", MenuItem::KeepSilence05},
      {"right click in the path field", kPathField, false, true, "剪掉开头的静音",
       MenuItem::HeadSilence},
      {"Shift+F10 on a button", kPlayButton, true, false, "保留原文件的修改时间",
       MenuItem::KeepTime},
      {"right click on a label, a fade", kLengthLabel, false, false, "淡出 3 秒",
       MenuItem::FadeOut3},
      {"Shift+F10 in the path field, the loudness", kPathField, true, true, "音量统一到 -18 LUFS",
       MenuItem::Normalize},
      {"Shift+F10 in a number field", kHeadField, true, true, "剪掉结尾的静音",
       MenuItem::TailSilence},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A menu that closes gives the activation back to the window some time later; a shortcut
    // reaches only the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    events.log.clear();
    PoppedUp popped;
    whenMenu(popped, qs(c.choose));
    if (c.keyboard) {
      shiftF10(find(c.target));
    } else {
      rightClick(find(c.target));
    }
    ASSERT_TRUE(QTest::qWaitFor([&popped] { return popped.seen; }, 5000));
    if (c.editItems) {
      // An edit box's menu holds its own items, a separator, then the program's nine items. With
      // 25 texts, own = 25 − 9 − 1 = 15, and mid(15) must be "-" plus kMenuTexts; own > 0 proves
      // the edit items are there.
      const qsizetype own = popped.texts.size() - kMenuTexts.size() - 1;
      ASSERT_GT(own, 0);
      EXPECT_EQ(popped.texts.mid(own), QStringList{"-"} + kMenuTexts);
    } else {
      EXPECT_EQ(popped.texts, kMenuTexts);
    }
    // Exactly one entry is expected: the chosen MenuItem, as its integer value.
    EXPECT_EQ(events.log,
              std::vector<std::string>{"menu " + std::to_string(static_cast<int>(c.chosen))});
  }
}

// The program's check marks show in the menu, however it is opened; choices exclude each other.
TEST_F(MainWindowTest, MenuShowsTheChecksAndStatesTheProgramSets) {
  Menu& menu = window->menu();
  // Returns the first QAction under the window with this text, or null; findChildren searches
  // recursively.
  const auto action = [this](const QString& text) -> QAction* {
    for (QAction* action : window->findChildren<QAction*>()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  };
  // The first three items, plus loudness and keep-time, are checkable and start unchecked.
  for (const QString& text :
       kMenuTexts.mid(0, 3) + QStringList{"音量统一到 -18 LUFS", "保留原文件的修改时间"}) {
    ASSERT_NE(action(text), nullptr) << text.toStdString();
    EXPECT_TRUE(action(text)->isCheckable());
    EXPECT_FALSE(action(text)->isChecked());
  }
  menu.setChecked(MenuItem::HeadSilence, true);
  // Setting 1 s after 0.25 s in the same group leaves only 1 s checked, because the keep-silence
  // choices exclude each other.
  menu.setChecked(MenuItem::KeepSilence025, true);
  menu.setChecked(MenuItem::KeepSilence1, true);
  menu.setEnabled(MenuItem::PreviewCut, false);
  EXPECT_TRUE(action("剪掉开头的静音")->isChecked());
  EXPECT_FALSE(action("0.25 秒")->isChecked());
  EXPECT_TRUE(action("1 秒")->isChecked());
  // The preview item shows as disabled, and it is a plain action, not a checkbox.
  EXPECT_FALSE(action("试听剪辑")->isEnabled());
  EXPECT_FALSE(action("试听剪辑")->isCheckable());
  // The fades' submenu: fade-in choices, a line, fade-out choices; each group has its own choice
  // on.
  ASSERT_NE(action("不淡入"), nullptr);
  QMenu* fades = nullptr;
  // The submenu is reached through the widgets its first action was added to, which include the
  // QMenu holding it.
  for (QObject* holder : action("不淡入")->associatedObjects()) {
    if (auto* submenu = qobject_cast<QMenu*>(holder)) fades = submenu;
  }
  ASSERT_NE(fades, nullptr);
  EXPECT_EQ(fades->title(), qs("淡入淡出"));
  EXPECT_EQ(menuTexts(*fades), (QStringList{"不淡入", "淡入 1 秒", "淡入 2 秒", "淡入 3 秒",
                                            "淡入 4 秒", "淡入 5 秒", "-", "不淡出", "淡出 1 秒",
                                            "淡出 2 秒", "淡出 3 秒", "淡出 4 秒", "淡出 5 秒"}));
  // FadeIn4 set after FadeIn0 unchecks FadeIn0, but FadeOut0 stays on, so fade-in and fade-out are
  // separate groups. The earlier 1 s choice also stays checked, so setting other groups does not
  // touch it.
  menu.setChecked(MenuItem::FadeIn0, true);
  menu.setChecked(MenuItem::FadeOut0, true);
  menu.setChecked(MenuItem::FadeIn4, true);
  menu.setChecked(MenuItem::Normalize, true);
  EXPECT_FALSE(action("不淡入")->isChecked());
  EXPECT_TRUE(action("淡入 4 秒")->isChecked());
  EXPECT_TRUE(action("不淡出")->isChecked());
  EXPECT_TRUE(action("音量统一到 -18 LUFS")->isChecked());
  EXPECT_TRUE(action("1 秒")->isChecked());
}

TEST_F(MainWindowTest, ClosingAnnouncesTheEndWhileControlsExistThenNothingMore) {
  enum class Way { Escape, CloseBox };
  // Runs once for Esc and once for the close box, each with a fresh window and log.
  for (Way way : {Way::Escape, Way::CloseBox}) {
    SCOPED_TRACE(way == Way::Escape ? "Esc" : "close box");
    events = {};
    makeWindow(20);
    showActive();
    // The end handler must read this batch caption into textAtEnd, proving the controls still
    // exist when the end is announced.
    window->setText(kBatchButton, "last.mp3");
    // The focus sits in a number field, so hiding the window moves it out of there.
    find(kTailField)->setFocus();
    // Waits for a tick so the 20 ms timer is known to be running; no tick may follow the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count("tick") > 0; }, 2000));

    // The close is queued so that it happens inside QApplication::exec below.
    QTimer::singleShot(0, window.get(), [&] {
      if (way == Way::Escape) {
        QTest::keyClick(find(kTailField), Qt::Key_Escape);
      } else {
        window->close();
      }
    });
    // A stray quit would end every later modal loop too, so this guard is stopped afterwards.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    guard.start(5000);
    // exec returns only when the application quits; the guard quits after 5 s if closing did not
    // end the loop.
    QApplication::exec();
    // A guard that is still active means exec returned before the guard fired.
    EXPECT_TRUE(guard.isActive()) << "the event loop did not end with the window";
    guard.stop();

    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(events.textAtEnd, "last.mp3");
    ASSERT_EQ(events.count("willBeDestroyed"), 1);
    // After 100 ms, five timer periods, willBeDestroyed must still be the last entry, showing that
    // no tick came after it.
    QTest::qWait(100);
    EXPECT_EQ(events.log.back(), "willBeDestroyed");
  }
}

TEST_F(MainWindowTest, TearingTheWindowDownWithoutClosingReportsNothing) {
  // Destroying the window directly, with the focus in a number field, reports neither focusLost
  // nor willBeDestroyed.
  showActive();
  find(kHeadField)->setFocus();
  ASSERT_TRUE(find(kHeadField)->hasFocus());
  window.reset();
  EXPECT_TRUE(events.log.empty());
}

TEST_F(MainWindowTest, ControlsPortReadsAndWritesEveryKind) {
  struct Case {
    Control control;
    std::string text;
  };
  // 40000 characters is more than QLineEdit's default maximum length of 32767, so the round trip
  // shows the field keeps all of them. The other texts carry "&", "&&" and markup that must come
  // back exactly.
  const Case cases[] = {
      {kPathField, "/音乐/歌 & 曲.mp3"},       {kHeadField, std::string(40000, '7')},
      {kLengthLabel, "歌曲总时间:03:05"},      {kPositionLabel, "<b>当前:01:07</b>"},
      {kBatchButton, "Tom & Jerry && Co.mp3"}, {kSecondsGroup, "A & B"},
  };
  for (const Case& c : cases) {
    window->setText(c.control, c.text);
    EXPECT_EQ(window->text(c.control), c.text) << controlName(c.control);
  }
  // A caption is shown as set: no "&" turns into a mnemonic, no text into markup.
  EXPECT_EQ(find<QLabel>(kPositionLabel)->textFormat(), Qt::PlainText);
  // mnemonic() finds a shortcut from a single "&" in the widget's text. An empty sequence means
  // the caption's "&" characters are escaped in the widget, while text() still returns them as
  // set.
  EXPECT_EQ(QKeySequence::mnemonic(find<QPushButton>(kBatchButton)->text()), QKeySequence());

  window->setEnabled(kBatchButton, false);
  EXPECT_FALSE(find(kBatchButton)->isEnabled());
  window->setEnabled(kBatchButton, true);
  EXPECT_TRUE(find(kBatchButton)->isEnabled());
}

TEST_F(MainWindowTest, RepaintPaintsAtOnceWithoutTheEventLoop) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } counter;
  QWidget* button = find(kBatchButton);
  button->installEventFilter(&counter);
  window->setText(kBatchButton, "song.mp3");
  // repaint() must paint the button at once: the filter counts one Paint event with no event loop
  // run between the call and the check.
  window->repaint(kBatchButton);
  EXPECT_EQ(counter.paints, 1);
  button->removeEventFilter(&counter);
}

using MainWindowDeathTest = MainWindowTest;

TEST_F(MainWindowDeathTest, AControlOutsideTheTableStopsTheProgram) {
  // The threadsafe style re-executes the test binary for each death check instead of only forking
  // the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A value of the enum that the table has no row for.
  static constexpr Control kNotInTable = static_cast<Control>(99);
  const std::function<void(QtMainWindow&)> uses[] = {
      [](QtMainWindow& w) { (void)w.text(kNotInTable); },
      [](QtMainWindow& w) { w.setText(kNotInTable, "x"); },
      [](QtMainWindow& w) { w.setEnabled(kNotInTable, false); },
      [](QtMainWindow& w) { w.repaint(kNotInTable); },
  };
  for (const auto& use : uses) {
    // Each of the four accessors must stop the program with this message, which is matched as a
    // regular expression.
    EXPECT_DEATH(use(*window), "control 99 is not in the control table");
  }
}

// What a screen reader gets for a control. Whether it also hears of a change is seen only
// through a real accessibility bus: scripts/check-accessibility.py.
QString accessible(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  // A widget without an interface yields a placeholder that fails the comparison, rather than a
  // null dereference.
  return face ? face->text(kind) : QStringLiteral("<no accessible interface>");
}

using AccessibilityTest = MainWindowTest;

TEST_F(AccessibilityTest, ControlsAreReadByTheirTextOrTheirTableName) {
  for (const ControlRow& row : mainWindowLayout().controls) {
    SCOPED_TRACE(row.name.data());
    QWidget* widget = find(row.id);
    // Labels, buttons and titled group boxes are read by the text they show; fields and untitled
    // groups are read by the table's accessible name.
    const bool showsText = row.kind == ControlKind::Label || row.kind == ControlKind::Button ||
                           (row.kind == ControlKind::GroupBox && !row.text.empty());
    EXPECT_EQ(accessible(widget, QAccessible::Name), qs(showsText ? row.text : row.accessibleName));
    EXPECT_FALSE(accessible(widget, QAccessible::Name).isEmpty());
    EXPECT_EQ(accessible(widget, QAccessible::Description), qs(row.accessibleDescription));
  }
  EXPECT_FALSE(accessible(find(kHeadTailButton), QAccessible::Description).isEmpty());
}

TEST_F(AccessibilityTest, ANewTextIsTheNewName) {
  struct Case {
    Control control;
    std::string_view text;
    QString name;
  };
  const Case cases[] = {
      {kPositionLabel, "当前:00:03", "当前:00:03"},
      {kLengthLabel, "歌曲总时间:03:05", "歌曲总时间:03:05"},
      {kBatchButton, "Tom & Jerry.mp3", "Tom & Jerry.mp3"},
      {kBatchButton, "！！！剪辑此文件夹下的所有文件夹！！！",
       "！！！剪辑此文件夹下的所有文件夹！！！"},
      {kSecondsGroup, "A & B", "A & B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.data());
    // After each setText, the accessible name follows the new text exactly, "&" included.
    window->setText(c.control, c.text);
    EXPECT_EQ(accessible(find(c.control), QAccessible::Name), c.name);
  }

  // A field is named by the table whatever it holds.
  window->setText(kPathField, "/音乐/歌.mp3");
  // The path field keeps the table's name, and its contents come through as the value.
  EXPECT_EQ(accessible(find(kPathField), QAccessible::Name), "歌曲路径");
  EXPECT_EQ(accessible(find(kPathField), QAccessible::Value), "/音乐/歌.mp3");
}

// Clicks and keys a user gives while a handler keeps the loop waiting, queued as the window
// system queues them: to the window, at the batch button.
void queueInputAtTheBatchButton(QtMainWindow& window, QWidget& button) {
  // Events are posted to the QWindow, as the window system delivers them, so they wait in the
  // queue until the loop runs. The position is the button's centre, in window and global
  // coordinates. A Space press and release follow the mouse press and release.
  QWindow* target = window.windowHandle();
  const QPointF at = button.mapTo(&window, button.rect().center());
  const QPointF global = button.mapToGlobal(button.rect().center());
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(
        target, new QMouseEvent(type, at, global, Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
  }
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QCoreApplication::postEvent(target, new QKeyEvent(type, Qt::Key_Space, Qt::NoModifier, " "));
  }
}

TEST_F(MainWindowTest, InputGivenDuringALongHandlerIsDroppedButTicksAndPaintsGoOn) {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  };
  // Without the discard the same queued input reaches the program, which shows that the test's
  // input is real.
  for (const bool discard : {true, false}) {
    // Runs twice on fresh windows. With discard on, the queued click and Space press must be
    // dropped, while ticks and paints still happen inside discardPendingInput.
    SCOPED_TRACE(discard ? "discarded" : "kept");
    events = {};
    makeWindow(20);
    showActive();
    QWidget* button = find(kBatchButton);
    PaintCounter counter;
    find(kLengthLabel)->installEventFilter(&counter);

    int running = 0;
    int ticksDuringDiscard = 0;
    int paintsDuringDiscard = 0;
    events.onClicked = [&](Control control) {
      // running counts calls, and only the first call does the work, so the click and Space press
      // delivered in the kept pass return at once.
      if (control != kBatchButton || running++ > 0) return;
      // The handler keeps the loop waiting past the timer's period; meanwhile the user clicks
      // and presses Space on the button again, and the program changes a label.
      QThread::msleep(60);
      queueInputAtTheBatchButton(*window, *button);
      window->setText(kLengthLabel, "歌曲总时间:00:01");
      if (!discard) return;
      // Ticks and paints are counted across discardPendingInput alone: the 60 ms sleep made at
      // least one 20 ms tick due, and the label change needs a paint.
      const int ticks = events.count("tick");
      const int paints = counter.paints;
      window->discardPendingInput();
      ticksDuringDiscard = events.count("tick") - ticks;
      paintsDuringDiscard = counter.paints - paints;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    // The queued input is delivered only by the qWait below, so right after the click the handler
    // has run exactly once.
    ASSERT_EQ(running, 1);
    QTest::qWait(100);

    const int clicks = events.count(Rec::entry("clicked", kBatchButton));
    if (discard) {
      EXPECT_EQ(clicks, 1);
      EXPECT_GE(ticksDuringDiscard, 1);
      EXPECT_GE(paintsDuringDiscard, 1);
    } else {
      // In the kept pass, the first click plus the queued click and Space press make three.
      EXPECT_EQ(clicks, 3) << "one click and one Space press queued";
    }
    EXPECT_GE(events.count("tick"), 2);
    find(kLengthLabel)->removeEventFilter(&counter);
  }
}

TEST_F(MainWindowTest, ACloseAskedForDuringALongHandlerComesOnceItHasEnded) {
  // closedDuringHandler starts true, so the check fails if the handler never runs.
  // discardPendingInput neither drops the posted close nor carries it out; the window closes only
  // after the handler returns, and exactly once.
  bool closedDuringHandler = true;
  events.onClicked = [&](Control) {
    QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent);
    window->discardPendingInput();
    closedDuringHandler = events.count("willBeDestroyed") > 0 || !window->isVisible();
  };
  showActive();
  QTest::mouseClick(find(kBatchButton), Qt::LeftButton);
  EXPECT_FALSE(closedDuringHandler);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
  EXPECT_EQ(events.count("willBeDestroyed"), 1);
}

TEST(ApplicationFontTest, IsTwelvePixelsAndHasTheChineseGlyphs) {
  // Checks the application's font rather than the window's: it must be 12 px and contain the
  // glyphs the captions use, and the family is printed on failure.
  const QFont font = QApplication::font();
  EXPECT_EQ(font.pixelSize(), 12);
  const QFontMetrics metrics(font);
  for (char32_t glyph : {U'剪', U'辑', U'歌', U'！'}) {
    EXPECT_TRUE(metrics.inFontUcs4(glyph)) << QFontInfo(font).family().toStdString();
  }
}

}  // namespace
}  // namespace velkaro
