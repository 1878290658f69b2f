#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include "support/ui_state/comment_data.h"
#include "support/ui_state/view_state.h"

namespace pelmar::ui_state {

// The view state of every document tab, plus a global state that stands for the window while no tab is active.
// Handlers change a state by handing over a UIStatePatch; when the patched tab is the active one the store emits
// one signal per changed field, in a fixed order. Switching tabs re-announces the new tab's state.
//
// GUI thread only, no locks. Signals go out through direct connections and slots may call back into the store
// (even add or remove tabs): every announcement works from a copy, so the references handed out by state() and
// state_for_tab() are the only thing a re-entrant call can invalidate. Bad tab ids are absorbed, never fatal.
class UIStateManager : public QObject {
    Q_OBJECT
public:
    // Starts with no tabs, active tab -1 and the global state at defaults; registers CommentData and its list
    // with the meta-type system.
    explicit UIStateManager(QObject* parent = nullptr);

    // The active tab's state, or the global state when no tab is active. Valid until the store next changes.
    const UIState& state() const;
    // The state of `tab`; a tab without a stored state gets the shared defaults (never the global state).
    const UIState& state_for_tab(int tab) const;
    // The active tab id; 0 or less (or an id with no stored state) means no tab is active.
    int active_tab() const { return active_tab_; }

    // Patches the active tab, or the global state (announcing the change) when no tab is active.
    void update(const UIStatePatch& patch);
    // Patches `tab`; ids of 0 or less are ignored, an unknown tab is created first (with a warning). Announced
    // only when `tab` is the active tab; other tabs are announced when they become active.
    void update_for_tab(int tab, const UIStatePatch& patch);
    // Applies the document-reset patch to `tab`; for the active tab, then emits comments_changed with no comments.
    void reset_document_for_tab(int tab);
    // reset_document_for_tab for the active tab, or resets the global state when no tab is active.
    void reset_document();
    // Stores a fresh default state for `tab` (an existing one is reset without signals). The first tab created
    // while the active id is negative becomes active; ids of 0 or less are ignored.
    void create_tab_state(int tab);
    // Drops the state of `tab`. When it was active, another remaining tab (or -1) becomes active and only
    // active_tab_changed is emitted; the new tab's fields are not re-announced.
    void destroy_tab_state(int tab);
    // Makes `tab` active and re-announces its state (all fields except the four window-level ones). An unknown
    // tab above 0 is refused with a warning; 0 or less means "no tab" and re-announces the global state.
    void set_active_tab(int tab);
    // Emits the change signals between two states, in the store's fixed order.
    void emit_diff(const UIState& old_state, const UIState& new_state);
    // A number that changes whenever the document of `tab` (0 or less: the global state) may have changed:
    // a patch marked it modified (every edit does, even when it already was), placed or removed a document
    // (open, close, reset), or gave it another file or page count. Never repeats within the process, so a value kept
    // by someone else cannot match a later document by accident.
    quint64 document_revision(int tab) const { return revisions_.value(tab > 0 ? tab : 0); }

public slots:
    // Relays: the store keeps none of these, it only re-emits them.
    void set_comments(const QList<pelmar::ui::panels::CommentData>& comments);
    void add_comment(const pelmar::ui::panels::CommentData& comment);
    void update_comment(const pelmar::ui::panels::CommentData& comment);
    void remove_comment(int comment_id);
    void emit_thumbnail_ready(int page_index, const QPixmap& pixmap);

signals:
    void active_tab_changed(int new_tab_id, int old_tab_id);
    void has_document_changed(bool has_doc);
    void file_name_changed(const QString& name);
    void file_path_changed(const QString& path);
    void modified_changed(bool modified);
    void page_info_changed(int current, int total);
    void page_count_changed(int total);
    void current_page_changed(int current);
    void zoom_factor_changed(double factor);
    void zoom_label_changed(const QString& label);
    void layout_mode_changed(int mode);
    void rotation_changed(int degrees);
    void active_mode_changed(int mode);
    void sidebar_visible_changed(bool visible);
    void active_sidebar_tab_changed(int tab);
    void toolbar_visible_changed(bool visible);
    void statusbar_visible_changed(bool visible);
    void can_undo_changed(bool can);
    void can_redo_changed(bool can);
    void thumbnail_ready(int page_index, const QPixmap& pixmap);
    void comments_changed(const QList<pelmar::ui::panels::CommentData>& comments);
    void comment_added(const pelmar::ui::panels::CommentData& comment);
    void comment_updated(const pelmar::ui::panels::CommentData& comment);
    void comment_removed(int comment_id);

private:
    // Patches the global state and announces the difference.
    void patch_global(const UIStatePatch& patch);
    // Emits the 14 re-announcement signals for `s` (a copy, so slots may change the store meanwhile).
    void announce(const UIState& s);

    // Bumps the revision of `tab` (0: global) when `patch`, applied to `old_state`, may stand for a changed
    // document.
    void note_document_change(int tab, const UIState& old_state, const UIStatePatch& patch);

    QHash<int, UIState> tabs_;
    QHash<int, quint64> revisions_;
    quint64 last_revision_ = 0;
    int active_tab_ = -1;
    UIState global_;
};

}  // namespace pelmar::ui_state
