/*
 * Connects the tagging docks and the active viewer to the tagging brain, which holds the only tag
 * list. Requests from the docks arrive as signals, are checked against the viewer or the list, and
 * go on to the brain; no handler edits the tree itself. The tree is refilled by on_tags_changed
 * alone, which runs when the brain reports a change and once when the sidebar is set. Detection
 * starts from the viewer's bridge, and its result comes back through the callbacks registered in
 * the constructor. Docks may be set later, and the viewer may change at any time.
 */
#include "ui/tagging/tag_sidebar_manager.h"

#include <memory>

#include "support/logging/log_categories.h"
#include "ui/tagging/tag_brain_access.h"
#include "ui/tagging/tag_export.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/structure_box_overlay.h"
#include "ui/tagging/tag_tree.h"
#include "bridge/ipdf_bridge.h"
#include "ui/base/prompts.h"
#include "ui/viewer/text_cursor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {

// Takes null for the docks, the viewer and the brain: each of the three calls at the end returns
// early when what it needs is missing, and the public setters can supply a dock or viewer later.
// The brain has no setter, so without one the tagging operations stay idle for the object's whole
// life.
TagSidebarManager::TagSidebarManager(panels::TagSidebar* sidebar, panels::TagFindReplacePanel* panel,
                                     viewer::ViewerWidget* viewer, brain::tagging::TagBrainAccess* brain,
                                     QObject* parent)
    : QObject(parent), viewer_(viewer), brain_(brain) {
    if (brain_) {
        brain_->on_tags_changed(this, [this] { on_tags_changed(); });
        brain_->on_detection_finished(this, [this](bool ok, bool cancelled, const QString& message) {
            on_detection_finished(ok, cancelled, message);
        });
        brain_->on_overlay_changed(this, [this] {
            // Null until a viewer has been attached, and again once the overlay is destroyed along
            // with its viewer.
            if (overlay_) overlay_->update();
        });
    }
    set_sidebar(sidebar);
    set_find_replace_panel(panel);
    attach_overlay();
}

// Null and any second sidebar are ignored, so each signal is connected once and a request is not
// carried out twice. The member is set before the closing on_tags_changed call, which would
// otherwise return without filling the tree.
void TagSidebarManager::set_sidebar(panels::TagSidebar* sidebar) {
    if (!sidebar || sidebar_) return;
    sidebar_ = sidebar;
    connect(sidebar_, &panels::TagSidebar::tag_remove_requested, this,
            &TagSidebarManager::on_remove_requested);
    connect(sidebar_, &panels::TagSidebar::replace_all_requested, this, &TagSidebarManager::on_replace_all);
    connect(sidebar_, &panels::TagSidebar::add_tag_requested, this, &TagSidebarManager::on_add_tag_requested);
    connect(sidebar_, &panels::TagSidebar::tag_double_clicked, this,
            &TagSidebarManager::on_tag_double_clicked);
    connect(sidebar_, &panels::TagSidebar::export_requested, this, &TagSidebarManager::on_export_requested);
    // The tags found before the sidebar was made show at once.
    on_tags_changed();
}

void TagSidebarManager::set_find_replace_panel(panels::TagFindReplacePanel* panel) {
    if (!panel || panel_) return;
    panel_ = panel;
    connect(panel_, &panels::TagFindReplacePanel::find_all_requested, this,
            &TagSidebarManager::on_find_all_requested);
    connect(panel_, &panels::TagFindReplacePanel::replace_requested, this,
            &TagSidebarManager::on_replace_requested);
    connect(panel_, &panels::TagFindReplacePanel::replace_all_requested, this,
            &TagSidebarManager::on_replace_all_requested);
}

void TagSidebarManager::set_viewer(viewer::ViewerWidget* viewer) {
    viewer_ = viewer;
    attach_overlay();
}

