// The program's handlers behind the Qt window, where the toolkit decides what the user sees:
// files dragged onto the window and the message boxes that belong to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <functional>

#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_box.h"
#include "tests/support/fakes.h"
#include "window/main_window_layout.h"
#include "window/program.h"

namespace velkaro {
namespace {

// The program over fakes of the disk, meter and player, behind the real window and boxes.
class WindowOnQtTest : public ::testing::Test {
 protected:
  WindowOnQtTest() {
    program.attach(window);
    messages.setOwner(&window);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  void addSong(const std::string& path, std::int32_t lengthMs) {
    files.files[path] = std::vector<std::uint8_t>(100, 0);
    meter.lengths[path] = lengthMs;
    player.playable.insert(path);
  }

  // A drag from a file manager over the named control, then a drop there, delivered through the
  // window system's window as the toolkit delivers them. Whether the window took the drag as
  // it entered, as it moved, and the drop.
  struct Taken {
    bool enter, move, drop;
  };
  Taken drag(const QMimeData& data, std::string_view over) {
    QWidget* control = window.findChild<QWidget*>(QString::fromUtf8(over.data(), over.size()));
    EXPECT_NE(control, nullptr) << over;
    const QPoint point = control->mapTo(&window, control->rect().center());
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QWindow* target = window.windowHandle();
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    const Taken taken{enter.isAccepted(), move.isAccepted(), drop.isAccepted()};
    QApplication::processEvents();
    return taken;
  }

  static std::unique_ptr<QMimeData> files_(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    data->setUrls(urls);
    return data;
  }

  fake::FakePlayer player;
  fake::FakeFileSystem files;
  fake::FakeMeter meter{files};
  fake::FakeFileDialog dialog;
  QtMessageBox messages;
  fake::FakeProcess process;
  Program program{{player, meter, files, dialog, messages, process}};
  QtMainWindow window{mainWindowLayout(), program};
};

TEST_F(WindowOnQtTest, DroppedSongIsLoadedWhereverItLandsOnTheWindow) {
  addSong("/音乐/夜曲.MP3", 185'500);
  // The number field would take a path as text; the drop is the window's.
  for (std::string_view over : {"编辑框2", "编辑框1", "按钮7"}) {
    SCOPED_TRACE(std::string(over));
    player.calls.clear();
    window.setText(Control::PathField, "");
    const Taken taken = drag(*files_({"/音乐/夜曲.MP3"}), over);
    EXPECT_TRUE(taken.enter);
    EXPECT_TRUE(taken.move);
    EXPECT_TRUE(taken.drop);
    EXPECT_EQ(window.text(Control::PathField), "/音乐/夜曲.MP3");
    EXPECT_EQ(window.text(Control::LengthLabel), "歌曲总时间:03:05");
    EXPECT_EQ(window.text(Control::HeadField), "0.000");
    EXPECT_EQ(player.calls, std::vector<std::string>{"open /音乐/夜曲.MP3"});
  }
  EXPECT_EQ(dialog.remembered, "/音乐/夜曲.MP3");
  EXPECT_TRUE(dialog.types.empty());
}

TEST_F(WindowOnQtTest, AnyOtherDragShowsNoDropAndChangesNothing) {
  addSong("/音乐/a.mp3", 185'500);
  addSong("/音乐/b.mp3", 185'500);
  files.files["/音乐/notes.txt"] = {1, 2, 3};
  files.folders.insert("/音乐/歌.mp3");
  std::vector<std::pair<std::string, std::unique_ptr<QMimeData>>> drags;
  drags.emplace_back("two songs", files_({"/音乐/a.mp3", "/音乐/b.mp3"}));
  drags.emplace_back("a text file", files_({"/音乐/notes.txt"}));
  drags.emplace_back("a folder", files_({"/音乐/歌.mp3"}));
  drags.emplace_back("a missing song", files_({"/音乐/gone.mp3"}));
  auto web = std::make_unique<QMimeData>();
  web->setUrls({QUrl("https://example.org/a.mp3")});
  drags.emplace_back("a web address", std::move(web));
  auto text = std::make_unique<QMimeData>();
  text->setText("/音乐/a.mp3");
  drags.emplace_back("text", std::move(text));
  for (const auto& [name, data] : drags) {
    SCOPED_TRACE(name);
    const Taken taken = drag(*data, "编辑框2");
    EXPECT_FALSE(taken.enter);  // the no-drop cursor
    EXPECT_FALSE(taken.move);
    EXPECT_FALSE(taken.drop);
  }
  EXPECT_EQ(window.text(Control::PathField), "");
  EXPECT_EQ(window.text(Control::HeadField), "0.000");
  EXPECT_EQ(window.text(Control::LengthLabel), "歌曲总时间:0秒");
  EXPECT_TRUE(player.calls.empty());
  EXPECT_TRUE(process.exitCodes.empty());
}

// Runs `inspect` on the modal box once it is up.
void whenBoxIsUp(const std::function<void(QMessageBox&)>& inspect) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      inspect(*box);
    }
  });
  poll->start(10);
}

TEST_F(WindowOnQtTest, MessageBoxesBelongToTheWindow) {
  QWidget* cut = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
  ASSERT_NE(cut, nullptr);
  cut->setFocus();
  QWidget* parent = nullptr;
  bool modal = false;
  whenBoxIsUp([&](QMessageBox& box) {
    parent = box.parentWidget();
    modal = box.isModal();
    box.button(QMessageBox::Ok)->click();
  });
  // "请选择文件！": no song chosen yet.
  program.clicked(Control::CutButton);
  EXPECT_EQ(parent, &window);
  EXPECT_TRUE(modal);
  // The window system hands the activation back to the box's parent; the offscreen platform has
  // no window system to do so, but the window still knows where its keyboard focus was.
  EXPECT_EQ(window.focusWidget(), cut);
}

}  // namespace
}  // namespace velkaro

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests happens at build time, without the offscreen platform of the test runs.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
