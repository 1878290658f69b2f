#pragma once

namespace pelmar::ui::viewer {

// The viewer's current tool, shared as an int with the mode toolbar and the UI state's tool-mode field.
enum class ToolMode : int {
    Hand = 0,
    Select = 1,
    Text = 2,
    Draw = 3,
    Shape = 4,
    Comment = 5,
};

}  // namespace pelmar::ui::viewer
