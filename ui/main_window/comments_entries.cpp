/*
 * Runs the menu's comment commands on the active viewer: stepping through annotations, replying,
 * resolving, opening a note, and exporting or importing XFDF files. run() is the entry point; it
 * claims the ids it knows, requires an open document and passes the viewer to one private method.
 * The lists behind stepping and export come from one filter-and-sort helper with different
 * predicates. Replies and resolutions go through the command router, while an import goes through
 * the viewer's annotation history so that it can be undone. Outcomes are reported in the status
 * bar.
 */
#include "ui/main_window/comments_entries.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QVariantMap>
#include <algorithm>
#include <vector>

#include "bridge/atomic_file.h"
#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "handlers/payload_keys.h"
#include "ui/base/prompts.h"
#include "ui/main_window/comments_xfdf.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/list_keys.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/annotation_editing.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/annotation_sync.h"
#include "ui/viewer/comment_notes.h"
#include "support/layout/id_generator.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/annotation_conversion.h"

namespace pelmar::ui::main_window {
namespace {

constexpr int kMessageMs = 5000;
// 16 MiB is 16,777,216 bytes; a file of exactly that size is still accepted, since the test is for
// larger ones.
constexpr qint64 kMaxImportBytes = 16 * 1024 * 1024;  // far above any real comment file
const QString kSource = QStringLiteral("Menu");

QString tr(const char* text) {
    return QApplication::translate("CommentsEntries", text);
}

// Kinds not named here become notes. Export passes only kinds that is_listed_comment accepts, so
// in practice those are Text and Sticky.
XfdfComment::Kind xfdf_kind(detail::AnnotationKind kind) {
    using detail::AnnotationKind;
    if (kind == AnnotationKind::FreeText || kind == AnnotationKind::TextBox)
        return XfdfComment::Kind::TextBox;
    if (kind == AnnotationKind::Cloud) return XfdfComment::Kind::Cloud;
    return XfdfComment::Kind::Note;
}

// Gives the annotation type an imported comment is created with. The mapping does not fully
// reverse xfdf_kind: FreeText and TextBox both export as TextBox and both come back as FreeText.
QString document_type(XfdfComment::Kind kind) {
    switch (kind) {
        case XfdfComment::Kind::TextBox:
            return QStringLiteral("FreeText");
        case XfdfComment::Kind::Cloud:
            return QStringLiteral("Square");
        case XfdfComment::Kind::Note:
            break;
    }
    return QStringLiteral("Text");
}

// Where the comment handler finds comment `view` (its page and document id), with its id.
QVariantMap payload_for(const viewer::AnnotationView& view) {
    QVariantMap payload = viewer::document_place(view);
    payload.insert(payload_keys::kId, view.id);
    payload.insert(QStringLiteral("comment_id"), view.id);
    return payload;
}

}  // namespace

// The narrower of the two filters: it decides what can be replied to, resolved or exported.
// Stepping uses is_reviewed_annotation, which also lets markup and shapes through.
bool is_listed_comment(detail::AnnotationKind kind) {
    using detail::AnnotationKind;
    return kind == AnnotationKind::Text || kind == AnnotationKind::Sticky ||
           kind == AnnotationKind::FreeText || kind == AnnotationKind::TextBox ||
           kind == AnnotationKind::Cloud;
}

namespace {

QList<viewer::AnnotationView> in_page_order(const viewer::AnnotationLayer& layer,
                                            bool (*wanted)(detail::AnnotationKind)) {
    QList<viewer::AnnotationView> views;
    for (const viewer::AnnotationView& v : layer.all_annotations())
        if (wanted(v.kind)) views << v;
    // Sorts by page, then from the top of the page down. With y growing upward, bottom() (y plus
    // height) is the upper edge, so on one page a rectangle with bottom() 700 comes before one
    // with 300. The stable sort keeps the layer's order for equal positions, so repeated steps see
    // the same sequence.
    std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) {
        return a.page != b.page ? a.page < b.page : a.rect.bottom() > b.rect.bottom();
    });
    return views;
}

}  // namespace

QList<viewer::AnnotationView> comments_in_page_order(const viewer::AnnotationLayer& layer) {
    return in_page_order(layer, &is_listed_comment);
}

