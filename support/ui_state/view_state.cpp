/*
 * Copies the set fields of a patch into a state, builds the patch for a closed document and
 * compares zoom factors, without clamping or checking the values.
 */
#include "support/ui_state/view_state.h"

#include <algorithm>
#include <cmath>

namespace pelmar::ui_state {
namespace {

template <typename T>
void take(const std::optional<T>& value, T& field) {
    // Tests whether a value is held, not what it is, so false, 0 and an empty string are written
    // too.
    if (value) field = *value;
}

}  // namespace

void UIStatePatch::apply_to(UIState& s) const {
    take(has_document, s.has_document);
    take(file_name, s.file_name);
    take(file_path, s.file_path);
    take(modified, s.modified);
    take(current_page, s.current_page);
    take(page_count, s.page_count);
    take(zoom_factor, s.zoom_factor);
    take(zoom_label, s.zoom_label);
    take(layout_mode, s.layout_mode);
    take(rotation, s.rotation);
    take(active_mode, s.active_mode);
    take(sidebar_visible, s.sidebar_visible);
    take(active_sidebar_tab, s.active_sidebar_tab);
    take(toolbar_visible, s.toolbar_visible);
    take(statusbar_visible, s.statusbar_visible);
    take(can_undo, s.can_undo);
    take(can_redo, s.can_redo);
}

UIStatePatch UIStatePatch::document_reset() {
    UIStatePatch p;
    p.has_document = false;
    p.file_name = QString();
    p.file_path = QString();
    p.modified = false;
    p.current_page = 0;
    p.page_count = 0;
    p.zoom_factor = 1.0;
    p.zoom_label = QStringLiteral("100%");
    p.can_undo = false;
    p.can_redo = false;
    return p;
}

// The tolerance grows with the smaller factor: 2.0 against 2.000000000001 gives about 1 <= 2, so
// equal; 0 against 1e-20 gives 1e-8 <= 0, so different.
bool zoom_fuzzy_equal(double a, double b) {
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

}  // namespace pelmar::ui_state
