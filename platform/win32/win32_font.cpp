#include "platform/win32/win32_font.h"

#include <cwchar>
#include <vector>

namespace velkaro {

namespace {

// In order of preference: the Chinese UI faces Windows installs in every display language,
// then the CJK faces a Linux desktop brings along under Wine.
constexpr const wchar_t* kChineseFaces[] = {
    L"Microsoft YaHei UI",
    L"Microsoft YaHei",
    L"SimSun",
    L"NSimSun",
    L"Noto Sans CJK SC",
    L"Source Han Sans SC",
    L"WenQuanYi Micro Hei",
    L"WenQuanYi Zen Hei",
    L"Droid Sans Fallback",
};

LOGFONTW messageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return metrics.lfMessageFont;
  }
  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  return font;
}

LOGFONTW fontOf(const std::wstring& face, int pixelHeight) {
  LOGFONTW font = messageFont();
  font.lfHeight = -pixelHeight;
  font.lfWidth = 0;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = FALSE;
  font.lfUnderline = FALSE;
  font.lfStrikeOut = FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  font.lfFaceName[LF_FACESIZE - 1] = L'\0';
  return font;
}

}  // namespace

bool faceShows(const std::wstring& face, std::wstring_view text) {
  if (face.empty()) return false;
  const LOGFONTW wanted = fontOf(face, 12);
  HFONT font = CreateFontIndirectW(&wanted);
  if (!font) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  std::vector<WORD> glyphs(text.size());
  const DWORD mapped = GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()),
                                        glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  bool shows = mapped != GDI_ERROR;
  for (std::size_t i = 0; shows && i < glyphs.size(); ++i) {
    // Surrogate halves map to nothing on their own; the captions hold none.
    shows = glyphs[i] != 0xFFFF;
  }
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(font);
  return shows;
}

std::wstring captionFace(std::wstring_view sample) {
  const std::wstring system = messageFont().lfFaceName;
  if (faceShows(system, sample)) return system;
  for (const wchar_t* face : kChineseFaces) {
    if (faceShows(face, sample)) return face;
  }
  // Nothing draws them all; the system's face at least shows the Latin text.
  return system;
}

HFONT createCaptionFont(const std::wstring& face, int pixelHeight, bool struckThrough) {
  LOGFONTW font = fontOf(face, pixelHeight);
  font.lfStrikeOut = struckThrough ? TRUE : FALSE;
  return CreateFontIndirectW(&font);
}

}  // namespace velkaro
