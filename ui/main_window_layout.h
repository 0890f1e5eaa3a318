#pragma once

#include <string_view>

#include "platform/ports/file_dialog.h"
#include "platform/ports/window_layout.h"

namespace velkaro {

// The controls by their names in the control table, each given a role so the handlers read
// naturally. The table, the handlers and the tests all use these.
namespace control {
inline constexpr std::string_view kSongGroup = "分组框1";
inline constexpr std::string_view kPathField = "编辑框1";
inline constexpr std::string_view kChooseButton = "按钮2";
inline constexpr std::string_view kSecondsGroup = "分组框2";
inline constexpr std::string_view kPositionLabel = "标签4";
inline constexpr std::string_view kHeadLabel = "标签5";
inline constexpr std::string_view kHeadField = "编辑框2";
inline constexpr std::string_view kHeadUnitLabel = "标签6";
inline constexpr std::string_view kTailLabel = "标签7";
inline constexpr std::string_view kTailField = "编辑框3";
inline constexpr std::string_view kTailUnitLabel = "标签8";
inline constexpr std::string_view kLengthLabel = "标签1";
inline constexpr std::string_view kPlayButton = "按钮3";
inline constexpr std::string_view kPauseButton = "按钮6";
inline constexpr std::string_view kStopButton = "按钮5";
inline constexpr std::string_view kHeadTailButton = "按钮4";
inline constexpr std::string_view kCutButton = "按钮1";
inline constexpr std::string_view kBatchButton = "按钮7";
}  // namespace control

// The one window, its controls and the 1000 ms timer.
const WindowLayout& mainWindowLayout();

// The open/save dialog shared by song selection and the single-file cut.
FileDialogSettings songDialogSettings();

}  // namespace velkaro
