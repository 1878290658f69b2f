/*
 * Turns clicks and typed text into comment commands and popups. A click is mapped from widget
 * pixels to a page point, which then either issues an add command for a clipped note rectangle or
 * is looked up among the annotations already in the layer. Typed text goes back through the
 * command router and is not written to the layer here. Map, layer, router and bridge are fetched
 * from the hooks at each use and tested for null, so nothing is held between calls but the hooks
 * themselves.
 */
#include "ui/viewer/comment_notes.h"

#include <QTimer>

#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "handlers/payload_keys.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/comment_placement.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_hooks.h"
#include "ui/viewer/annotation_conversion.h"

namespace pelmar::ui::viewer {

CommentNotes::CommentNotes(ViewerHooks& hooks, QObject* parent) : QObject(parent), hooks_(hooks) {}

void CommentNotes::begin_comment(const QPoint& pos) {
    CoordinateMap* map = hooks_.map();
    CommandRouter* router = hooks_.router();
    if (!hooks_.has_document() || !map || !router) return;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    if (hit.page < 0) return;
    const QSizeF page_size = hooks_.bridge() ? hooks_.bridge()->page_size(hit.page) : QSizeF(612, 792);
    const QRectF rect = CommentPlacement::sticky_rect(hit.pdf_point, page_size);
    if (rect.isEmpty()) return;
    const int page = hit.page;
    router->issue_async(viewer_cmd::COMMENT_ADD_STICKY, 0, QStringLiteral("Viewer"),
                        {{payload_keys::kPage, page}, {payload_keys::kRect, rect}});
    // The add command is asynchronous, so the layer may not hold the note yet: wait 100 ms, then
    // look for it at the middle of the rectangle that was issued. With `this` as the context the
    // call is dropped if the object is destroyed first. If nothing is found there by then, no
    // popup opens.
    QTimer::singleShot(100, this, [this, page, rect] {
        AnnotationLayer* layer = hooks_.annotations();
        if (!layer) return;
        const int id = layer->hit_test(page, rect.center().x(), rect.center().y(), 4);
        const AnnotationView* v = id >= 0 ? layer->find(id) : nullptr;
        if (!v) return;
        // A copy keeps the values usable whatever the popup calls do to the layer's records.
        const AnnotationView view = *v;
        hooks_.show_comment_popup(id, page, QStringLiteral("Sticky Note"), view.rect, view.contents);
        hooks_.focus_comment_popup();
    });
}

bool CommentNotes::edit_comment_at(const QPoint& pos) {
    CoordinateMap* map = hooks_.map();
    AnnotationLayer* layer = hooks_.annotations();
    if (!hooks_.has_document() || !map || !layer) return false;
    const LocationBrain::HitResult hit = map->widget_to_page_pdf(QPointF(pos));
    if (hit.page < 0) return false;
    // A miss needs no test here: open_comment returns false for a negative id, as it does for an
    // annotation that is not a note.
    return open_comment(layer->hit_test(hit.page, hit.pdf_point.x(), hit.pdf_point.y(), 4));
}

bool CommentNotes::is_note(detail::AnnotationKind kind) {
    return kind == detail::AnnotationKind::Sticky || kind == detail::AnnotationKind::Text;
}

bool CommentNotes::open_comment(int id) {
    AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* v = layer && id >= 0 ? layer->find(id) : nullptr;
    if (!v || !is_note(v->kind)) return false;
    const AnnotationView view = *v;
    hooks_.show_comment_popup(id, view.page, view.type, view.rect, view.contents);
    // Opened to be edited: what the user types next belongs in the note.
    hooks_.focus_comment_popup();
    return true;
}

void CommentNotes::commit_comment_text(int id, const QString& text) {
    CommandRouter* router = hooks_.router();
    if (!router) return;
    QVariantMap payload;
    if (const AnnotationLayer* layer = hooks_.annotations()) {
        // This assignment has to come before the inserts below, as it replaces the whole map. For
        // an id the layer does not hold, the command still goes out, without the place.
        if (const AnnotationView* v = layer->find(id)) payload = document_place(*v);
    }
    payload.insert(payload_keys::kId, id);
    payload.insert(payload_keys::kText, text);
    if (hooks_.tab_id() > 0) payload.insert(payload_keys::kTabId, hooks_.tab_id());
    router->issue_async(viewer_cmd::COMMENT_EDIT, 0, QStringLiteral("Viewer"), payload);
}

CommentNotes::Placement CommentNotes::placement(const ViewerHooks& hooks, QSize viewer, int page,
                                               const QRectF& rect) {
    Placement out;
    CoordinateMap* map = hooks.map();
    if (!map) return out;
    const QRectF a = map->page_pdf_to_widget(page, rect);
    out.anchor = CommentPlacement::anchor_for(a);
    out.outside = CommentPlacement::outside_viewer(viewer, a);
    // Without a bridge the size is QSizeF(), which is -1 x -1; usable_page_size replaces it, so
    // the page still has a box to place the popup beside.
    const QSizeF size =
        CommentPlacement::usable_page_size(hooks.bridge() ? hooks.bridge()->page_size(page) : QSizeF());
    const QRectF p = map->page_pdf_to_widget(page, QRectF(QPointF(0, 0), size));
    out.position = CommentPlacement::popup_position(viewer, p, a, out.anchor);
    return out;
}

}  // namespace pelmar::ui::viewer
