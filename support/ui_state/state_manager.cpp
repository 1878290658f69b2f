/*
 * Keeps one UIState per tab plus a global one used while no tab is active, and turns changes into
 * signals that carry the new values. A patch first passes the revision check, is then applied to
 * the stored state, and only after that are the differences emitted, so a slot reading the store
 * finds the change complete. Patches to a background tab emit nothing; switching to that tab
 * announces its values instead. Tab numbers start at 1, and an active tab of 0 or below selects
 * the global state.
 */
#include "support/ui_state/state_manager.h"

#include <QDebug>

#include "support/logging/log_categories.h"

namespace pelmar::ui_state {
namespace {

// Returned by reference for tabs without a state, so the object has to outlive the call.
const UIState& shared_default_state() {
    static const UIState defaults;
    return defaults;
}

}  // namespace

UIStateManager::UIStateManager(QObject* parent) : QObject(parent) {
    qRegisterMetaType<ui::panels::CommentData>("CommentData");
    qRegisterMetaType<QList<ui::panels::CommentData>>("QList<CommentData>");
}

// The reference points into the store: a caller that patches or emits while using it needs a copy,
// as set_active_tab() makes for announce().
const UIState& UIStateManager::state() const {
    if (active_tab_ > 0) {
        auto it = tabs_.constFind(active_tab_);
        if (it != tabs_.constEnd()) return *it;
    }
    return global_;
}

const UIState& UIStateManager::state_for_tab(int tab) const {
    auto it = tabs_.constFind(tab);
    return it != tabs_.constEnd() ? *it : shared_default_state();
}

void UIStateManager::update(const UIStatePatch& patch) {
    if (active_tab_ > 0) {
        update_for_tab(active_tab_, patch);
        return;
    }
    patch_global(patch);
}

// Must run before the patch is applied, since it compares the patch with the old values. With 10
// pages stored, a patch carrying 10 leaves the revision alone and one carrying 12 raises it;
// `modified` = true or any `has_document` value counts even when nothing differs. All tabs draw
// from one counter, so if tab 1 gets 4, tab 2 next gets 5, and a tab number used again never gets
// an earlier revision back.
void UIStateManager::note_document_change(int tab, const UIState& old_state, const UIStatePatch& patch) {
    // Page turns re-send the page count and Save re-sends the path: only a different value counts.
    const bool edited = patch.modified.value_or(false);
    const bool placed = patch.has_document.has_value();
    const bool other_file = patch.file_path && *patch.file_path != old_state.file_path;
    const bool other_count = patch.page_count && *patch.page_count != old_state.page_count;
    if (edited || placed || other_file || other_count) revisions_.insert(tab, ++last_revision_);
}

void UIStateManager::patch_global(const UIStatePatch& patch) {
    // Key 0 holds the global state's revision; it cannot clash with a tab, whose number is at
    // least 1.
    note_document_change(0, global_, patch);
    const UIState old_state = global_;
    patch.apply_to(global_);
    const UIState new_state = global_;
    emit_diff(old_state, new_state);
}

void UIStateManager::update_for_tab(int tab, const UIStatePatch& patch) {
    if (tab <= 0) return;
    auto it = tabs_.find(tab);
    if (it == tabs_.end()) {
        qWarning() << "[UIStateManager] update_for_tab: auto-create" << tab;
        // The new state starts from defaults and takes the patch at once, but the tab does not
        // become active as it may in create_tab_state().
        it = tabs_.insert(tab, UIState{});
    }
    note_document_change(tab, *it, patch);
    const UIState old_state = *it;
    patch.apply_to(*it);
    const UIState new_state = *it;
    if (tab == active_tab_) emit_diff(old_state, new_state);
}

void UIStateManager::reset_document_for_tab(int tab) {
    if (tab <= 0) return;
    update_for_tab(tab, UIStatePatch::document_reset());
    // Comments are not part of UIState, so emit_diff() cannot clear them and an empty list is
    // sent. The active tab is compared after the update because a slot may have switched tabs
    // meanwhile.
    if (tab == active_tab_) emit comments_changed({});
}

void UIStateManager::reset_document() {
    if (active_tab_ > 0) {
        reset_document_for_tab(active_tab_);
        return;
    }
    patch_global(UIStatePatch::document_reset());
    emit comments_changed({});
}

void UIStateManager::create_tab_state(int tab) {
    if (tab <= 0) return;
    if (tabs_.contains(tab)) qWarning() << "[UIStateManager] tab" << tab << "already exists — resetting";
    tabs_.insert(tab, UIState{});
    revisions_.insert(tab, ++last_revision_);
    qCInfo(brain_log()) << "[UIStateManager] created state for tab" << tab;
    // Only -1, no tab chosen, lets a new tab activate itself; an active tab of 0 or above stays as
    // it is.
    if (active_tab_ < 0) set_active_tab(tab);
}

void UIStateManager::destroy_tab_state(int tab) {
    if (!tabs_.remove(tab)) return;
    revisions_.remove(tab);
    qCInfo(brain_log()) << "[UIStateManager] destroyed state for tab" << tab;
    if (tab != active_tab_) return;
    // The tab is already removed here, so the successor is a surviving one, or -1 when none is
    // left.
    active_tab_ = tabs_.isEmpty() ? -1 : tabs_.constBegin().key();
    emit active_tab_changed(active_tab_, tab);
}

void UIStateManager::set_active_tab(int tab) {
    if (tab == active_tab_) return;
    // Only positive numbers need an existing state; 0 and below pass, as they select the global
    // one.
    if (tab > 0 && !tabs_.contains(tab)) {
        qWarning() << "[UIStateManager] set_active_tab: unknown tab" << tab;
        return;
    }
    const int old_tab = active_tab_;
    active_tab_ = tab;
    qCInfo(brain_log()) << "[UIStateManager] active tab:" << old_tab << "→" << tab;
    emit active_tab_changed(tab, old_tab);
    // A slot of active_tab_changed may already have changed the store; announce whatever is current now.
    announce(UIState(state()));
}

// Sends without comparing, so listeners get these values on a switch even where both tabs agree.
void UIStateManager::announce(const UIState& s) {
    emit has_document_changed(s.has_document);
    emit file_name_changed(s.file_name);
    emit file_path_changed(s.file_path);
    emit modified_changed(s.modified);
    emit page_info_changed(s.current_page, s.page_count);
    emit page_count_changed(s.page_count);
    emit current_page_changed(s.current_page);
    emit zoom_factor_changed(s.zoom_factor);
    emit zoom_label_changed(s.zoom_label);
    emit layout_mode_changed(s.layout_mode);
    emit rotation_changed(s.rotation);
    emit active_mode_changed(s.active_mode);
    emit can_undo_changed(s.can_undo);
    emit can_redo_changed(s.can_redo);
}

void UIStateManager::emit_diff(const UIState& o, const UIState& n) {
    // Callers pass copies, so slots that call back into the store cannot pull these values away.
    if (o.has_document != n.has_document) emit has_document_changed(n.has_document);
    if (o.file_name != n.file_name) emit file_name_changed(n.file_name);
    if (o.file_path != n.file_path) emit file_path_changed(n.file_path);
    if (o.modified != n.modified) emit modified_changed(n.modified);
    const bool count_changed = o.page_count != n.page_count;
    const bool page_changed = o.current_page != n.current_page;
    if (count_changed) emit page_count_changed(n.page_count);
    if (page_changed) emit current_page_changed(n.current_page);
    // Sent once after both single signals: going from page 3 of 10 to page 1 of 5 gives count 5,
    // page 1, then the pair (1, 5).
    if (count_changed || page_changed) emit page_info_changed(n.current_page, n.page_count);
    if (!zoom_fuzzy_equal(o.zoom_factor, n.zoom_factor)) emit zoom_factor_changed(n.zoom_factor);
    if (o.zoom_label != n.zoom_label) emit zoom_label_changed(n.zoom_label);
    if (o.layout_mode != n.layout_mode) emit layout_mode_changed(n.layout_mode);
    if (o.rotation != n.rotation) emit rotation_changed(n.rotation);
    if (o.active_mode != n.active_mode) emit active_mode_changed(n.active_mode);
    if (o.sidebar_visible != n.sidebar_visible) emit sidebar_visible_changed(n.sidebar_visible);
    if (o.active_sidebar_tab != n.active_sidebar_tab) emit active_sidebar_tab_changed(n.active_sidebar_tab);
    if (o.toolbar_visible != n.toolbar_visible) emit toolbar_visible_changed(n.toolbar_visible);
    if (o.statusbar_visible != n.statusbar_visible) emit statusbar_visible_changed(n.statusbar_visible);
    if (o.can_undo != n.can_undo) emit can_undo_changed(n.can_undo);
    if (o.can_redo != n.can_redo) emit can_redo_changed(n.can_redo);
}

// Comments and thumbnails are passed straight on to listeners and not kept, so a slot connected
// later does not receive earlier ones.
void UIStateManager::set_comments(const QList<ui::panels::CommentData>& comments) { emit comments_changed(comments); }
void UIStateManager::add_comment(const ui::panels::CommentData& comment) { emit comment_added(comment); }
void UIStateManager::update_comment(const ui::panels::CommentData& comment) { emit comment_updated(comment); }
void UIStateManager::remove_comment(int comment_id) { emit comment_removed(comment_id); }
void UIStateManager::emit_thumbnail_ready(int page_index, const QPixmap& pixmap) {
    emit thumbnail_ready(page_index, pixmap);
}

}  // namespace pelmar::ui_state
