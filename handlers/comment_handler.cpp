/*
 * Carries out the comment commands on the PDF of a tab: adding sticky notes, text boxes and
 * clouds, and editing, answering, resolving, deleting and clearing them. A command goes from
 * dispatch to its handler, which changes the document through the bridge first and only then
 * updates the tab's tables, emits the signal and marks the document modified. Two ids are in play:
 * the one senders use, which is the key of both tables, and the document's own, kept inside the
 * stored Annotation. Comments that came with the file enter the tables when a command first names
 * them.
 */
#include "handlers/comment_handler.h"

#include <QColor>

#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"
#include "support/layout/id_generator.h"

namespace pelmar {

// One of the three kinds of comment: what is written and what is announced.
struct CommentHandler::Kind {
    // Written to the document as the annotation's type and also as its subject.
    QString annotation_type;
    QString announced_type;
    QColor color;
    int opacity = 255;
    // Turns on the clipping to the page, the fixed square size and the reading of
    // "parent_shape_id" in handle_add.
    bool sticky = false;
};

namespace {

// Both sizes are in the units of the bridge's page_size, since they are compared with the page
// rectangle.
constexpr double kStickySize = 24.0;
constexpr double kMinStickySize = 2.0;

// The subtypes a comment may have in a file: notes, text boxes and the squares clouds are written as.
bool is_comment_type(const QString& type) {
    // The match is exact, including case. It sees only the subtype, so a plain square from the
    // file passes as well as a cloud.
    return type == QLatin1String("Text") || type == QLatin1String("FreeText") || type == QLatin1String("Square");
}

// Null characters go before the cut, so they do not use up any of the allowed length.
QString cleaned_text(QString text) {
    text.remove(QChar(u'\0'));
    return text.left(CommentHandler::kMaxTextLength);
}

}  // namespace

CommentHandler::CommentHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString CommentHandler::name() const {
    return QStringLiteral("comment");
}

// Drops only the tab's tables; the PDF keeps its comments. To reach one of them afterwards a
// command has to name its page and document id again.
void CommentHandler::forget_tab(int tab) {
    tabs_.remove(tab);
}

// An unknown tab or id gives a null string and creates no entry. A comment just added also has
// none until its first edit or reply, because adding fills only the annotation table.
QString CommentHandler::text_for_id(int id) const {
    return tabs_.value(command_tab()).texts.value(id);
}

// The three kinds are built once, on the first call, and handed on by reference. An id outside the
// eight cases fails with an empty error text.
HandlerResult CommentHandler::dispatch(const Signal& s) {
    static const Kind sticky{QStringLiteral("Sticky"), QStringLiteral("Sticky"), QColor(255, 215, 0), 200,
                             true};
    static const Kind textbox{QStringLiteral("FreeText"), QStringLiteral("textbox"), QColor(30, 136, 229),
                              255};
    static const Kind cloud{QStringLiteral("Square"), QStringLiteral("cloud"), QColor(136, 136, 136), 200};
    switch (s.id) {
        case cmd::COMMENT_EDIT:
            return handle_edit(s);
        case cmd::COMMENT_REPLY:
            return handle_reply(s);
        case cmd::COMMENT_RESOLVE:
            return handle_resolve(s);
        case cmd::COMMENT_DELETE:
            return handle_delete(s);
        case cmd::COMMENT_ADD_STICKY:
            return handle_add(s, sticky);
        case cmd::COMMENT_ADD_TEXTBOX:
            return handle_add(s, textbox);
        case cmd::COMMENT_ADD_CLOUD:
            return handle_add(s, cloud);
        case cmd::COMMENT_CLEAR:
            return handle_clear(s);
        default:
            return error_result(QString());
    }
}

// Checks and shapes the rectangle, writes the annotation, then announces it. Nothing is announced
// as added or marked modified unless the write succeeded.
HandlerResult CommentHandler::handle_add(const Signal& s, const Kind& kind) {
    if (!has_document()) {
        emit comment_error(QStringLiteral("No document open"));
        return no_document();
    }
    const int p = page(s);
    QRectF r = rect(s);
    // Written as a negated comparison so that a NaN side is refused too; a test for <= 0 would let
    // it through.
    if (!(r.width() > 0) || !(r.height() > 0)) {
        emit comment_error(QStringLiteral("No rect"));
        return error_result(QStringLiteral("No rect"));
    }
    r = r.normalized();
    const int parent_shape_id =
        kind.sticky ? s.payload.value(QStringLiteral("parent_shape_id"), -1).toInt() : -1;
    if (kind.sticky) {
        const QSizeF size = bridge()->page_size(p);
        const QRectF page_rect(0, 0, size.width(), size.height());
        // A rectangle wholly off the page gives an empty intersection and is refused below. So is
        // one that overlaps by less than 2 units: on a page 600 wide, a left edge at 599 leaves a
        // width of 1.
        const QRectF clipped = r.intersected(page_rect);
        if (clipped.width() < kMinStickySize || clipped.height() < kMinStickySize) {
            emit comment_error(QStringLiteral("Rect too small"));
            return error_result(QStringLiteral("Rect too small"));
        }
        // Only the top left corner of the drawn rectangle counts; the size is fixed. On a 600 by
        // 800 page, a 50 by 50 rectangle at (590, 100) clips to 10 by 50, its square spans 590 to
        // 614, and the note ends up 10 wide and 24 high.
        const QRectF square(clipped.topLeft(), QSizeF(kStickySize, kStickySize));
        const QRectF square_on_page = square.intersected(page_rect);
        const bool usable =
            square_on_page.width() >= kMinStickySize && square_on_page.height() >= kMinStickySize;
        r = usable ? square_on_page : square;
    }
    // This id is the table key and the one the sender gets back. The document gives its own id on
    // writing, and comment_added carries both.
    const int id = IdGenerator::instance().next(u"loaded");
    const std::optional<int> written = persist_comment_to_pdf(id, p, r, kind);
    if (!written) {
        emit comment_error(QStringLiteral("PDF write failed"));
        return error_result(QStringLiteral("PDF write failed"));
    }
    emit comment_added(id, p, kind.announced_type, r, kind.color.name(), kind.opacity, parent_shape_id,
                       *written);
    mark_modified();
    return ok_result({{payload_keys::kId, id}});
}

// Returns the document's id for the new annotation, or nothing when there is no document or the
// write fails; the table is then left alone.
std::optional<int> CommentHandler::persist_comment_to_pdf(int id, int page, const QRectF& rect,
                                                          const Kind& kind) {
    if (!has_document()) {
        return std::nullopt;
    }
    Annotation a;
    a.id = id;
    a.page = page;
    a.rect = rect;
    a.color = kind.color;
    a.alpha = kind.opacity;
    a.type = kind.annotation_type;
    a.author = QStringLiteral("Pelmar");
    a.subject = kind.annotation_type;
    a.width = 1.0;
    const std::optional<int> written = bridge()->add_annotation(page, a);
    if (!written) {
        return std::nullopt;
    }
    // The id the document gave it names it from now on, whatever else lies there.
    a.id = *written;
    // Key and record hold different ids: if the sender's id is 7 and the document answers 31,
    // entry 7 holds an annotation with id 31, and locate later looks for 31.
    comments().annotations.insert(id, a);
    return written;
}

// Looks in the tab's table first, then in the document. Callers check has_document beforehand, as
// the second step reads through the bridge. The pointer leads into the table, so do not keep it
// across an insertion or removal there.
const Annotation* CommentHandler::find_comment(const Signal& s, int id) {
    TabComments& tab = comments();
    if (const auto it = tab.annotations.constFind(id); it != tab.annotations.constEnd()) return &*it;
    // A comment that came with the file: the sender names it by its page and the document's id for it, and
    // that annotation is taken into the table under the sender's id.
    if (!s.payload.contains(payload_keys::kPage) || !s.payload.contains(payload_keys::kDocumentId)) return nullptr;
    const int p = s.payload.value(payload_keys::kPage).toInt();
    const int document_id = s.payload.value(payload_keys::kDocumentId).toInt();
    for (const Annotation& a : bridge()->get_annotations(p)) {
        // An id that belongs to another sort of annotation, such as a highlight, ends as not
        // found, so comment commands cannot change it.
        if (a.id != document_id || !is_comment_type(a.type)) continue;
        // The record keeps the document's id while the key is the sender's. The text is stored
        // too, so text_for_id answers for it from now on.
        tab.annotations.insert(id, a);
        tab.texts.insert(id, a.contents);
        return &tab.annotations[id];
    }
    return nullptr;
}

// A missing id reads as -1 and is refused. A text that is present but empty is accepted and clears
// the comment.
HandlerResult CommentHandler::handle_edit(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    const int id = s.payload.value(payload_keys::kId, -1).toInt();
    if (id < 0) {
        return error_result(QStringLiteral("Invalid id"));
    }
    // An edit that names no text would empty the comment; it is refused rather than taken as "".
    if (!s.payload.contains(payload_keys::kText)) {
        return error_result(QStringLiteral("No text"));
    }
    if (!find_comment(s, id)) {
        emit comment_error(QStringLiteral("The comment is not in the document"));
        return error_result(QStringLiteral("Not found"));
    }
    if (!commit_comment_text(id, text(s, payload_keys::kText))) {
        emit comment_error(QStringLiteral("PDF write failed"));
        return error_result(QStringLiteral("PDF write failed"));
    }
    return ok_result({{payload_keys::kId, id}});
}

HandlerResult CommentHandler::handle_reply(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    const int id = s.payload.value(payload_keys::kId, -1).toInt();
    // Trimming comes after the cleaning, so a reply of nothing but blanks or null characters is
    // refused as empty.
    const QString reply = cleaned_text(text(s, payload_keys::kText)).trimmed();
    if (id < 0) {
        return error_result(QStringLiteral("Invalid id"));
    }
    if (reply.isEmpty()) {
        return error_result(QStringLiteral("No text"));
    }
    const Annotation* found = find_comment(s, id);
    if (!found) {
        emit comment_error(QStringLiteral("The comment is not in the document"));
        return error_result(QStringLiteral("Not found"));
    }
    // The engine cannot link a reply annotation to its note (/IRT), so the reply joins the note's own text,
    // where every viewer shows it.
    const QString author = s.payload.value(QStringLiteral("author"), QStringLiteral("Pelmar")).toString();
    // With contents "A", author "Ann" and reply "B" the result is "A", a blank line, then "Ann:
    // B". On a comment without text the reply stands alone, with no author name.
    const QString thread = found->contents.isEmpty() ? reply
                                                     : found->contents + QStringLiteral("\n\n") + author +
                                                           QStringLiteral(": ") + reply;
    if (!commit_comment_text(id, thread)) {
        emit comment_error(QStringLiteral("PDF write failed"));
        return error_result(QStringLiteral("PDF write failed"));
    }
    // Answers the stored text rather than `thread`, since commit_comment_text cleans it and may
    // shorten it.
    return ok_result({{payload_keys::kId, id}, {payload_keys::kText, comments().texts.value(id)}});
}

// Changes neither the text nor the tables; the resolved state lives in the document and is passed
// on by the signal.
HandlerResult CommentHandler::handle_resolve(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    const int id = s.payload.value(payload_keys::kId, -1).toInt();
    if (id < 0) {
        return error_result(QStringLiteral("Invalid id"));
    }
    const Annotation* found = find_comment(s, id);
    if (!found) {
        emit comment_error(QStringLiteral("The comment is not in the document"));
        return error_result(QStringLiteral("Not found"));
    }
    const int bridge_id = locate(*found);
    AnnotationChange change;
    // The two keys belong together: in a PDF, the state model says which set of states the value
    // of State comes from.
    change.strings = {{QByteArray("StateModel"), QStringLiteral("Review")},
                      {QByteArray("State"), QStringLiteral("Completed")}};
    if (bridge_id < 0 || !bridge()->update_annotation(found->page, bridge_id, change)) {
        emit comment_error(QStringLiteral("PDF write failed"));
        return error_result(QStringLiteral("PDF write failed"));
    }
    emit comment_resolved(id);
    mark_modified();
    return ok_result({{payload_keys::kId, id}});
}

// The common end of edit and reply. The text is cleaned once, so the file, the table and the
// signal carry the same string, and callers need not mark the document modified themselves.
bool CommentHandler::commit_comment_text(int id, const QString& text) {
    if (id < 0) {
        return false;
    }
    const QString cleaned = cleaned_text(text);
    // Shown and kept only once the document holds it: a failed write leaves the comment as it was.
    if (!update_comment_in_pdf(id, cleaned)) {
        return false;
    }
    comments().texts.insert(id, cleaned);
    emit comment_text_changed(id, cleaned);
    mark_modified();
    return true;
}

// Reads the page's annotations afresh and returns the document id, or -1 when the annotation is no
// longer listed, so a stale table entry is noticed before anything is changed.
int CommentHandler::locate(const Annotation& written) const {
    for (const Annotation& a : bridge()->get_annotations(written.page))
        if (a.id == written.id) return a.id;
    return -1;
}

bool CommentHandler::update_comment_in_pdf(int id, const QString& text) {
    TabComments& tab = comments();
    const auto it = tab.annotations.find(id);
    if (!has_document() || it == tab.annotations.end()) {
        return false;
    }
    const int bridge_id = locate(*it);
    AnnotationChange change;
    change.contents = text;
    // Changed in place: a failed write leaves the comment as it was, with its other keys and its stacking
    // place.
    if (bridge_id < 0 || !bridge()->update_annotation(it->page, bridge_id, change)) {
        return false;
    }
    // Keeps the record in step with the file, because the next reply is appended to these
    // contents.
    it->contents = text;
    return true;
}

// Touches only the document. On true the caller must drop the id from both tables.
bool CommentHandler::remove_comment_from_pdf(int id) {
    const TabComments& tab = comments();
    const auto it = tab.annotations.constFind(id);
    if (!has_document() || it == tab.annotations.constEnd()) {
        return false;
    }
    // A comment no longer in the document (removed by other means) counts as removed.
    const int bridge_id = locate(*it);
    return bridge_id < 0 || bridge()->delete_annotation(it->page, bridge_id);
}

HandlerResult CommentHandler::handle_delete(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    const int id = s.payload.value(payload_keys::kId, -1).toInt();
    if (id < 0) {
        return error_result(QStringLiteral("Invalid id"));
    }
    TabComments& tab = comments();
    if (!find_comment(s, id)) {
        return error_result(QStringLiteral("Not found"));
    }
    if (!remove_comment_from_pdf(id)) {
        return error_result(QStringLiteral("PDF write failed"));  // the comment stays, in the file and here
    }
    // Both entries go before the signal, so a directly connected slot that asks for the text
    // already gets a null string.
    tab.annotations.remove(id);
    tab.texts.remove(id);
    emit comment_removed(id);
    mark_modified();
    return ok_result({{payload_keys::kId, id}});
}

HandlerResult CommentHandler::handle_clear(const Signal& s) {
    if (!has_document()) {
        return no_document();
    }
    // A missing or negative page means the tab's current one.
    int p = s.payload.value(payload_keys::kPage, -1).toInt();
    if (p < 0) {
        p = tab_current_page();
    }
    if (p >= bridge()->page_count()) {
        return error_result(QStringLiteral("Invalid page"));
    }
    TabComments& tab = comments();
    // The ids are gathered first because the second loop removes entries from the table, which
    // must not happen while iterating over it.
    QList<int> ids;
    for (auto it = tab.annotations.cbegin(); it != tab.annotations.cend(); ++it) {
        if (it->page == p) {
            ids.append(it.key());
        }
    }
    int removed = 0;
    for (int id : std::as_const(ids)) {
        if (!remove_comment_from_pdf(id)) continue;  // kept in the file, in the table and on screen
        tab.annotations.remove(id);
        tab.texts.remove(id);
        emit comment_removed(id);
        ++removed;
    }
    // The file's own notes and text boxes on the page go too, as the viewer drops every note of the page.
    const int before = int(bridge()->get_annotations(p).size());
    bridge()->delete_annotations_by_type(p, QStringLiteral("Text"));
    bridge()->delete_annotations_by_type(p, QStringLiteral("FreeText"));
    removed += before - int(bridge()->get_annotations(p).size());
    // Sent even when nothing was removed, whereas the document is marked modified only for a count
    // above zero.
    emit comment_cleared(p);
    if (removed > 0) mark_modified();
    return ok_result({{payload_keys::kPage, p}, {payload_keys::kCount, removed}});
}

}  // namespace pelmar
