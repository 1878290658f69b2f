#include "ui/main_window/wire_edit_handlers.h"

#include <memory>

#include "handlers/comment_handler.h"
#include "handlers/draw_handler.h"
#include "handlers/payload_keys.h"
#include "handlers/text_edit_handler.h"
#include "handlers/tool_command_ids.h"
#include "ui/main_window/comments_entries.h"
#include "ui/main_window/routed_step.h"
#include "ui/main_window/wire_support.h"
#include "ui/viewer/annotation_editing.h"
#include "ui/viewer/annotation_gestures.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/text_editor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::wiring {
namespace {

viewer::AnnotationGestures& gestures_of(viewer::ViewerWidget* v) {
    return v->tools().interaction().gestures();
}

viewer::AnnotationEditor& annotations_of(viewer::ViewerWidget* v) {
    return v->tools().interaction().annotations();
}

}  // namespace

int wire_draw(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer) {
    auto* h = find_handler<DrawHandler>(router, "draw");
    if (!h) return 0;
    // True while the handler works for this tab.
    auto mine = [h, tab_id] { return h->command_tab() == tab_id; };
    QObject::connect(h, &DrawHandler::stroke_begun, viewer,
                     [=](int id, int page, const QString& color, int opacity, double width) {
                         if (mine()) gestures_of(viewer).on_stroke_begun(id, page, color, opacity, width);
                     });
    QObject::connect(h, &DrawHandler::stroke_extended, viewer, [=](int id, const QPointF& point) {
        if (mine()) gestures_of(viewer).on_stroke_extended(id, point);
    });
    QObject::connect(h, &DrawHandler::stroke_committed, viewer, [=](int id, int page, int document_id) {
        if (!mine()) return;
        // A shape's end is reported here too (after shape_committed, which records it); only a stroke the
        // viewer saw begin is one.
        const bool stroke = gestures_of(viewer).active_stroke_id() == id;
        gestures_of(viewer).on_stroke_committed(id, page, document_id);
        if (!stroke) return;
        // The stroke joins the tab's one undo history; the draw handler, which wrote it, takes it out of the
        // document and puts it back. The page goes along so that the step follows it through page changes.
        const QVariantMap on_page{{payload_keys::kPage, page}};
        viewer->annotation_history().push(
            std::make_unique<main_window::RoutedStep>(
                router, tab_id, main_window::RoutedStep::Command{cmd::DRAW_UNDO, on_page},
                main_window::RoutedStep::Command{cmd::DRAW_REDO, on_page}, QStringLiteral("Pen stroke")),
            viewer->annotation_layer());
    });
    QObject::connect(h, &DrawHandler::stroke_cancelled, viewer, [=](int id) {
        if (mine()) gestures_of(viewer).on_stroke_cancelled(id);
    });
    QObject::connect(h, &DrawHandler::stroke_undone, viewer, [=](int id) {
        if (mine()) gestures_of(viewer).on_stroke_undone(id);
    });
    QObject::connect(h, &DrawHandler::stroke_redone, viewer, [=](int id, int document_id) {
        if (mine()) gestures_of(viewer).on_stroke_redone(id, document_id);
    });
    // What the eraser takes leaves the view at once and becomes one undo step when its drag ends.
    QObject::connect(h, &DrawHandler::stroke_erased, viewer, [=](int id) {
        if (mine()) annotations_of(viewer).on_stroke_erased(id);
    });
    QObject::connect(h, &DrawHandler::ink_erased, viewer, [=](int page, int document_id) {
        if (mine()) annotations_of(viewer).on_ink_erased(page, document_id);
    });
    QObject::connect(h, &DrawHandler::erase_finished, viewer, [=] {
        if (mine()) annotations_of(viewer).on_erase_finished();
    });
    // A clear announces each stroke it removed (stroke_cancelled); the page's other annotations stay, in the
    // document and on screen, so stack_cleared needs no receiver.
    QObject::connect(h, &DrawHandler::shape_committed, viewer,
                     [=](int id, int page, const QString& type, const QRectF& rect, const QString& color,
                         int opacity, int document_id) {
                         if (mine())
                             annotations_of(viewer).on_annotation_added(id, document_id, page, type, rect,
                                                                        color, opacity, -1);
                     });
    // draw_error is shown nowhere.
    return 10;
}

int wire_comment(CommandRouter* router, int tab_id, viewer::ViewerWidget* viewer) {
    auto* h = find_handler<CommentHandler>(router, "comment");
    if (!h) return 0;
    auto mine = [h, tab_id] { return h->command_tab() == tab_id; };
    QObject::connect(h, &CommentHandler::comment_added, viewer,
                     [=](int id, int page, const QString& type, const QRectF& rect, const QString& color,
                         int opacity, int parent_shape_id, int document_id) {
                         if (mine())
                             annotations_of(viewer).on_annotation_added(id, document_id, page, type, rect,
                                                                        color, opacity, parent_shape_id);
                     });
    QObject::connect(h, &CommentHandler::comment_removed, viewer, [=](int id) {
        if (mine()) annotations_of(viewer).on_annotation_removed(id);
    });
    QObject::connect(h, &CommentHandler::comment_text_changed, viewer, [=](int id, const QString& text) {
        if (mine()) annotations_of(viewer).on_comment_text_changed(id, text);
    });
    // A clear removes every note and text box of the page from the document, so the viewer drops them too.
    QObject::connect(h, &CommentHandler::comment_cleared, viewer, [=](int page) {
        if (!mine()) return;
        for (const viewer::AnnotationView& view : viewer->annotation_layer().page_annotations(page)) {
            if (main_window::is_listed_comment(view.kind)) annotations_of(viewer).on_annotation_removed(view.id);
        }
    });
    return 4;
}

void wire_text_edit(CommandRouter* router, QObject* context,
                    std::function<viewer::ViewerWidget*()> active_viewer) {
    auto* h = find_handler<TextEditHandler>(router, "text_edit");
    if (!h) return;
    QObject::connect(h, &TextEditHandler::edit_started, context, [active_viewer](int page, int char_index) {
        // The page's text may still have to be read (on a worker, the engine being busy with a render).
        if (viewer::ViewerWidget* v = active_viewer()) v->tools().interaction().begin_inline_edit(page, char_index);
    });
    QObject::connect(h, &TextEditHandler::edit_finished, context, [active_viewer](bool) {
        viewer::ViewerWidget* v = active_viewer();
        if (viewer::TextEditor* editor = v ? v->tools().interaction().text_editor() : nullptr)
            editor->cancel();
    });
}

}  // namespace pelmar::ui::wiring
