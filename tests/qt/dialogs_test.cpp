/*
 * Drives the Qt message box, file dialog and main window through their modal windows, checking
 * what a user would see and what each call returns. whenModal hands the next modal window of a
 * type to a callback while it is up, so every test registers that callback before the blocking
 * show or choose, and the callback must close the window for the call to return. QtFileDialogTest
 * gives each test a folder of case variants and one QtFileDialog kept across its choose calls, so
 * a path chosen or remembered by one call is where the next starts. SongFolderTest applies the
 * program's Chinese toolkit set-up, and its TearDown undoes it for later tests.
 */
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <optional>

#include "platform/qt/application_look.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_main_window.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_text.h"
#include "tests/qt/qt_test_support.h"
#include "window/main_window_layout.h"

namespace velkaro {
namespace {

using test::qs;
using test::whenModal;

// QFileDialog hides its accept(); pressing the dialog's Open or Save button runs it.
void confirm(QDialog* dialog) { dialog->accept(); }

// Types a name, or a whole path, into the dialog's file name box. The box must have the focus,
// as it has when a user types: only then does typing replace a file selected in the list.
void typeName(QFileDialog* dialog, const QString& name) {
  // The box is found by the object name of Qt's own widget dialog; a missing box fails the test
  // instead of typing nowhere.
  auto* box = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(box, nullptr);
  // Focus only lands once the dialog is the active window, so wait for that, then allow up to 2000
  // ms for the box to report focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  box->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }, 2000));
  box->setText(name);
}

TEST(QtMessageBoxTest, ShowsOneOkButtonWithTheGivenCaptionAndIcon) {
  struct Case {
    std::string_view text;
    MessageIcon icon;
    std::string_view caption;
    QString title;
    QMessageBox::Icon shownIcon;
  };
  // The last case carries markup and an ampersand, which the plain text format checked below shows
  // as written. Exclamation appears as Qt's Warning icon and None as NoIcon.
  const Case cases[] = {
      {"请选择文件！", MessageIcon::None, "信息：", "信息：", QMessageBox::NoIcon},
      {"保存成功!", MessageIcon::Information, "提示", "提示", QMessageBox::Information},
      {"系统错误!无法进行转换!", MessageIcon::Exclamation, "提示", "提示", QMessageBox::Warning},
      {"<b>歌 & 曲.mp3</b>", MessageIcon::None, "信息：", "信息：", QMessageBox::NoIcon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.data());
    bool seen = false;
    // The callback clicks Ok itself so show returns; seen proves a box actually came up rather
    // than show returning without one.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      seen = true;
      EXPECT_EQ(box->windowTitle(), c.title);
      EXPECT_EQ(box->icon(), c.shownIcon);
      EXPECT_EQ(box->text(), qs(c.text));
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      // With no parent and application modality, the box blocks every window of the program.
      EXPECT_EQ(box->parentWidget(), nullptr);
      EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(box->buttons().size(), 1);
      ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
      box->button(QMessageBox::Ok)->click();
    });
    QtMessageBox().show(c.text, c.icon, c.caption);
    EXPECT_TRUE(seen);
  }
}

TEST(ModalLoopTest, WindowTimerKeepsTickingWhileABoxOrADialogIsUp) {
  test::RecordingEvents events;
  const WindowLayout layout = test::windowLayout(100);
  QtMainWindow window(layout, events);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Each modal window is left up for 450 ms: four or so ticks of the 100 ms timer.
  const auto closeLater = [&events](QWidget* modal, int* ticks) {
    // The log is cleared as the modal window appears, so only ticks counted while it is up are
    // recorded.
    events.log.clear();
    // The single shot is tied to the modal window, and it reads the count before closing it, so
    // the count covers the whole 450 ms.
    QTimer::singleShot(450, modal, [&events, modal, ticks] {
      *ticks = events.count("tick");
      modal->close();
    });
  };
  int boxTicks = -1;
  whenModal<QMessageBox>([&](QMessageBox* box) { closeLater(box, &boxTicks); });
  QtMessageBox().show("请选择文件！", MessageIcon::None, "信息：");
  // At least 2 of about 4 expected ticks allows for a slow machine while still proving the main
  // window's timer ran during the modal loop.
  EXPECT_GE(boxTicks, 2);

  int dialogTicks = -1;
  whenModal<QFileDialog>([&](QFileDialog* dialog) { closeLater(dialog, &dialogTicks); });
  QtFileDialog files(songDialogSettings());
  // Closing the dialog counts as a cancel, so choose gives nothing.
  EXPECT_EQ(files.choose(DialogType::Open), std::nullopt);
  EXPECT_GE(dialogTicks, 2);
}

