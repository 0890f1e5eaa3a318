/*
 * Describes the main window as constant data: a table of control rows, each giving a control's
 * name, kind, parent name, position and size, starting text, font and one more text, held in one
 * window layout. mainWindowLayout hands that layout out, and songDialogSettings builds the song
 * dialog's filter, starting folder and flags. Each group box's row comes before the rows placed in
 * it.
 */
#include "ui/window_description.h"

#include <array>

namespace velkaro {
namespace {

using enum ControlKind;
// Every row but the head-and-tail preview button's uses this font; that button alone takes the
// struck-through one.
constexpr ControlFont kDefault = ControlFont::Default;

// Coordinates are pixels of the parent's client area; an empty parent is the window.
constexpr std::array kControls = {
    ControlRow{"分组框1", GroupBox, "", 8, 0, 360, 40, "", kDefault, "歌曲"},
    ControlRow{"编辑框1", PathField, "分组框1", 8, 12, 264, 20, "", kDefault, "歌曲路径"},
    ControlRow{"按钮2", Button, "分组框1", 280, 11, 72, 24, "选择歌曲", kDefault, "选择歌曲"},
    ControlRow{"分组框2", GroupBox, "", 8, 40, 360, 80, "请选择待剪切时间", kDefault,
               "请选择待剪切时间"},
    ControlRow{"标签4", Label, "分组框2", 8, 16, 88, 20, "当前:", kDefault, "当前位置"},
    ControlRow{"标签5", Label, "分组框2", 8, 37, 120, 20, "开头减去", kDefault, "开头减去"},
    ControlRow{"编辑框2", NumberField, "分组框2", 62, 37, 48, 20, "0.000", kDefault,
               "开头减去(秒)"},
    ControlRow{"标签6", Label, "分组框2", 115, 37, 24, 20, "秒", kDefault, "秒"},
    ControlRow{"标签7", Label, "分组框2", 168, 37, 88, 20, "结尾减去", kDefault, "结尾减去"},
    ControlRow{"编辑框3", NumberField, "分组框2", 222, 37, 48, 20, "0.000", kDefault,
               "结尾减去(秒)"},
    ControlRow{"标签8", Label, "分组框2", 275, 35, 32, 24, "秒", kDefault, "秒"},
    ControlRow{"标签1", Label, "分组框2", 8, 56, 344, 20, "歌曲总时间:0秒", kDefault, "歌曲总时间"},
    ControlRow{"按钮3", Button, "", 8, 128, 56, 24, "播放", kDefault, "播放"},
    ControlRow{"按钮6", Button, "", 64, 128, 56, 24, "暂停", kDefault, "暂停"},
    ControlRow{"按钮5", Button, "", 120, 128, 56, 24, "停止", kDefault, "停止"},
    ControlRow{"按钮4", Button, "", 176, 128, 96, 24, "无(试听头尾)",
               ControlFont::StruckThrough12px, "无(试听头尾)"},
    ControlRow{"按钮1", Button, "", 272, 128, 96, 24, "剪辑此文件", kDefault, "剪辑此文件"},
    ControlRow{"按钮7", Button, "", 8, 160, 360, 40, "！！！剪辑此文件夹下的所有文件！！！",
               kDefault, "！！！剪辑此文件夹下的所有文件！！！"},
};

// Built at compile time from kControls and kept for the whole run, so the reference
// mainWindowLayout returns stays valid.
constexpr WindowLayout kMainWindow{"Velkaro", 380, 235, 1000, kControls};

}  // namespace

const WindowLayout& mainWindowLayout() { return kMainWindow; }

// A new value on each call; the flags are combined bit by bit, and the filter text pairs its shown
// name with the pattern after the "|".
FileDialogSettings songDialogSettings() {
  // Starts in the user's "声音" music folder, or in the home folder where that is missing.
  return {"mp3音乐文件|*.mp3", "~/声音/",
          kHideReadOnly | kOverwritePrompt | kNoChangeDir | kPathMustExist | kFileMustExist};
}

}  // namespace velkaro
