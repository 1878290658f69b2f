/*
 * Wires input handling and overlay painting onto an existing viewer. Signals from the viewer, the
 * interaction layer, the menus and the comment popup meet in the ViewerTools constructor, where
 * short lambdas pass each on to the object that acts on it. The overlay and the popup are both
 * children of the page area, so popup positions, annotation rectangles and painting share one
 * coordinate system. The overlay draws from the viewer's current state at each paint and keeps no
 * copy of it.
 */
#include "ui/viewer/viewer_tools.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>

#include "ui/dialogs/text_properties_dialog.h"
#include "ui/panels/comment_popup.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/viewer_event_forwarder.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/viewer_widget_hooks.h"

namespace pelmar::ui::viewer {
namespace {

const QColor kLinkColor(0xE7, 0x4C, 0x3C);

// The line from the popup's left edge (at half its height) to the middle of the selected annotation's right
// edge, ending in a dot; nothing while the popup is hidden, nothing is selected, or the annotation lies
// wholly outside the page area.
void draw_popup_link_line(QPainter& painter, ViewerWidget& viewer, const QWidget* popup) {
    if (!popup || !popup->isVisible()) return;
    const AnnotationLayer& layer = viewer.annotation_layer();
    // A negative id means no selection; an id the layer no longer holds gives null and ends the
    // drawing as well.
    const AnnotationView* view = layer.selected_id() >= 0 ? layer.find(layer.selected_id()) : nullptr;
    if (!view) return;
    const QRectF r = viewer.coordinate_map().page_pdf_to_widget(view->page, view->rect);
    const QSize area = viewer.viewport()->size();
    // The comparisons are strict, so an annotation just touching an edge still gets its line. With
    // x = -50 and width 40 the right edge is at -10, and nothing is drawn.
    if (r.y() + r.height() < 0 || r.y() > area.height() || r.x() + r.width() < 0 || r.x() > area.width())
        return;
    const QPoint start(popup->x(), popup->y() + popup->height() / 2);
    const QPoint end(int(r.x() + r.width()), int(r.y() + r.height() / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kLinkColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(start, end);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLinkColor);
    // QRect built from two corners includes both: for end.x() = 100 it spans 96 to 103, a dot 8
    // pixels wide.
    painter.drawEllipse(QRect(QPoint(end.x() - 4, end.y() - 4), QPoint(end.x() + 3, end.y() + 3)));
    painter.restore();
}

}  // namespace

InteractionOverlay::InteractionOverlay(ViewerWidget& viewer, ViewerInteraction& interaction)
    : QWidget(viewer.viewport()), viewer_(viewer), interaction_(interaction) {
    // Mouse events fall through to the page area, and without a system background the pages
    // beneath stay visible.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(viewer.viewport()->rect());
    // Keeps the overlay beneath its siblings in the page area, so it does not paint over the
    // comment popup.
    lower();
}

void InteractionOverlay::paintEvent(QPaintEvent*) {
    if (!viewer_.has_document()) return;
    QPainter painter(this);
    const PageLayout& layout = viewer_.page_layout();
    // -1 stands for no visible page. The minimum needs its own test for that start value, since
    // min(-1, 3) would stay -1; the maximum does not. Visible pages 3 and 4 give first = 3 and
    // last = 4.
    int first = -1;
    int last = -1;
    for (const PageLayout::PageInfo& info : layout.visible_pages(viewer_.scroll(), size())) {
        first = first < 0 ? info.page : std::min(first, info.page);
        last = std::max(last, info.page);
    }
    // Both the viewer and its viewport accept focus, so either one holding it counts.
    const bool focused = viewer_.hasFocus() || viewer_.viewport()->hasFocus();
    interaction_.paint(painter, focused, first, last, viewer_.current_layout_mode() == PageLayout::Single);
    draw_popup_link_line(painter, viewer_, popup_);
}

// The hooks, interaction and menus are built in this order because each takes a reference to the
// one before. Their declaration order in the class fixes this, and also makes them go in reverse,
// users first.
ViewerTools::ViewerTools(ViewerWidget& viewer, CommandRouter* router, IPdfBridge* bridge)
    : QObject(&viewer),
      viewer_(viewer),
      hooks_(std::make_unique<ViewerWidgetHooks>(viewer, router, bridge)),
      interaction_(std::make_unique<ViewerInteraction>(*hooks_)),
      menus_(std::make_unique<ViewerContextMenu>(*interaction_)) {
    forwarder_ = new ViewerEventForwarder(*interaction_, *menus_, this);
    forwarder_->attach(&viewer, viewer.viewport());
    page_area_ = viewer.viewport();
    overlay_ = new InteractionOverlay(viewer, *interaction_);
    overlay_->show();
    // Qt runs the filter installed last first. The viewer's own filter, installed earlier in its
    // constructor, consumes the viewport's Resize events, so this one has to come later to see
    // them.
    page_area_->installEventFilter(this);

    ViewerInteraction* in = interaction_.get();
    ViewerWidgetHooks* h = hooks_.get();
    connect(&viewer, &ViewerWidget::tool_mode_changed, in, [in] { in->tool_mode_changed(); });
    // The lambda also uses the hooks, but its context is the interaction, which is destroyed
    // before them; the connection is gone by the time that pointer would dangle.
    connect(&viewer, &ViewerWidget::document_replaced, in, [in, h] {
        in->reset_for_document();
        h->hide_comment_popup();
    });
    connect(&viewer, &ViewerWidget::zoom_changed, in, [h] { h->update_popup_position(); });
    connect(in, &ViewerInteraction::text_selection_changed, &viewer, &ViewerWidget::text_selection_changed);
    connect(in, &ViewerInteraction::copy_text_requested, &viewer, &ViewerWidget::copy_text_requested);
    connect(menus_.get(), &ViewerContextMenu::text_properties_requested, this,
            &ViewerTools::open_text_properties);

    // The hooks place and show the popup; it fills itself for the annotation and reports typed text.
    popup_ = new panels::CommentPopup(viewer.viewport());
    panels::CommentPopup* popup = popup_;
    h->set_comment_popup(popup);
    overlay_->set_comment_popup(popup);
    connect(h, &ViewerWidgetHooks::comment_popup_shown, popup,
            [h, popup](int id, int page, const QString& type, const QRectF& rect, const QString& contents) {
                popup->set_anchor(h->popup_anchor());
                // The signal does not carry the author, so it is looked up by id; with no layer or
                // no such annotation the popup gets an empty author.
                const AnnotationLayer* layer = h->annotations();
                const AnnotationView* view = layer ? layer->find(id) : nullptr;
                popup->set_author(view ? view->author : QString());
                // The popup's own current position is passed back, because the hooks have already
                // placed it.
                popup->show_at(popup->pos(), id, page, type, rect, contents);
            });
    connect(h, &ViewerWidgetHooks::comment_popup_focus_requested, popup, &panels::CommentPopup::take_keyboard);
    connect(popup, &panels::CommentPopup::text_committed, in,
            [in](int id, const QString& text) { in->comments().commit_comment_text(id, text); });
    ViewerWidget* shown_in = &viewer;
    connect(popup, &panels::CommentPopup::closed, in, [in, popup, shown_in](int id, const QString& text) {
        // The popup held the keyboard (its close button took it with the click): it goes back to the page,
        // where the annotation stays selected, so a Delete acts on it rather than on another field.
        if (popup->isAncestorOf(QApplication::focusWidget())) shown_in->setFocus(Qt::OtherFocusReason);
        in->annotations().forget_empty_note(id, text);
    });
    QWidget* page_area = viewer.viewport();
    // The link line lies outside the popup's own rectangle, so moving the popup needs the whole
    // page area redrawn, and the overlay with it.
    connect(popup, &panels::CommentPopup::position_changed, page_area, [page_area] { page_area->update(); });
}

void ViewerTools::open_text_properties(int annotation_id, const ui::dialogs::TextPropertiesData& data) {
    ViewerContextMenu* menus = menus_.get();
    ui::dialogs::open_text_properties(data, &viewer_, [menus, annotation_id](const TextProperties& edited) {
        // Ids start at 0, so 0 already names an annotation; a negative id sends the edit to the
        // text selection.
        if (annotation_id < 0) {
            menus->apply_text_properties(edited);
        } else {
            menus->apply_annotation_text_properties(annotation_id, edited);
        }
    });
}

// The overlay belongs to the page area, not to this object, yet it refers to the interaction. It
// is deleted here, before the members go, so that no later paint can reach a destroyed
// interaction. If the page area died first, both pointers are null and nothing happens.
ViewerTools::~ViewerTools() {
    if (page_area_) page_area_->removeEventFilter(this);
    delete overlay_.data();
}

panels::CommentPopup* ViewerTools::comment_popup() const {
    return popup_;
}

bool ViewerTools::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_area_ && overlay_) {
        // The overlay repaints with the page area (a child is redrawn over its parent's dirty region); it
        // only has to follow the page area's size.
        if (event->type() == QEvent::Resize) overlay_->setGeometry(page_area_->rect());
    }
    // The resize is only observed, not consumed, so the viewer's own filter still receives it
    // afterwards.
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmar::ui::viewer