TEST(DialogNameFiltersTest, EachFilterBecomesOneNameFilterWithAllItsPatterns) {
  struct Case {
    std::vector<FileFilter> filters;
    QStringList expected;
  };
  // Each filter becomes its name and its patterns joined by spaces, for example 音乐 with *.mp3 and
  // *.wav gives 音乐 (*.mp3 *.wav); no filters give an empty list.
  const Case cases[] = {
      {songDialogSettings().filters, {"mp3音乐文件 (*.mp3)"}},
      {{{"音乐", {"*.mp3", "*.wav"}}, {"全部", {"*"}}}, {"音乐 (*.mp3 *.wav)", "全部 (*)"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialogNameFilters(c.filters), c.expected);
  }
}

class QtFileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.isValid());
    // The names differ only in case or extension: all three spellings of .mp3 must be offered,
    // while notes.txt and song.mp3.txt must not be.
    for (const char* name : {"song.mp3", "SONG.MP3", "Song.Mp3", "notes.txt", "song.mp3.txt"}) {
      QFile file(path(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("ID3");
    }
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("sub"));
  }

  QString path(const QString& name) const { return m_folder.path() + u'/' + name; }

  // Shows the dialog and runs `act` on it while it is up.
  std::optional<QString> choose(DialogType type, std::function<void(QFileDialog*)> act) {
    // Registered before choose, which blocks until the dialog closes; act is expected to end it by
    // confirming or rejecting.
    whenModal<QFileDialog>(std::move(act));
    const std::optional<std::string> chosen = dialog.choose(type);
    // A cancel gives nullopt; a chosen path comes back as std::string and is turned into a QString
    // for the comparisons.
    if (!chosen) return std::nullopt;
    return qs(*chosen);
  }

  // Opens a file by typing its name and confirming, as a user would; the chosen path is where the
  // fixture's dialog starts next time.
  std::optional<QString> open(const QString& name) {
    return choose(DialogType::Open, [&](QFileDialog* d) {
      typeName(d, name);
      confirm(d);
    });
  }

  QTemporaryDir m_folder;
  QtFileDialog dialog{songDialogSettings()};
};

TEST_F(QtFileDialogTest, ConfirmGivesTheFullPathAndCancelGivesNothing) {
  EXPECT_EQ(open(path("SONG.MP3")), path("SONG.MP3"));

  EXPECT_EQ(choose(DialogType::Open, [](QFileDialog* d) { d->reject(); }), std::nullopt);
  // A cancel forgets nothing: the next dialog still starts with the song.
  EXPECT_EQ(choose(DialogType::Open,
                   [&](QFileDialog* d) {
                     // The remembered song is still preselected after the cancel above.
                     EXPECT_EQ(d->selectedFiles().value(0), path("SONG.MP3"));
                     d->reject();
                   }),
            std::nullopt);
}

TEST_F(QtFileDialogTest, SaveOpensWithTheLastPathAndTakesATypedNameAsTyped) {
  ASSERT_TRUE(open(path("song.mp3")));
  EXPECT_EQ(choose(DialogType::Save,
                   [&](QFileDialog* d) {
                     EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
                     // The save dialog starts in the folder of the song just opened, with that
                     // song's name preselected.
                     EXPECT_EQ(d->directory().absolutePath(), QDir(m_folder.path()).absolutePath());
                     EXPECT_EQ(d->selectedFiles().value(0), path("song.mp3"));
                     // A bare name with no extension comes back as typed, joined to the current
                     // folder, with no .mp3 added.
                     typeName(d, "trimmed");
                     confirm(d);
                   }),
            path("trimmed"));

  // The next open dialog starts from the name just saved.
  EXPECT_EQ(choose(DialogType::Open,
                   [&](QFileDialog* d) {
                     EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
                     // The name just saved, not the song opened before it, is what the next open
                     // dialog preselects.
                     EXPECT_EQ(d->selectedFiles().value(0), path("trimmed"));
                     d->reject();
                   }),
            std::nullopt);
}

