#pragma once

#include <string_view>

#include "platform/ports/file_dialog.h"
#include "platform/ports/window_layout.h"

namespace velkaro {

// The one window, its controls and the 1000 ms timer.
const WindowLayout& mainWindowLayout();

// A control's name in the control table ("按钮7"): its object name and accessibility id.
std::string_view controlName(Control control);

// The open/save dialog shared by song selection and the single-file cut.
FileDialogSettings songDialogSettings();

}  // namespace velkaro