void TagSidebarManager::attach_overlay() {
    if (!viewer_ || !brain_) return;
    // One overlay per viewer, found again when the viewer becomes active once more.
    overlay_ = viewer_->viewport()->findChild<StructureBoxOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    if (!overlay_) {
        brain::tagging::TagBrainAccess* brain = brain_;
        // The box source captures the brain pointer and not this controller, so it does not depend
        // on the controller's lifetime; the brain must outlive every overlay that can still ask
        // for boxes.
        overlay_ = new StructureBoxOverlay(*viewer_, [brain](int page) { return brain->overlay_boxes(page); });
    }
    // The boxes show only while Tools › Show Structure Overlay is checked.
    overlay_->setVisible(overlay_enabled_);
    // Keeps the boxes above the viewport's other child widgets, also for an overlay that was found
    // again.
    overlay_->raise();
    overlay_->update();
}

// The flag is kept even with no viewer; attach_overlay then returns early, and the next set_viewer
// applies it.
void TagSidebarManager::toggle_structure_overlay(bool enabled) {
    overlay_enabled_ = enabled;
    attach_overlay();
}

viewer::ViewerWidget* TagSidebarManager::viewer() const {
    return viewer_;
}

IPdfBridge* TagSidebarManager::viewer_bridge() const {
    return viewer_ ? viewer_->bridge() : nullptr;
}

void TagSidebarManager::auto_detect_and_highlight() {
    IPdfBridge* bridge = viewer_bridge();
    if (!brain_ || !bridge) return;
    qCInfo(ui_log()) << "[TagSidebarManager] auto_detect_and_highlight:"
                     << "full document";
    brain_->detect_full(bridge);
}

void TagSidebarManager::auto_detect_body_from_viewer() {
    if (!viewer_ || !brain_) return;
    const int laid_out = viewer_->page_count();
    IPdfBridge* bridge = viewer_bridge();
    if (laid_out < 1 || !bridge) return;
    // With 40 of 300 pages laid out this detects pages 0 to 39; with all 300 laid out it detects
    // the whole document.
    if (laid_out < bridge->page_count())
        brain_->detect_range(bridge, 0, laid_out - 1);
    else
        brain_->detect_full(bridge);
}

void TagSidebarManager::auto_detect_body_range(int start_page, int end_page) {
    IPdfBridge* bridge = viewer_bridge();
    if (!brain_ || !bridge) return;
    // For a 10-page document, 0 to 9 or 0 to 20 counts as the whole document, while 1 to 9 stays a
    // range.
    if (start_page == 0 && end_page >= bridge->page_count() - 1)
        brain_->detect_full(bridge);
    else
        brain_->detect_range(bridge, start_page, end_page);
}

void TagSidebarManager::auto_detect_with_fallback() {
    IPdfBridge* bridge = viewer_bridge();
    if (!brain_ || !bridge) return;
    // The answer may come after this controller is gone; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<TagSidebarManager> self(this);
    brain_->detect_from_bookmarks(bridge, [self](bool success) {
        if (!self) return;
        if (success) {
            qCInfo(ui_log()) << "[AutoDetect] Bookmarks OK";
            return;
        }
        qCWarning(ui_log()) << "[AutoDetect] Bookmarks failed → trying body";
        self->auto_detect_body_from_viewer();
    });
}

void TagSidebarManager::on_tags_changed() {
    if (!sidebar_ || !brain_) return;
    // One filler is reused for every change. Its fill works in timed slices and drops a half-built
    // tree when called again, so quick successive changes end with the newest list; separate
    // fillers would add to the same tree side by side.
    if (!tree_filler_) tree_filler_ = new panels::TagTreeFiller(*sidebar_);
    tree_filler_->fill(brain_->tag_list());
}

void TagSidebarManager::on_detection_finished(bool ok, bool cancelled, const QString& message) {
    if (!sidebar_ || cancelled) return;
    // A run that failed leaves the tags as they were (often none at all); one that found nothing leaves none.
    // Either way the tree alone would just stay empty, so the panel says how the run ended.
    const bool nothing = !brain_ || !brain::tagging::holds_content(brain_->tag_list());
    // A successful run that leaves content passes an empty text, which also hides the message of
    // an earlier run. A cancelled run never gets here, so the earlier message stays.
    sidebar_->show_outcome(!ok || nothing ? message : QString());
}

