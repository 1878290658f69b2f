/*
 * Applies text markups to a document and remembers them so they can be cleared again. A markup
 * command has its payload turned into a MarkupRequest, goes to write_group or write_single, and
 * reaches the document through persist_markup_to_pdf, which also records it in persisted_.
 * handle_markup_clear later reads that map to delete by document id, so anything written around
 * persist_markup_to_pdf would be out of its reach. Signals and the modified mark follow only after
 * the document has accepted a write.
 */
#include "handlers/markup_handler.h"

#include <QVariantList>

#include <algorithm>
#include <atomic>

#include "support/logging/log_categories.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/handler_support.h"
#include "handlers/paragraph_extractor.h"
#include "handlers/tab_document.h"
#include "handlers/tool_command_ids.h"

namespace pelmar {
namespace {

// Shared by all handlers in the process, so two instances never hand out the same markup id.
std::atomic<quint32> g_markup_id_counter{400000};

// One markup kind per command: its annotation type and the colour and opacity a payload does not override.
struct MarkupKind {
    const char* type;
    QColor color;
    int opacity;
};

// Null means the command is not one of the four markup kinds, and on_signal goes on to its switch.
// The returned pointer stays valid because the kinds are static.
const MarkupKind* kind_for(CommandId id) {
    static const MarkupKind highlight{"Highlight", QColor(255, 215, 0), 100};
    static const MarkupKind underline{"Underline", QColor(0, 136, 255), 200};
    static const MarkupKind strikeout{"StrikeOut", QColor(255, 0, 0), 200};
    static const MarkupKind squiggly{"Squiggly", QColor(255, 0, 0), 200};
    switch (id) {
        case cmd::MARKUP_HIGHLIGHT:
            return &highlight;
        case cmd::MARKUP_UNDERLINE:
            return &underline;
        case cmd::MARKUP_STRIKEOUT:
            return &strikeout;
        case cmd::MARKUP_SQUIGGLY:
            return &squiggly;
        default:
            return nullptr;
    }
}

}  // namespace

// Merges pieces that share a text line. A piece joins the first line it overlaps vertically by at
// least half the smaller height; horizontal distance plays no part. Example: for a line from 100
// to 112, a piece from 103 to 111 overlaps by 8, at least 4, and joins; one from 108 to 120
// overlaps by 4, less than 6, and opens a new line.
QList<QRectF> MarkupHandler::joined_by_line(const QList<QRectF>& pieces) {
    QList<QRectF> lines;
    for (const QRectF& piece : pieces) {
        // The overlap below relies on top lying above bottom in value, which a rectangle with
        // negative height would break.
        const QRectF p = piece.normalized();
        bool joined = false;
        for (QRectF& line : lines) {
            const double overlap = std::min(line.bottom(), p.bottom()) - std::max(line.top(), p.top());
            if (overlap >= 0.5 * std::min(line.height(), p.height())) {
                // The line grows with each piece, so later pieces are compared with the enlarged
                // rectangle. Lines keep the order in which their first piece came.
                line = line.united(p);
                joined = true;
                break;
            }
        }
        if (!joined) lines.append(p);
    }
    return lines;
}

// The smallest rectangle around all of them; an empty list gives a null rectangle.
QRectF MarkupHandler::union_of(const QList<QRectF>& rects) {
    QRectF u;
    for (const QRectF& r : rects) u = u.isNull() ? r : u.united(r);
    return u;
}

MarkupHandler::MarkupHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : QObject(parent), bridge_(construction_bridge_or_default(bridge)), state_(state) {}

QString MarkupHandler::name() const {
    return QStringLiteral("markup");
}

// Drops the records only and leaves the document alone. Afterwards MARKUP_CLEAR can no longer
// remove this tab's earlier markups.
void MarkupHandler::forget_tab(int tab) {
    persisted_.removeIf([tab](const auto& entry) { return entry.value().tab == tab; });
}

// fetch_add returns the value before the increment: the first id is 400000, the next 400001. The
// atomic step keeps ids distinct even across threads.
int MarkupHandler::next_global_id() {
    return int(g_markup_id_counter.fetch_add(1));
}

// Resolves with an empty Signal, so no payload can name a tab. For work that does not start from a
// command.
TabDocument MarkupHandler::active_document() const {
    return TabDocument::resolve(Signal{}, state_, bridge_);
}

// Resolves the target document once, so each step of a command works on the same one. The four
// markup kinds share one path; the remaining commands have their own handlers.
HandlerResult MarkupHandler::on_signal(const Signal& s) {
    qCInfo(ui_log()) << "[MarkupHandler] on_signal: id=" << s.id;
    const TabDocument doc = TabDocument::resolve(s, state_, bridge_);
    if (const MarkupKind* kind = kind_for(s.id)) {
        return apply_multiline_markup(s, doc, QString::fromLatin1(kind->type), kind->color, kind->opacity);
    }
    switch (s.id) {
        case cmd::MARKUP_CLEAR:
            return handle_markup_clear(s, doc);
        case cmd::MARKUP_COLOR_YELLOW:
        case cmd::MARKUP_COLOR_GREEN:
        case cmd::MARKUP_COLOR_RED:
        case cmd::MARKUP_COLOR_BLUE:
            return handle_markup_color(s.id);
        case cmd::MARKUP_OPACITY:
            return handle_opacity(s);
        case cmd::MARKED_BLOCK:
            return handle_marked_block(s, doc);
        default:
            qCWarning(ui_log()) << "[MarkupHandler] UNKNOWN id:" << s.id;
            return HandlerResult{};
    }
}

// Builds the request and chooses how to write it. r.group marks a markup of several lines or one
// given as a list, and selects write_group; a lone rectangle goes to write_single. Each refusal is
// reported twice: as markup_error for the UI and as the result for the sender.
HandlerResult MarkupHandler::apply_multiline_markup(const Signal& s, const TabDocument& doc,
                                                    const QString& type, const QColor& default_color,
                                                    int default_opacity) {
    if (!doc.has_document()) {
        qCWarning(ui_log()) << "[MarkupHandler] FAIL: no document";
        emit markup_error(QStringLiteral("No document open"), doc.tab());
        return error_result(QStringLiteral("No document"));
    }
    MarkupRequest r;
    // -1 stands for "not given" and is replaced by the current page below, as is any other
    // negative page.
    r.page = s.payload.value(QStringLiteral("page"), -1).toInt();
    // A missing or unreadable colour name gives an invalid QColor, which then falls back to the
    // kind's own colour.
    r.color = QColor::fromString(s.payload.value(QStringLiteral("color")).toString());
    if (!r.color.isValid()) r.color = default_color;
    // Below 1 means "not given"; an annotation's opacity cannot exceed 255.
    r.opacity = s.payload.value(QStringLiteral("opacity"), default_opacity).toInt();
    r.opacity = r.opacity < 1 ? default_opacity : std::min(r.opacity, 255);
    const QVariantList list = s.payload.value(QStringLiteral("rects")).toList();
    if (!list.isEmpty()) {
        // Set for the list form even if its pieces join into a single line, so such a selection is
        // not split again below. If no entry has an area the request ends with "No rects"; a
        // "rect" beside the list is not tried.
        r.group = true;
        for (const QVariant& v : list) {
            if (MarkupHandler::has_area(v.toRectF())) r.rects.append(v.toRectF());
        }
        // A selection arrives as one piece per text run; the document gets one annotation per line.
        r.rects = joined_by_line(r.rects);
    } else if (const QRectF one = s.payload.value(QStringLiteral("rect")).toRectF();
               MarkupHandler::has_area(one)) {
        r.rects.append(one);
    }
    if (r.page < 0) r.page = doc.current_page();
    if (r.rects.isEmpty()) {
        qCWarning(ui_log()) << "[MarkupHandler] FAIL: no rects";
        emit markup_error(QStringLiteral("No rects"), doc.tab());
        return error_result(QStringLiteral("No rects"));
    }
    if (r.rects.size() == 1 && !r.group) {
        // A single rectangle from a drag: split it into the document's text lines under it.
        const QList<QRectF> lines =
            ParagraphExtractor::extract_lines_from_bbox(doc.bridge(), r.page, r.rects.first());
        if (lines.size() > 1) {
            qCInfo(ui_log()) << "[MarkupHandler] ⭐ Brain System:"
                             << "detected" << lines.size() << "actual lines from PDF";
            r.rects = lines;
            r.group = true;
        } else if (lines.size() == 1) {
            r.rects = lines;
        }
    }
    return r.group ? write_group(doc, r, type) : write_single(doc, r, type);
}

// Writes one annotation per line under one shared id. Lines the document refuses are left out, and
// the group fails only when none was accepted: with 3 lines and 1 refused, the result reports 2
// rects.
HandlerResult MarkupHandler::write_group(const TabDocument& doc, const MarkupRequest& r,
                                         const QString& type) {
    const int id = next_global_id();
    qCInfo(ui_log()) << "[MarkupHandler] MULTILINE" << type << "page=" << r.page << "lines=" << r.rects.size()
                     << "id=" << id;
    QList<QRectF> written;
    QList<int> document_ids;
    for (const QRectF& rect : r.rects) {
        if (const std::optional<int> line =
                persist_markup_to_pdf(doc, id, r.page, type, rect, r.color, r.opacity, QString())) {
            // Both lists grow together, so each reported rectangle has its document id at the same
            // index.
            written.append(rect);
            document_ids.append(*line);
        }
    }
    if (written.isEmpty()) {
        emit markup_error(QStringLiteral("Annotation not written"), doc.tab());
        return error_result(QStringLiteral("Annotation not written"));
    }
    // The group's entry covers every accepted line, whatever the line writes recorded.
    PersistedAnnot& entry = persisted_[id];
    // The line writes left the first line's rectangle here, because `multi` was still false while
    // they ran.
    entry.rect = union_of(written);
    entry.multi = true;
    emit multiline_markup_added(id, r.page, type, written, r.color.name(), r.opacity, doc.tab(),
                                document_ids);
    doc.mark_modified();
    return ok_result({{QStringLiteral("applied"), 1}, {QStringLiteral("rects"), int(written.size())}});
}

// The counterpart of write_group for one rectangle. The entry persist_markup_to_pdf made is
// already complete, so nothing has to be added to it.
HandlerResult MarkupHandler::write_single(const TabDocument& doc, const MarkupRequest& r,
                                          const QString& type) {
    const int id = next_global_id();
    const QRectF rect = r.rects.first();
    const std::optional<int> written =
        persist_markup_to_pdf(doc, id, r.page, type, rect, r.color, r.opacity, QString());
    if (!written) {
        emit markup_error(QStringLiteral("Annotation not written"), doc.tab());
        return error_result(QStringLiteral("Annotation not written"));
    }
    emit markup_added(id, r.page, type, rect, r.color.name(), r.opacity, -1, doc.tab(), *written);
    doc.mark_modified();
    return ok_result({{QStringLiteral("applied"), 1}});
}

// Writes one annotation and records it under `id`. Two ids are in play: `id` is the handler's own
// and may cover several lines, while the returned one is what the document assigned and what
// deleting needs. nullopt means that nothing was written or recorded.
std::optional<int> MarkupHandler::persist_markup_to_pdf(const TabDocument& doc, int id, int page,
                                                        const QString& type, const QRectF& rect,
                                                        const QColor& color, int opacity,
                                                        const QString& contents) {
    IPdfBridge* bridge = doc.bridge();
    if (!bridge || !bridge->is_open()) {
        qCWarning(ui_log()) << "[MarkupHandler] persist_markup: no bridge/open";
        return std::nullopt;
    }
    Annotation a;
    a.id = id;
    a.page = page;
    a.rect = rect;
    a.color = color;
    a.alpha = opacity;
    a.type = type;
    a.contents = contents;
    a.author = QStringLiteral("Pelmar");
    a.subject = type;
    a.width = 1.0;
    // The document comes first: a refused annotation must not leave an entry that a later clear
    // would try to delete.
    const std::optional<int> written = bridge->add_annotation(page, a);
    if (!written) {
        qCWarning(ui_log()) << "[MarkupHandler] persist_markup FAILED:" << id << type << rect;
        return std::nullopt;
    }
    // The first line under an id creates the entry with its tab and page; later lines only add to
    // it, so one id must stay on one page of one tab.
    auto it = persisted_.find(id);
    if (it == persisted_.end()) {
        it = persisted_.insert(id, PersistedAnnot{id, page, rect, type, false, {}, doc.tab(), {}});
    } else if (it->multi) {
        it->rect = it->rect.united(rect);
    }
    // rects and document_ids must grow together, since handle_markup_clear pairs them by index.
    it->rects.append(rect);
    it->document_ids.append(*written);
    return written;
}

// Removes the recorded markups of one page, whatever their kind, including block and paragraph
// highlights. `removed` counts annotations, not groups: a markup over three lines adds 3.
HandlerResult MarkupHandler::handle_markup_clear(const Signal& s, const TabDocument& doc) {
    if (!doc.has_document()) return error_result(QStringLiteral("No document"));
    int page = s.payload.value(QStringLiteral("page"), -1).toInt();
    if (page < 0) page = doc.current_page();
    // Only the markups this handler wrote into this tab's document: annotations that came with the file stay.
    int removed = 0;
    for (auto it = persisted_.begin(); it != persisted_.end();) {
        if (it->page != page || it->tab != doc.tab()) {
            ++it;
            continue;
        }
        // Each line by the id the document gave it: another annotation at the same place stays.
        QList<QRectF> kept;
        // Lines that could not be deleted are collected with their ids and stay recorded, so a
        // later clear tries them again.
        QList<int> kept_ids;
        for (qsizetype i = 0; i < it->rects.size(); ++i) {
            // A rectangle without a matching id reads as -1; it is kept without asking the
            // document.
            const int document_id = it->document_ids.value(i, -1);
            if (document_id >= 0 && doc.bridge()->delete_annotation(page, document_id)) {
                ++removed;
            } else {
                kept.append(it->rects.at(i));
                kept_ids.append(document_id);
            }
        }
        it->rects = kept;
        it->document_ids = kept_ids;
        // erase() already returns the following entry. Advancing in the loop header as well would
        // skip one, so that header is left empty.
        it = kept.isEmpty() ? persisted_.erase(it) : std::next(it);
    }
    // Sent even when nothing was removed, whereas the document counts as modified only after a
    // real deletion.
    emit markup_cleared(page, doc.tab());
    if (removed > 0) doc.mark_modified();
    return ok_result({{QStringLiteral("page"), page}, {QStringLiteral("removed"), removed}});
}

// Stores the colour and answers its name in the form #rrggbb; green, for example, gives #00d050.
HandlerResult MarkupHandler::handle_markup_color(CommandId id) {
    switch (id) {
        case cmd::MARKUP_COLOR_GREEN:
            markup_color_ = QColor(0, 208, 80);
            break;
        case cmd::MARKUP_COLOR_RED:
            markup_color_ = QColor(255, 48, 48);
            break;
        case cmd::MARKUP_COLOR_BLUE:
            markup_color_ = QColor(0, 136, 255);
            break;
        // on_signal passes in only the four colour commands, so what arrives here is yellow.
        default:
            markup_color_ = QColor(255, 215, 0);
            break;
    }
    return ok_result({{QStringLiteral("color"), markup_color_.name()}});
}

// Clamps to 0..255: 300 becomes 255 and -5 becomes 0, and a missing entry gives 100. Unlike in
// apply_multiline_markup, 0 is a value here and does not mean "not given".
HandlerResult MarkupHandler::handle_opacity(const Signal& s) {
    markup_opacity_ = std::clamp(s.payload.value(QStringLiteral("opacity"), 100).toInt(), 0, 255);
    return ok_result({{QStringLiteral("opacity"), markup_opacity_}});
}

}  // namespace pelmar