bool is_reviewed_annotation(detail::AnnotationKind kind) {
    // Links, form fields, pop-ups and the other non-review subtypes are all parsed as Other.
    return kind != detail::AnnotationKind::Other;
}

QList<viewer::AnnotationView> list_entries_in_page_order(const viewer::AnnotationLayer& layer) {
    return in_page_order(layer, &is_reviewed_annotation);
}

bool bring_annotation_into_view(viewer::ViewerWidget& viewer, int id) {
    const viewer::AnnotationView* found = viewer.annotation_layer().find(id);
    if (!found) return false;
    // Works on a copy, so the selecting and scrolling below do not depend on a pointer into the
    // layer.
    const viewer::AnnotationView target = *found;
    viewer.tools().interaction().annotations().select(target.id);
    viewer.scroll_to_hit(target.page, target.rect);
    viewer.invalidate_all_layers();
    viewer.viewport()->update();
    return true;
}

// The router, list, status bar and both callbacks may be empty: each is tested before use, and the
// step that needs it is skipped.
CommentsEntries::CommentsEntries(QWidget* window, CommandRouter* router, ActiveViewer active_viewer,
                                 panels::CommentPanel* list, statusbar::StatusBar* bar,
                                 std::function<void()> refresh_list)
    : window_(window),
      router_(router),
      active_viewer_(std::move(active_viewer)),
      list_(list),
      bar_(bar),
      refresh_list_(std::move(refresh_list)) {}

void CommentsEntries::tell(const QString& text) const {
    if (bar_) bar_->show_message(text, kMessageMs);
}

// True means the id belongs here, even when nothing could be done, for example without a document;
// false leaves the id to the caller.
bool CommentsEntries::run(unsigned id) {
    using namespace menu::menu_cmd;
    const bool mine = id == COMMENT_REPLY || id == COMMENT_RESOLVE || id == COMMENT_NEXT ||
                      id == COMMENT_PREV || id == COMMENT_EXPORT || id == COMMENT_IMPORT ||
                      id == viewer::viewer_cmd::COMMENT_EDIT;
    if (!mine) return false;
    viewer::ViewerWidget* v = active_viewer_ ? active_viewer_() : nullptr;
    if (!v || !v->has_document()) {
        tell(tr("Open a document first"));
        return true;
    }
    switch (id) {
        case COMMENT_NEXT:
            step(*v, +1);
            return true;
        case COMMENT_PREV:
            step(*v, -1);
            return true;
        case COMMENT_EXPORT:
            export_comments(*v);
            return true;
        case COMMENT_IMPORT:
            import_comments(*v);
            return true;
        default:
            break;
    }
    // The remaining commands act on one comment. On -1 current_comment has already told the user
    // what to select, so nothing more is shown.
    const int comment = current_comment(*v);
    if (comment < 0) return true;
    if (id == COMMENT_REPLY)
        reply(*v, comment);
    else if (id == COMMENT_RESOLVE)
        resolve(*v, comment);
    else if (!v->tools().interaction().comments().open_comment(comment))
        tell(tr("Only notes open in a popup; edit a text box on the page"));
    return true;
}

// The selection on the page wins over the list's current row. A selected highlight, say, is not a
// listed comment, so the search goes on to the list. If neither yields a comment, the user is told
// and -1 is returned.
int CommentsEntries::current_comment(viewer::ViewerWidget& viewer) const {
    const viewer::AnnotationLayer& layer = viewer.annotation_layer();
    const viewer::AnnotationView* selected = layer.find(layer.selected_id());
    if (selected && is_listed_comment(selected->kind)) return selected->id;
    if (list_ && list_->list()->currentItem()) {
        // The list also shows markup and shapes, which have no reply or review state of their own.
        const int id = list_->list()->currentItem()->data(Qt::UserRole).toInt();
        const viewer::AnnotationView* current = layer.find(id);
        if (current && is_listed_comment(current->kind)) return id;
    }
    tell(tr("Select a comment first (on the page, in the Comments list, or with Next Comment)"));
    return -1;
}

