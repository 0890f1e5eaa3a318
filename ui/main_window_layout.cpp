/*
 * Gives the window's fixed layout as a constexpr table. Each row has a control name, kind, parent,
 * position, size, text and font, and some rows add trailing strings. Each group row comes before
 * the rows that name it as parent. mainWindowLayout hands out the table, and songDialogSettings
 * gives the song dialog's filter and folder.
 */
#include "ui/main_window_layout.h"

#include <array>

namespace velkaro {
namespace {

using namespace control;
using enum ControlKind;
// Shorthand that keeps the rows short; only the preview button differs, with a struck-through 12
// px font.
constexpr ControlFont kDefault = ControlFont::Default;

// Coordinates are pixels of the parent's client area; an empty parent is the window. Controls
// that show text are read by a screen reader as that text, so only the others carry a name.
constexpr std::array kControls = {
    ControlRow{kSongGroup, GroupBox, "", 8, 0, 360, 40, "", kDefault, "歌曲"},
    ControlRow{kPathField, PathField, kSongGroup, 8, 12, 264, 20, "", kDefault, "歌曲路径"},
    ControlRow{kChooseButton, Button, kSongGroup, 280, 11, 72, 24, "选择歌曲", kDefault},
    ControlRow{kSecondsGroup, GroupBox, "", 8, 40, 360, 80, "请选择待剪切时间", kDefault},
    ControlRow{kPositionLabel, Label, kSecondsGroup, 8, 16, 88, 20, "当前:", kDefault},
    ControlRow{kHeadLabel, Label, kSecondsGroup, 8, 37, 120, 20, "开头减去", kDefault},
    ControlRow{kHeadField, NumberField, kSecondsGroup, 62, 37, 48, 20, "0.000", kDefault,
               "开头减去(秒)"},
    ControlRow{kHeadUnitLabel, Label, kSecondsGroup, 115, 37, 24, 20, "秒", kDefault},
    ControlRow{kTailLabel, Label, kSecondsGroup, 168, 37, 88, 20, "结尾减去", kDefault},
    ControlRow{kTailField, NumberField, kSecondsGroup, 222, 37, 48, 20, "0.000", kDefault,
               "结尾减去(秒)"},
    ControlRow{kTailUnitLabel, Label, kSecondsGroup, 275, 35, 32, 24, "秒", kDefault},
    ControlRow{kLengthLabel, Label, kSecondsGroup, 8, 56, 344, 20, "歌曲总时间:0秒", kDefault},
    ControlRow{kPlayButton, Button, "", 8, 128, 56, 24, "播放", kDefault},
    ControlRow{kPauseButton, Button, "", 64, 128, 56, 24, "暂停", kDefault},
    ControlRow{kStopButton, Button, "", 120, 128, 56, 24, "停止", kDefault},
    ControlRow{kHeadTailButton, Button, "", 176, 128, 96, 24, "无(试听头尾)",
               ControlFont::StruckThrough12px, "", "此按钮不可用，点击没有作用"},
    ControlRow{kCutButton, Button, "", 272, 128, 96, 24, "剪辑此文件", kDefault},
    ControlRow{kBatchButton, Button, "", 8, 160, 360, 40, "！！！剪辑此文件夹下的所有文件！！！",
               kDefault},
};

// A title, a size of 380 by 235, the 1000 ms timer interval and the rows. The lowest row ends at y
// 200 and the widest at x 368, so both fit inside.
constexpr WindowLayout kMainWindow{"Velkaro", 380, 235, 1000, kControls};

}  // namespace

// The table is constexpr at namespace scope, so the reference stays valid for the whole run.
const WindowLayout& mainWindowLayout() { return kMainWindow; }

FileDialogSettings songDialogSettings() {
  // One filter, for *.mp3 only, and a fixed folder path.
  return {{{"mp3音乐文件", {"*.mp3"}}}, "D:\\声音\\"};
}

}  // namespace velkaro
