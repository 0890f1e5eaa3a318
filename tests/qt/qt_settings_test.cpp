#include "platform/qt/qt_settings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtGlobal>
#include <optional>
#include <string>
#include <vector>

namespace velkaro {
namespace {

std::string pathIn(const QTemporaryDir& dir, const char* name) {
  return dir.filePath(QString::fromUtf8(name)).toStdString();
}

void writeBytes(const std::string& path, const QByteArray& bytes) {
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSettings shares what it has read of a file among its objects in one process; a copy under a
// name it has not seen is read from the disk.
std::string copiedFrom(const std::string& path) {
  static int copies = 0;
  std::string copy = path + ".copy" + std::to_string(++copies);
  EXPECT_TRUE(QFile::copy(QString::fromStdString(path), QString::fromStdString(copy)));
  return copy;
}

// Bytes of no text at all, with a line in the middle that QSettings would take for a value.
QByteArray junk() {
  QByteArray bytes;
  for (int i = 0; i < 2000; ++i) bytes.append(static_cast<char>((i * 7919 + 13) % 256));
  bytes.append("\nkeepTime=true\n");
  for (int i = 0; i < 2000; ++i) bytes.append(static_cast<char>((i * 104729 + 7) % 256));
  return bytes;
}

// Every message Qt gives while one lives; the settings never give any.
class QtMessages {
 public:
  QtMessages() {
    s_messages.clear();
    m_previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { s_messages << text; });
  }
  ~QtMessages() { qInstallMessageHandler(m_previous); }
  QtMessages(const QtMessages&) = delete;
  QtMessages& operator=(const QtMessages&) = delete;
  const QStringList& all() const { return s_messages; }

 private:
  static inline QStringList s_messages;
  QtMessageHandler m_previous;
};

TEST(QtSettingsTest, WhatIsWrittenReadsBackFromTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = pathIn(dir, "Velkaro.conf");
  const std::string longest(QtSettings::kMaxValueBytes, 'x');
  const struct {
    const char* what;
    std::string key;
    std::string value;
  } cases[] = {
      {"a switch", "keepTime", "true"},
      {"a number", "keepSilence", "0.25"},
      {"text beyond ASCII", "name", "剪辑 – ünïcode"},
      {"what INI files give a meaning", "awkward", "a, b; c = \"d\" #e [f] \\g @h"},
      {"spaces around", "spaced", "  x  "},
      {"what QSettings would take for a type", "typed", "@ByteArray(x)"},
      {"nothing", "empty", ""},
      {"the longest value kept", "longest", longest},
  };
  QtMessages messages;
  {
    QtSettings settings(path);
    EXPECT_EQ(settings.read("keepTime"), std::nullopt) << "nothing written yet";
    settings.write("keepTime", "false");  // replaced below
    for (const auto& c : cases) settings.write(c.key, c.value);
  }
  QtSettings fresh(copiedFrom(path));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fresh.read(c.key), c.value);
  }
  EXPECT_EQ(fresh.read("neverWritten"), std::nullopt);
  // No key at all: Qt would warn of these, the settings do nothing.
  for (const char* key : {"", "/", "//"}) {
    SCOPED_TRACE(key);
    fresh.write(key, "x");
    EXPECT_EQ(fresh.read(key), std::nullopt);
  }
  EXPECT_TRUE(messages.all().isEmpty()) << messages.all().join('\n').toStdString();
}

// A file the program did not write reads as empty, whatever it holds; the first write leaves a
// clean file in its place.
TEST(QtSettingsTest, AFileThatIsNoSettingsFileReadsAsEmpty) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* what;
    QByteArray content;
  } cases[] = {
      {"binary junk", junk()},
      {"a section that never closes", "[General\nkeepTime=true\n"},
      {"a broken section after the value", "keepTime=true\n[\n"},
      {"a NUL byte in a value", QByteArray("keepTime=tr\0ue\n", 15)},
      {"bytes that are no UTF-8",
       "keepTime=tr\xff\xfe"
       "ue\n"},
      {"far larger than any settings file", "keepTime=true\n" + QByteArray(100 * 1024, ';')},
      {"a list", "keepTime=a, b\n"},
      {"a value of another type", "keepTime=@Point(1 2)\n"},
      {"bytes that are no UTF-8, escaped", "keepTime=@ByteArray(tr\\xffue)\n"},
      {"a value longer than any kept",
       "keepTime=" + QByteArray(QtSettings::kMaxValueBytes + 1, 'x') + "\n"},
  };
  QtMessages messages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = pathIn(dir, c.what);
    writeBytes(path, c.content);
    QtSettings settings(path);
    EXPECT_EQ(settings.read("keepTime"), std::nullopt);
    settings.write("keepSilence", "0.5");
    EXPECT_EQ(settings.read("keepSilence"), "0.5");
    QtSettings fresh(copiedFrom(path));
    EXPECT_EQ(fresh.read("keepSilence"), "0.5");
    EXPECT_EQ(fresh.read("keepTime"), std::nullopt);
  }
  // Text QSettings reads as bytes is still text when it is UTF-8.
  const std::string path = pathIn(dir, "bytes.conf");
  writeBytes(path, "keepTime=@ByteArray(true)\n");
  EXPECT_EQ(QtSettings(path).read("keepTime"), "true");
  EXPECT_TRUE(messages.all().isEmpty()) << messages.all().join('\n').toStdString();
}

TEST(QtSettingsTest, AFileThatCannotBeReadOrWrittenReadsAsEmpty) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.conf"));
  writeBytes(pathIn(dir, "file"), "keep me");
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"a folder where the file would be", pathIn(dir, "folder.conf")},
      {"a file where its folder would be", pathIn(dir, "file/Velkaro.conf")},
  };
  QtMessages messages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QtSettings settings(c.path);
    EXPECT_EQ(settings.read("keepTime"), std::nullopt);
    settings.write("keepTime", "true");
    // The value holds for this run, though it could not be kept.
    EXPECT_EQ(settings.read("keepTime"), "true");
    EXPECT_EQ(QtSettings(c.path).read("keepTime"), std::nullopt);
  }
  EXPECT_TRUE(QFileInfo(QString::fromStdString(pathIn(dir, "folder.conf"))).isDir());
  EXPECT_EQ(readBytes(pathIn(dir, "file")), "keep me");

  // A folder that is missing is made by the first write.
  const std::string deeper = pathIn(dir, "not yet/there/Velkaro.conf");
  QtSettings settings(deeper);
  EXPECT_EQ(settings.read("keepTime"), std::nullopt);
  settings.write("keepTime", "true");
  EXPECT_EQ(QtSettings(copiedFrom(deeper)).read("keepTime"), "true");
  EXPECT_TRUE(messages.all().isEmpty()) << messages.all().join('\n').toStdString();
}

// The tests run with QStandardPaths in its test mode, so the user's own file stays untouched.
TEST(QtSettingsTest, TheUsersFileIsVelkaroConfInTheConfigFolder) {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
  ASSERT_TRUE(config.contains(".qttest")) << config.toStdString();
  const std::string path = (config + "/Velkaro/Velkaro.conf").toStdString();
  QFile::remove(QString::fromStdString(path));
  QtSettings().write("keepSilence", "0.1");
  const std::string copy = copiedFrom(path);
  EXPECT_EQ(QtSettings(copy).read("keepSilence"), "0.1");
  EXPECT_EQ(QtSettings().read("keepSilence"), "0.1");
  QFile::remove(QString::fromStdString(copy));
  QFile::remove(QString::fromStdString(path));
  QDir().rmdir(config + "/Velkaro");
}

}  // namespace
}  // namespace velkaro