// Moves by one entry from the selected annotation and wraps at both ends; without a selection
// among the entries it starts from the current page.
void CommentsEntries::step(viewer::ViewerWidget& viewer, int direction) {
    const QList<viewer::AnnotationView> order = list_entries_in_page_order(viewer.annotation_layer());
    if (order.isEmpty()) return tell(tr("This document has no comments"));
    const int selected = viewer.annotation_layer().selected_id();
    qsizetype at = -1;
    for (qsizetype i = 0; i < order.size(); ++i)
        if (order[i].id == selected) at = i;
    qsizetype next = 0;
    if (at >= 0) {
        // Adding the size keeps the left side from going negative, as C++'s % would then give a
        // negative index. With 5 entries, going back from 0 gives (0 - 1 + 5) % 5 = 4, and going
        // forward from 4 gives 10 % 5 = 0.
        next = (at + direction + order.size()) % order.size();
    } else {
        // Nothing selected: the first comment from the current page on (or the last one before it, going
        // back).
        const int page = viewer.current_page();
        // The fallback when no entry qualifies, which wraps round: forward from beyond the last
        // commented page starts at the first entry.
        next = direction > 0 ? 0 : order.size() - 1;
        for (qsizetype i = 0; i < order.size(); ++i) {
            // Walks the list in the direction of travel. With entries on pages 0, 2 and 5 and
            // current page 3, forward stops at index 2 (page 5); backward rejects index 2 and
            // stops at index 1 (page 2).
            const qsizetype k = direction > 0 ? i : order.size() - 1 - i;
            if (direction > 0 ? order[k].page >= page : order[k].page <= page) {
                next = k;
                break;
            }
        }
    }
    const viewer::AnnotationView& target = order[next];
    bring_annotation_into_view(viewer, target.id);
    if (list_) {
        const int row = panels::find_row_by_key(*list_->list(), target.id);
        // A negative row means the list does not show this entry; its current row then stays as it
        // was.
        if (row >= 0) list_->list()->setCurrentRow(row);
    }
    // Index and page are 0-based and shown from 1: next 0 on page 2 reads as comment 1, page 3.
    tell(tr("Comment %1 of %2, page %3").arg(next + 1).arg(order.size()).arg(target.page + 1));
}

void CommentsEntries::reply(viewer::ViewerWidget& viewer, int id) {
    const viewer::AnnotationView* view = viewer.annotation_layer().find(id);
    if (!view || !router_) return;
    const std::optional<QString> text = base::prompts().text(window_, tr("Reply"), tr("Reply:"), QString());
    if (!text) return;
    // Cancelling ends silently, but a confirmed blank reply is explained. Only the test trims; the
    // text is sent as typed.
    if (text->trimmed().isEmpty()) return tell(tr("A reply needs some text; nothing was added"));
    QVariantMap payload = payload_for(*view);
    payload.insert(payload_keys::kText, *text);
    // Uses issue() and not issue_async(), because the message below needs the handler's result.
    const HandlerResult r = router_->issue(menu::menu_cmd::COMMENT_REPLY, 0, kSource, payload);
    tell(r.ok ? tr("Reply added") : tr("The reply could not be added: %1").arg(r.error));
}

void CommentsEntries::resolve(viewer::ViewerWidget& viewer, int id) {
    const viewer::AnnotationView* view = viewer.annotation_layer().find(id);
    if (!view || !router_) return;
    const HandlerResult r = router_->issue(menu::menu_cmd::COMMENT_RESOLVE, 0, kSource, payload_for(*view));
    tell(r.ok ? tr("Comment resolved") : tr("The comment could not be resolved: %1").arg(r.error));
}

void CommentsEntries::export_comments(viewer::ViewerWidget& viewer) {
    const QList<viewer::AnnotationView> order = comments_in_page_order(viewer.annotation_layer());
    if (order.isEmpty()) return tell(tr("This document has no comments to export"));
    const QFileInfo pdf(viewer.document_path());
    // completeBaseName() drops only the last suffix, so plan.v2.pdf proposes plan.v2.xfdf in the
    // same folder.
    const QString proposal =
        pdf.absolutePath() + QLatin1Char('/') + pdf.completeBaseName() + QStringLiteral(".xfdf");
    QString path =
        base::prompts().save_file(window_, tr("Export Comments"), proposal, tr("XFDF files (*.xfdf)"));
    if (path.isEmpty()) return;
    // Only a name without a suffix gets one; notes.txt stays as typed.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".xfdf");
    IPdfBridge* bridge = viewer.bridge();
    QList<XfdfComment> comments;
    for (const viewer::AnnotationView& v : order) {
        XfdfComment c;
        c.kind = xfdf_kind(v.kind);
        c.page = v.page;
        // The viewer measures from the shown box's corner; the file names the page's own coordinates.
        const QPointF origin = bridge ? bridge->page_media_origin(v.page) : QPointF();
        // With a page origin of (10, 20), a rectangle at (100, 200) is written at (110, 220).
        // Import subtracts the same origin, so both directions must change together.
        c.rect = v.rect.normalized().translated(origin);
        c.color = v.color;
        // Maps 0..255 to 0..1; import multiplies by 255 and rounds, so 128 becomes about 0.502 and
        // returns as 128.
        c.opacity = v.opacity / 255.0;
        c.author = v.author;
        c.contents = v.contents;
        comments << c;
    }
    QString reason;
    if (!write_file_atomically(path, write_xfdf(comments, pdf.fileName()), &reason))
        return tell(tr("The comments were not exported: %1").arg(reason));
    tell(tr("Exported %1 comment(s) to %2").arg(comments.size()).arg(QFileInfo(path).fileName()));
}

