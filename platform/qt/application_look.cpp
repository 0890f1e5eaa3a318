#include "platform/qt/application_look.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

void applyChineseToolkit(QApplication& app) {
  // The file dialog's file types come from the MIME database in the default locale's language.
  // Its dates and sizes follow the system locale instead, which Qt gives a program no way to set;
  // the dialog shows those columns in the default locale (qt_file_dialog.cpp).
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  const QString name = QStringLiteral("velkaro-toolkit-texts");
  if (app.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* texts = new QTranslator(&app);
  texts->setObjectName(name);
  // Without Qt's translations installed the toolkit's own texts stay English; the program's own
  // are Chinese regardless.
  if (texts->load(QStringLiteral("qtbase_zh_CN"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(texts);
  } else {
    delete texts;
  }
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