void TagSidebarManager::on_remove_requested(int tag_index) {
    if (!brain_) return;
    if (tag_index < 0 || tag_index >= brain_->tag_list().size()) {
        qCWarning(ui_log()) << "[TagSidebar] remove: tag" << tag_index << "not found";
        return;
    }
    brain_->remove_tag(tag_index);
}

void TagSidebarManager::on_replace_all(const QString& old_type, const QString& new_type) {
    if (brain_) brain_->replace_all_types(old_type, new_type);
}

void TagSidebarManager::on_add_tag_requested(const QString& tag_type) {
    if (!viewer_) return;
    const viewer::TextCursor& cursor = viewer_->tools().interaction().cursor();
    // A position equal to the anchor is a bare caret with nothing selected.
    if (cursor.page < 0 || cursor.position < 0 || cursor.position == cursor.anchor) {
        base::warn(nullptr, tr("No Selection"), tr("Please select text in the PDF first."));
        return;
    }
    const int start = cursor.start_index();
    // The end index is exclusive: start 10 and end 15 give 5 characters.
    const int count = cursor.end_index() - start;
    if (count < 1) return;
    const viewer::TextLayer* layer = viewer_->text_layers().get(cursor.page);
    if (!layer) return;
    const QList<QRectF> rects = layer->rects_in_range(start, count);
    if (rects.isEmpty() || !brain_) return;
    brain::tagging::TagNode tag;
    tag.page = cursor.page;
    tag.type = tag_type;
    // Only the first rectangle becomes the tag's box, and double-clicking the tag later scrolls to
    // that box. The empty check above makes first() valid.
    tag.bbox = rects.first();
    tag.text = layer->text_in_range(start, count);
    // The tree shows the alternative text, not the text, so without this the new item would have a
    // blank text column.
    tag.alt_text = tag.text;
    tag.section = QStringLiteral("body");
    brain_->add_tag(tag);
}

void TagSidebarManager::on_find_all_requested(const QString& tag_type) {
    if (!panel_ || !brain_) return;
    QList<std::pair<int, QString>> results;
    for (const brain::tagging::TagNode& tag : brain_->tag_list()) {
        // Compares the tag's own type exactly, case included, and not the display name shown in
        // the tree. With no match the panel still receives an empty list.
        if (tag.type != tag_type) continue;
        results.append({tag.page, tag.text.isEmpty() ? tag.type : tag.text});
    }
    panel_->show_results(results);
}

void TagSidebarManager::on_replace_requested(const panels::ReplaceOptions& opts) {
    if (!brain_) return;
    // A negative result means that no tag matched.
    if (brain_->replace_first(opts) < 0) qCInfo(ui_log()) << "[FindReplace] No match for" << opts.find_tag;
}

void TagSidebarManager::on_replace_all_requested(const panels::ReplaceOptions& opts) {
    if (!brain_) return;
    const int count = brain_->replace_all(opts);
    qCInfo(ui_log()) << "[FindReplace] Replaced" << count << "tags";
}

void TagSidebarManager::on_tag_double_clicked(int page, int tag_index) {
    // Counts the pages the viewer has laid out, so a tag on a page not yet laid out is ignored.
    if (!viewer_ || page < 0 || page >= viewer_->page_count()) return;
    QRectF box;
    if (brain_ && tag_index >= 0 && tag_index < brain_->tag_list().size()) {
        const brain::tagging::TagNode& tag = brain_->tag_list().at(tag_index);
        // The box stays null for the root item (index -1) or when the tag at that index is on
        // another page; the scroll then gets the page alone.
        if (tag.page == page) box = tag.bbox;
    }
    viewer::ViewerWidget* v = viewer_;
    // At the zoom the user chose: the tag is brought into view, not enlarged past the window's edges.
    v->scroll_to_hit(page, box);
    v->setFocus(Qt::OtherFocusReason);
}

void TagSidebarManager::on_export_requested(const QString& format) {
    if (!brain_ || !viewer_) return;
    IPdfBridge* bridge = viewer_bridge();
    // Without a bridge the export still runs, with an empty document path.
    panels::export_tags(brain_->tag_list(), format, bridge ? bridge->current_path() : QString());
}

}  // namespace pelmar::ui::main_window