void CommentsEntries::import_comments(viewer::ViewerWidget& viewer) {
    const QString path = base::prompts().open_file(window_, tr("Import Comments"),
                                                   QFileInfo(viewer.document_path()).absolutePath(),
                                                   tr("XFDF files (*.xfdf);;All files (*)"));
    if (path.isEmpty()) return;
    // Each use comes before the history push, so a refused file leaves the document unchanged.
    auto refuse = [this](const QString& why) {
        base::warn(window_, tr("Import Comments"), tr("Nothing was imported. %1").arg(why));
        tell(tr("Nothing was imported"));
    };
    QFile file(path);
    if (file.size() > kMaxImportBytes) return refuse(tr("The file is too large to be a comment file."));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(tr("The file cannot be read: %1").arg(file.errorString()));
    IPdfBridge* bridge = viewer.bridge();
    // The read is capped too, so a file that grows after the size check cannot bring in more than
    // the limit.
    const XfdfRead read = read_xfdf(file.read(kMaxImportBytes), bridge ? bridge->page_count() : 0);
    if (!read.error.isEmpty()) return refuse(read.error);
    if (read.comments.isEmpty()) return refuse(tr("The file holds no notes, text boxes or clouds."));

    viewer::AnnotationEditor& editor = viewer.tools().interaction().annotations();
    std::vector<std::unique_ptr<viewer::AnnotationCommand>> commands;
    // Plain pointers to the commands owned by `commands`, kept for the count at the end. Moving
    // the owning pointers does not move the objects, but the count relies on the history still
    // holding the group after the push.
    std::vector<const viewer::SyncedAddCommand*> added;
    for (const XfdfComment& c : read.comments) {
        viewer::AnnotationView v;
        // Every imported comment gets a new id, so importing the same file twice adds separate
        // comments.
        v.id = IdGenerator::instance().next(u"loaded");
        v.page = c.page;
        v.type = document_type(c.kind);
        v.rect = c.rect.translated(-(bridge ? bridge->page_media_origin(c.page) : QPointF()));
        v.color = c.color;
        v.opacity = qRound(c.opacity * 255);
        v.author = c.author;
        v.contents = c.contents;
        auto command = std::make_unique<viewer::SyncedAddCommand>(std::move(v), &editor.sync(), false);
        // Taken before the move below, which leaves `command` empty.
        added.push_back(command.get());
        commands.push_back(std::move(command));
    }
    // One undo step takes every imported comment out of the document and the view again.
    viewer.annotation_history().push(
        std::make_unique<viewer::GroupCommand>(tr("Import Comments"), std::move(commands)),
        viewer.annotation_layer());
    // Counted after the push from what each command reports, so the message can say 3 of 5 when
    // two were not applied.
    const auto written = std::count_if(added.begin(), added.end(), [](auto* a) { return a->applied(); });
    viewer.invalidate_all_layers();
    viewer.viewport()->update();
    // Runs after the push so that the refreshed list can include the new comments.
    if (refresh_list_) refresh_list_();
    QString text = tr("Imported %1 of %2 comment(s)").arg(written).arg(read.comments.size());
    if (!read.skipped.isEmpty()) text += tr("; %1 other annotation(s) left out").arg(read.skipped.size());
    tell(text);
}

}  // namespace pelmar::ui::main_window
