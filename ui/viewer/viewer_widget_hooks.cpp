/*
 * Forwards state queries and commands from the interaction code to one ViewerWidget, which holds
 * the zoom, scroll, tool and annotation state. The logic added here is the comment popup:
 * show_comment_popup selects an annotation and places the popup, then update_popup_position
 * follows that selection to keep the popup and anchor_ in step with the view. The popup is
 * optional, so it is tested for null before use.
 */
#include "ui/viewer/viewer_widget_hooks.h"

#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/comment_notes.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/rotation_handler.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::viewer {

// The viewer is held by reference and must outlive this object. The router and bridge are only
// stored and handed back, null included.
ViewerWidgetHooks::ViewerWidgetHooks(ViewerWidget& viewer, CommandRouter* router, IPdfBridge* bridge,
                                     QObject* parent)
    : QObject(parent), viewer_(viewer), router_(router), bridge_(bridge) {}

// Takes the address of an object the viewer holds, as the next three getters do, so the pointer
// must not be kept beyond the viewer's life.
CoordinateMap* ViewerWidgetHooks::map() const {
    return &viewer_.coordinate_map();
}
TextLayerManager* ViewerWidgetHooks::text_layers() const {
    return &viewer_.text_layers();
}
AnnotationLayer* ViewerWidgetHooks::annotations() const {
    return &viewer_.annotation_layer();
}
AnnotationHistory* ViewerWidgetHooks::history() const {
    return &viewer_.annotation_history();
}
bool ViewerWidgetHooks::has_document() const {
    return viewer_.has_document();
}
double ViewerWidgetHooks::zoom() const {
    return viewer_.zoom();
}
int ViewerWidgetHooks::current_page() const {
    return viewer_.current_page();
}
int ViewerWidgetHooks::tab_id() const {
    return viewer_.tab_id();
}
int ViewerWidgetHooks::page_count() const {
    return viewer_.page_count();
}
int ViewerWidgetHooks::layout_mode() const {
    return viewer_.current_layout_mode();
}
ToolMode ViewerWidgetHooks::tool_mode() const {
    return viewer_.tool_mode();
}
void ViewerWidgetHooks::set_tool_mode(ToolMode mode) {
    viewer_.set_tool_mode(mode);
}
double ViewerWidgetHooks::zoom_target() const {
    return viewer_.zoom_target();
}
void ViewerWidgetHooks::request_zoom(double zoom) {
    viewer_.step_zoom_to(zoom);
}
void ViewerWidgetHooks::set_zoom_anchor(const QPoint& p) {
    viewer_.set_zoom_anchor(p);
}
QPointF ViewerWidgetHooks::scroll() const {
    return viewer_.scroll();
}
void ViewerWidgetHooks::set_scroll(const QPointF& s) {
    viewer_.set_scroll(s);
}
void ViewerWidgetHooks::request_page_navigation(int delta) {
    emit viewer_.page_navigation_requested(delta);
}
void ViewerWidgetHooks::set_view_cursor(Qt::CursorShape shape) {
    viewer_.viewport()->setCursor(shape);
}
QWidget* ViewerWidgetHooks::view_widget() const {
    return &viewer_;
}
int ViewerWidgetHooks::view_rotation(int page) const {
    return viewer_.rotation().rotation(page);
}
void ViewerWidgetHooks::set_view_rotation(int page, int degrees) {
    viewer_.set_view_rotation(page, degrees);
}
void ViewerWidgetHooks::fit_width() {
    viewer_.apply_fit_width();
}
void ViewerWidgetHooks::fit_page() {
    viewer_.apply_fit_page();
}

void ViewerWidgetHooks::refresh_annotations() {
    // Invalidation comes first because update() only queues a paint event, and that paint must
    // find the annotations already marked stale.
    viewer_.invalidate_annotations();
    viewer_.viewport()->update();
}

void ViewerWidgetHooks::repaint_view() {
    viewer_.viewport()->update();
}

void ViewerWidgetHooks::show_comment_popup(int id, int page, const QString& type, const QRectF& rect,
                                           const QString& contents) {
    if (popup_ && popup_->isVisible()) popup_->hide();
    // The viewer keeps its coordinate map current; the placement reads it as it is.
    const CommentNotes::Placement p = CommentNotes::placement(*this, viewer_.size(), page, rect);
    anchor_ = p.anchor;
    // The id is not kept in this object; update_popup_position finds the annotation again through
    // this selection.
    viewer_.annotation_layer().set_selected(id);
    if (popup_) {
        popup_->move(p.position);
        popup_->raise();
        popup_->show();
    }
    emit comment_popup_shown(id, page, type, rect, contents);
    // Focus is requested after the signal, so a directly connected slot that focuses the popup
    // does not keep the keyboard; focus_comment_popup is the separate request for that.
    viewer_.setFocus(Qt::OtherFocusReason);
    refresh_annotations();
}

void ViewerWidgetHooks::focus_comment_popup() {
    if (popup_ && popup_->isVisible()) emit comment_popup_focus_requested();
}

void ViewerWidgetHooks::hide_comment_popup() {
    if (popup_ && popup_->isVisible()) popup_->hide();
}

bool ViewerWidgetHooks::comment_popup_visible() const {
    return popup_ && popup_->isVisible();
}

void ViewerWidgetHooks::update_popup_position() {
    if (!comment_popup_visible()) return;
    const AnnotationView* v = viewer_.annotation_layer().find(viewer_.annotation_layer().selected_id());
    // With no selected annotation, or one with an empty rect, the popup stays where it is. The
    // negated test also turns away NaN sizes.
    if (!v || !(v->rect.width() > 0 && v->rect.height() > 0)) return;
    const CommentNotes::Placement p = CommentNotes::placement(*this, viewer_.size(), v->page, v->rect);
    // Once hidden here, the popup does not return when the annotation scrolls back, because the
    // visibility check above then returns early; show_comment_popup has to be called again.
    if (p.outside) {
        popup_->hide();
        return;
    }
    anchor_ = p.anchor;
    popup_->move(p.position);
    popup_->update();
}

}  // namespace pelmar::ui::viewer
