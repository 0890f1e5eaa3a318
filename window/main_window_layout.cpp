/*
 * Describes the main window as constant tables. Each control row ties a value of the Control enum
 * to its table name, kind, parent control, position, size, text from core/texts, font and, for
 * some, a screen-reader name or description. Each menu row gives a menu item its text, kind and,
 * for choices, its submenu and group. mainWindowLayout hands both tables out in one layout,
 * controlName finds a control's row in it, and songDialogSettings builds the song dialog's
 * settings afresh. Group rows come before the rows placed in them.
 */
#include "window/main_window_layout.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "core/texts.h"

namespace velkaro {
namespace {

using enum ControlKind;
using C = Control;
// Every control but the head-and-tail preview button uses this font.
constexpr ControlFont kDefault = ControlFont::Default;
// An empty parent stands for the window itself, so a row with kWindow sits directly on the
// window's client area.
constexpr std::optional<Control> kWindow;

// Coordinates are pixels of the parent's client area; no parent is the window. Controls that
// show text are read by a screen reader as that text, so only the others carry a name.
constexpr std::array kControls = {
    ControlRow{C::SongGroup, "分组框1", GroupBox, kWindow, 8, 0, 360, 40, "", kDefault,
               text::kSongGroupName},
    ControlRow{C::PathField, "编辑框1", PathField, C::SongGroup, 8, 12, 264, 20, "", kDefault,
               text::kPathFieldName},
    ControlRow{C::ChooseButton, "按钮2", Button, C::SongGroup, 280, 11, 72, 24, text::kChooseSong,
               kDefault},
    ControlRow{C::SecondsGroup, "分组框2", GroupBox, kWindow, 8, 40, 360, 80, text::kSecondsGroup,
               kDefault},
    ControlRow{C::PositionLabel, "标签4", Label, C::SecondsGroup, 8, 16, 88, 20,
               text::kPositionPrefix, kDefault},
    ControlRow{C::HeadLabel, "标签5", Label, C::SecondsGroup, 8, 37, 120, 20, text::kHead,
               kDefault},
    ControlRow{C::HeadField, "编辑框2", NumberField, C::SecondsGroup, 62, 37, 48, 20,
               text::kInitialField, kDefault, text::kHeadFieldName},
    ControlRow{C::HeadUnitLabel, "标签6", Label, C::SecondsGroup, 115, 37, 24, 20,
               text::kSecondsUnit, kDefault},
    ControlRow{C::TailLabel, "标签7", Label, C::SecondsGroup, 168, 37, 88, 20, text::kTail,
               kDefault},
    ControlRow{C::TailField, "编辑框3", NumberField, C::SecondsGroup, 222, 37, 48, 20,
               text::kInitialField, kDefault, text::kTailFieldName},
    ControlRow{C::TailUnitLabel, "标签8", Label, C::SecondsGroup, 275, 35, 32, 24,
               text::kSecondsUnit, kDefault},
    ControlRow{C::LengthLabel, "标签1", Label, C::SecondsGroup, 8, 56, 344, 20,
               text::kInitialLength, kDefault},
    ControlRow{C::PlayButton, "按钮3", Button, kWindow, 8, 128, 56, 24, text::kPlay, kDefault},
    ControlRow{C::PauseButton, "按钮6", Button, kWindow, 64, 128, 56, 24, text::kPause, kDefault},
    ControlRow{C::StopButton, "按钮5", Button, kWindow, 120, 128, 56, 24, text::kStop, kDefault},
    ControlRow{C::HeadTailButton, "按钮4", Button, kWindow, 176, 128, 96, 24,
               text::kHeadTailPreview, ControlFont::StruckThrough12px, "",
               text::kHeadTailPreviewDescription},
    ControlRow{C::CutButton, "按钮1", Button, kWindow, 272, 128, 96, 24, text::kCutSong, kDefault},
    ControlRow{C::BatchButton, "按钮7", Button, kWindow, 8, 160, 360, 40, text::kCutFolder,
               kDefault},
};

// The two groups of the fades' submenu.
constexpr std::string_view kFadeIn = "淡入";
// Passed as the last field of the fade rows, so the six fade-in choices and the six fade-out
// choices form two separate groups under the one fades submenu.
constexpr std::string_view kFadeOut = "淡出";

// The menu, in the order shown: the options of the cut, then hearing it.
using enum MenuItemKind;
using M = MenuItem;
// Option rows carry only item, text and kind; each Choice row also names its submenu, and the fade
// rows add a group so that each end is chosen on its own. menu_options.cpp maps the kept-silence
// and fade items to seconds.
constexpr std::array kMenu = {
    MenuRow{M::SampleAccurate, text::kMenuSampleAccurate, Option},
    MenuRow{M::HeadSilence, text::kMenuHeadSilence, Option},
    MenuRow{M::TailSilence, text::kMenuTailSilence, Option},
    MenuRow{M::KeepSilence0, text::kMenuKeep0, Choice, text::kMenuKeepSilence},
    MenuRow{M::KeepSilence01, text::kMenuKeep01, Choice, text::kMenuKeepSilence},
    MenuRow{M::KeepSilence025, text::kMenuKeep025, Choice, text::kMenuKeepSilence},
    MenuRow{M::KeepSilence05, text::kMenuKeep05, Choice, text::kMenuKeepSilence},
    MenuRow{M::KeepSilence1, text::kMenuKeep1, Choice, text::kMenuKeepSilence},
    MenuRow{M::FadeIn0, text::kMenuFadeIn[0], Choice, text::kMenuFades, false, kFadeIn},
    MenuRow{M::FadeIn1, text::kMenuFadeIn[1], Choice, text::kMenuFades, false, kFadeIn},
    MenuRow{M::FadeIn2, text::kMenuFadeIn[2], Choice, text::kMenuFades, false, kFadeIn},
    MenuRow{M::FadeIn3, text::kMenuFadeIn[3], Choice, text::kMenuFades, false, kFadeIn},
    MenuRow{M::FadeIn4, text::kMenuFadeIn[4], Choice, text::kMenuFades, false, kFadeIn},
    MenuRow{M::FadeIn5, text::kMenuFadeIn[5], Choice, text::kMenuFades, false, kFadeIn},
    MenuRow{M::FadeOut0, text::kMenuFadeOut[0], Choice, text::kMenuFades, true, kFadeOut},
    MenuRow{M::FadeOut1, text::kMenuFadeOut[1], Choice, text::kMenuFades, false, kFadeOut},
    MenuRow{M::FadeOut2, text::kMenuFadeOut[2], Choice, text::kMenuFades, false, kFadeOut},
    MenuRow{M::FadeOut3, text::kMenuFadeOut[3], Choice, text::kMenuFades, false, kFadeOut},
    MenuRow{M::FadeOut4, text::kMenuFadeOut[4], Choice, text::kMenuFades, false, kFadeOut},
    MenuRow{M::FadeOut5, text::kMenuFadeOut[5], Choice, text::kMenuFades, false, kFadeOut},
    MenuRow{M::Normalize, text::kMenuNormalize, Option},
    MenuRow{M::KeepTime, text::kMenuKeepTime, Option},
    MenuRow{M::PreviewCut, text::kMenuPreviewCut, Action, {}, true},
};

// Ties the title, the numbers 380, 235 and 1000 (the header calls the last the timer's
// milliseconds), the control table and the menu; both tables have static storage, so references
// into them stay valid.
constexpr WindowLayout kMainWindow{text::kWindowTitle, 380, 235, 1000, kControls, kMenu};

}  // namespace

// Returns the same object on every call.
const WindowLayout& mainWindowLayout() { return kMainWindow; }

std::string_view controlName(Control control) {
  // find gives null when the table has no row for the control.
  const ControlRow* row = kMainWindow.find(control);
  // Every control of the enum has its row; a missing one is a fault in the table.
  if (row == nullptr) std::abort();
  // The view refers to the table's constant text, so callers may keep it for the whole run.
  return row->name;
}

// A new value on each call; fields not set here keep their defaults.
FileDialogSettings songDialogSettings() {
  FileDialogSettings settings;
  // One filter: the song filter's shown text with the single pattern "*.mp3".
  settings.filters = {{std::string(text::kSongFilter), {"*.mp3"}}};
  // A fixed starting folder, written with backslashes; the doubled ones are escapes for one each.
  settings.initialFolder = "D:\\声音\\";
  // The two texts come from core/texts, as every other text of the window does.
  settings.folderMissing = text::kFolderMissing;
  settings.replaceQuestion = text::kReplaceQuestion;
  return settings;
}

}  // namespace velkaro
