#include "platform/qt/application_look.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

// The icon is compiled into this static library; without an explicit reference the linker
// drops the object that registers it. The macro only works outside any namespace.
static void initProgramResources() { Q_INIT_RESOURCE(velkaro); }

namespace velkaro {

namespace {

constexpr int kFontPixelSize = 12;

// In order of preference; where none is installed, fontconfig still substitutes a face with the
// glyphs for the platform's default family.
constexpr const char* kChineseFaces[] = {
    "Noto Sans CJK SC",  "Source Han Sans SC",  "Source Han Sans CN", "WenQuanYi Micro Hei",
    "WenQuanYi Zen Hei", "Droid Sans Fallback", "AR PL UMing CN",
};

}  // namespace

void applyApplicationFont(QApplication& app) {
  QFont font = app.font();
  const QStringList installed = QFontDatabase::families();
  for (const char* face : kChineseFaces) {
    const QString family = QString::fromUtf8(face);
    if (installed.contains(family)) {
      font.setFamily(family);
      break;
    }
  }
  font.setPixelSize(kFontPixelSize);
  app.setFont(font);
}

QIcon programIcon() {
  // Window and dialog icons are small: decoding the 256-pixel picture the desktop uses took a
  // sixth of the time to the first window. Made once; it lives as long as the process.
  static const QIcon* const icon = [] {
    initProgramResources();
    auto* made = new QIcon;
    made->addFile(QStringLiteral(":/velkaro/velkaro-32.png"), QSize(32, 32));
    made->addFile(QStringLiteral(":/velkaro/velkaro-64.png"), QSize(64, 64));
    return made;
  }();
  return *icon;
}

}  // namespace velkaro