TEST_F(QtFileDialogTest, ASongOpenedAnotherWayIsWhereTheNextDialogStarts) {
  ASSERT_TRUE(open(path("SONG.MP3")));
  // remember replaces the path the last dialog chose, so the save dialog below preselects this one
  // instead.
  dialog.remember(toStdString(path("Song.Mp3")));
  EXPECT_EQ(choose(DialogType::Save,
                   [&](QFileDialog* d) {
                     EXPECT_EQ(d->selectedFiles().value(0), path("Song.Mp3"));
                     d->reject();
                   }),
            std::nullopt);
}

TEST_F(QtFileDialogTest, SaveAsksBeforeReplacingAnExistingFile) {
  struct Case {
    QMessageBox::StandardButton answer;
    std::optional<QString> chosen;
  };
  // Yes lets the save go through with the existing song's path; No leaves the dialog up, so the
  // callback cancels it and nothing comes back.
  for (const Case& c : {Case{QMessageBox::Yes, path("song.mp3")}, Case{QMessageBox::No, {}}}) {
    SCOPED_TRACE(c.chosen ? "replace" : "keep");
    ASSERT_TRUE(open(path("song.mp3")));
    bool asked = false;
    const std::optional<QString> chosen = choose(DialogType::Save, [&](QFileDialog* d) {
      // Registered inside the dialog's callback because the question only appears once confirm
      // runs on an existing name.
      whenModal<QMessageBox>([&](QMessageBox* box) {
        asked = true;
        box->button(c.answer)->click();
      });
      confirm(d);
      // After No the dialog is still showing, and only a reject lets choose return.
      if (d->isVisible()) d->reject();
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST_F(QtFileDialogTest, RefusesWhatMustExistAndStaysOpen) {
  struct Case {
    DialogType type;
    const char* name;
    QString warning;  // where the program words it rather than Qt
  };
  // Opening needs the file; saving needs the folder.
  for (const Case& c : {Case{DialogType::Open, "missing.mp3", {}},
                        Case{DialogType::Save, "no-such-folder/out.mp3",
                             path("no-such-folder") + "\n路径不存在。\n请检查路径是否正确。"}}) {
    // Qt words the warning for a missing file to open, so only that a warning appears is checked;
    // the missing folder warning is the program's own: the folder path, then two lines.
    SCOPED_TRACE(c.name);
    bool warned = false;
    EXPECT_EQ(choose(c.type,
                     [&](QFileDialog* d) {
                       whenModal<QMessageBox>([&](QMessageBox* box) {
                         warned = true;
                         if (!c.warning.isEmpty()) {
                           EXPECT_EQ(box->text(), c.warning);
                         }
                         // Closing the warning returns to the dialog, which must still be up,
                         // since a refusal is not a cancel.
                         box->close();
                       });
                       typeName(d, path(c.name));
                       confirm(d);
                       EXPECT_TRUE(d->isVisible());
                       d->reject();
                     }),
              std::nullopt);
    EXPECT_TRUE(warned);
  }
}

TEST_F(QtFileDialogTest, OffersMp3FilesWhateverTheirCaseAndFolders) {
  EXPECT_EQ(choose(DialogType::Open,
                   [&](QFileDialog* d) {
                     // Set explicitly so the model lists the test folder wherever the dialog
                     // started.
                     d->setDirectory(m_folder.path());
                     auto* model = d->findChild<QFileSystemModel*>();
                     ASSERT_NE(model, nullptr);
                     const QSet<QString> expected = {"song.mp3", "SONG.MP3", "Song.Mp3", "sub"};
                     QSet<QString> offered;
                     (void)QTest::qWaitFor(
                         [&] {
                           // Rebuilt on each poll because the model fills in asynchronously; the
                           // wait's result is ignored so the check below reports what differs.
                           offered.clear();
                           const QModelIndex root = model->index(m_folder.path());
                           for (int row = 0; row < model->rowCount(root); ++row) {
                             const QModelIndex item = model->index(row, 0, root);
                             // Files the name filter rejects can stay in the model as disabled
                             // rows, so only enabled rows count as offered.
                             if (model->flags(item) & Qt::ItemIsEnabled) {
                               offered.insert(model->fileName(item));
                             }
                           }
                           return offered == expected;
                         },
                         3000);
                     EXPECT_EQ(offered, expected);
                     auto* types = d->findChild<QComboBox*>("fileTypeCombo");
                     ASSERT_NE(types, nullptr);
                     // The type box shows only the filter's name, not its patterns.
                     EXPECT_EQ(types->currentText(), "mp3音乐文件");
                     EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
                     // These tests rely on the Qt-drawn dialog, whose named children they find and
                     // drive.
                     EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
                     d->reject();
                   }),
            std::nullopt);
}

// The Windows folder the program names stands for a folder in the home folder; a home made for
// the test holds whichever of the candidate folders a case needs.
TEST_F(QtFileDialogTest, FirstDialogStartsInTheNamedFolderElseMusicElseHome) {
  // Restores HOME when the test ends, even after a failed assertion returns early, because other
  // tests read it.
  struct HomeBack {
    QByteArray saved = qgetenv("HOME");
    ~HomeBack() { qputenv("HOME", saved); }
  } homeBack;
  const QString home = path("sub");
  qputenv("HOME", home.toUtf8());
  // With HOME pointed at the test's sub folder, the music location has to lie inside it or the
  // cases could not make and remove it.
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  ASSERT_TRUE(music.startsWith(home + u'/')) << music.toStdString();
  const std::string programFolder = songDialogSettings().initialFolder;

  struct Case {
    const char* name;
    std::string folder;
    QStringList made;  // relative to home
    QString expected;
  };
  const Case cases[] = {
      {"named folder there", programFolder, {"声音", "Music"}, home + "/声音"},
      {"named folder missing", programFolder, {"Music"}, music},
      {"neither there", programFolder, {}, home},
      {"deeper folder, other drive", "e:\\声音\\老歌\\", {"声音/老歌"}, home + "/声音/老歌"},
      {"slashes, no drive", "声音/老歌", {"声音/老歌"}, home + "/声音/老歌"},
      {"no folder given", "", {"Music", "声音"}, music},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty home, so folders made for one case cannot satisfy the next.
    for (const QString& made : QDir(home).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QDir(home + u'/' + made).removeRecursively();
    }
    for (const QString& made : c.made) {
      ASSERT_TRUE(QDir(home).mkpath(made == "Music" ? music : home + u'/' + made));
    }
    FileDialogSettings settings = songDialogSettings();
    settings.initialFolder = c.folder;
    // A new dialog has no remembered song, so only the initial folder rule decides where it
    // starts.
    QtFileDialog fresh(settings);
    QString shown;
    whenModal<QFileDialog>([&](QFileDialog* d) {
      shown = d->directory().absolutePath();
      d->reject();
    });
    EXPECT_EQ(fresh.choose(DialogType::Open), std::nullopt);
    EXPECT_EQ(shown, c.expected);
  }
}

// A folder of songs as a user keeps them: long names in Chinese and English, tens of MiB each
// (sparse files, so they take no room), modified this year in the small hours.
class SongFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.isValid());
    // The program's toolkit set-up: Chinese texts, dates and sizes, as the window has them. It
    // is undone afterwards for the other tests of this program.
    m_locale = QLocale();
    applyChineseToolkit(*qApp);
    const struct {
      const char* name;
      qint64 size;
      QDateTime modified;
    } songs[] = {
        {"周杰伦 - 晴天.mp3", 6'512'345, {QDate(2026, 1, 17), QTime(4, 58)}},
        {"邓紫棋 - 光年之外 (电影《太空旅客》中国区主题曲).mp3", 41'156'608,
         {QDate(2026, 11, 30), QTime(23, 59)}},
        {"Queen - Bohemian Rhapsody (Remastered 2011).mp3", 14'118'522,
         {QDate(2026, 12, 8), QTime(12, 7)}},
        {"01 陈奕迅 - 十年 (Live).mp3", 999'999, {QDate(2026, 10, 10), QTime(10, 10)}},
        {"Beyond - 海阔天空.mp3", 123'456'789, {QDate(2025, 12, 28), QTime(18, 45)}},
    };
    for (const auto& song : songs) {
      QFile file(path(song.name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_TRUE(file.resize(song.size));
      ASSERT_TRUE(file.setFileTime(song.modified, QFileDevice::FileModificationTime));
    }
    // The subfolder makes six entries with the five songs, the count cutShort waits for.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("剪辑后的文件"));
  }

  void TearDown() override {
    // Restores the locale saved in SetUp, then removes and deletes every translator named
    // velkaro-toolkit-texts.
    QLocale::setDefault(m_locale);
    for (auto* texts : qApp->findChildren<QTranslator*>("velkaro-toolkit-texts")) {
      QApplication::removeTranslator(texts);
      delete texts;
    }
  }

  QString path(const QString& name) const { return m_folder.path() + u'/' + name; }

  QTemporaryDir m_folder;
  QLocale m_locale;
};

// What the list cuts short in the detail view, once it lists the folder with sizes and dates:
// for each column whose text does not fit, the column's number; "scrolls" where the columns
// together are wider than the list.
QStringList cutShort(QFileDialog* dialog, int entries) {
  auto* list = dialog->findChild<QTreeView*>("treeView");
  if (!list) return {"no list"};
  // Waits up to 10000 ms until all entries are listed and each has its date in column 3, since
  // sizes and dates arrive after the names.
  const bool listed = QTest::qWaitFor(
      [&] {
        const QModelIndex root = list->rootIndex();
        if (list->model()->rowCount(root) != entries) return false;
        for (int row = 0; row < entries; ++row) {
          if (list->model()->index(row, 3, root).data().toString().isEmpty()) return false;
        }
        return true;
      },
      10000);
  if (!listed) return {"not listed"};
  // The dialog fits its columns once the folder is in; let it.
  QTest::qWait(100);
  QStringList shortened;
  QHeaderView* header = list->header();
  int total = 0;
  // Columns 0 to 3 are name, size, type and date; hidden ones count neither as cut short nor
  // toward the total width.
  for (int column = 0; column < 4; ++column) {
    if (header->isSectionHidden(column)) continue;
    total += header->sectionSize(column);
    // QTreeView makes its sizeHintForColumn protected; calling it through QAbstractItemView, where
    // it is public, still reaches that override and gives the width the column's content wants.
    if (static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column) >
        header->sectionSize(column)) {
      shortened << QString::number(column);
    }
  }
  // For example, visible sections totalling 700 pixels in a 600 pixel viewport give "scrolls".
  if (total > list->viewport()->width()) shortened << "scrolls";
  return shortened;
}

TEST_F(SongFolderTest, DialogsShowNamesSizesAndDatesWholeAtTheirFirstSize) {
  for (const DialogType type : {DialogType::Open, DialogType::Save}) {
    const bool save = type == DialogType::Save;
    SCOPED_TRACE(save ? "save" : "open");
    QtFileDialog dialog(songDialogSettings());
    // Remembering a song in the folder makes both dialogs start there, so the list shows these six
    // entries.
    dialog.remember(toStdString(path("周杰伦 - 晴天.mp3")));
    QStringList shortened{"not shown"};
    whenModal<QFileDialog>([&](QFileDialog* d) {
      shortened = cutShort(d, 6);
      // Where a person looks at them: VELKARO_SCREENSHOTS names a folder for the pictures.
      const QString shots = qEnvironmentVariable("VELKARO_SCREENSHOTS");
      if (!shots.isEmpty()) {
        // The picture is taken before the reject below, while the dialog is still up, and only
        // when the variable names a folder.
        d->grab().save(shots + (save ? "/qt-save-dialog.png" : "/qt-open-dialog.png"));
      }
      d->reject();
    });
    EXPECT_EQ(dialog.choose(type), std::nullopt);
    // An empty list means every column fits and nothing scrolls at the dialog's first size.
    EXPECT_EQ(shortened, QStringList()) << "columns cut short (0 name, 1 size, 2 type, 3 date)";
  }
}

}  // namespace
}  // namespace velkaro
