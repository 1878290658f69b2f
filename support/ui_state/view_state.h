#pragma once

#include <QString>
#include <optional>

namespace pelmar::ui_state {

// The view state the window shows about one document tab. Values are stored as given: pages and zoom are
// clamped by the handlers, never here.
struct UIState {
    bool has_document = false;
    QString file_name;
    QString file_path;
    bool modified = false;
    int current_page = 0;  // counted from 0
    int page_count = 0;
    double zoom_factor = 1.0;  // 1.0 is 100 %
    QString zoom_label = QStringLiteral("100%");
    int layout_mode = 0;
    int rotation = 0;     // degrees
    int active_mode = 1;  // tool mode number; 1 is Select
    bool sidebar_visible = true;
    int active_sidebar_tab = 0;
    bool toolbar_visible = true;
    bool statusbar_visible = true;
    bool can_undo = false;
    bool can_redo = false;
};

// A change to a UIState: only the fields that hold a value are applied. An empty patch changes nothing.
// Build one on the stack, set the fields you change and hand it to the store by const reference.
struct UIStatePatch {
    std::optional<bool> has_document;
    std::optional<QString> file_name;
    std::optional<QString> file_path;
    std::optional<bool> modified;
    std::optional<int> current_page;
    std::optional<int> page_count;
    std::optional<double> zoom_factor;
    std::optional<QString> zoom_label;
    std::optional<int> layout_mode;
    std::optional<int> rotation;
    std::optional<int> active_mode;
    std::optional<bool> sidebar_visible;
    std::optional<int> active_sidebar_tab;
    std::optional<bool> toolbar_visible;
    std::optional<bool> statusbar_visible;
    std::optional<bool> can_undo;
    std::optional<bool> can_redo;

    // Writes every field that holds a value into `state`, in field order; leaves the others alone.
    void apply_to(UIState& state) const;

    // The patch that empties a tab when its document goes away: document, file, modified flag, pages, zoom and
    // undo/redo back to their defaults; layout, rotation, tool mode and panel visibility stay.
    static UIStatePatch document_reset();
};

// True when two zoom factors count as the same zoom: |a - b| * 1e12 <= min(|a|, |b|). Two zeros are equal, any
// change from or to exactly 0 is a change, and NaN never equals anything.
bool zoom_fuzzy_equal(double a, double b);

}  // namespace pelmar::ui_state
