#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace velkaro {

// The face the window's captions are drawn in: the system's message font where it has a glyph
// for every character of `sample`, else the first Chinese UI face present that does. A
// non-Chinese Windows (and Wine) keeps Chinese glyphs out of its default fonts.
std::wstring captionFace(std::wstring_view sample);

// Whether the face (or what Windows substitutes for it) draws every character of `text`.
bool faceShows(const std::wstring& face, std::wstring_view text);

// A font of the face at the height in pixels, normal weight; struck through on request.
HFONT createCaptionFont(const std::wstring& face, int pixelHeight, bool struckThrough);

}  // namespace velkaro
