/*
 * Turns pen, highlighter, eraser and shape commands into annotations that the bridge writes to the
 * open document, and keeps a stroke history for each tab. dispatch picks the method by command id;
 * a drag arrives as begin, extend and end signals, and its state waits in the stroke, shape or
 * eraser members between them. Strokes and shapes reach the document at end, while the eraser
 * removes ink as it moves. A stroke has two ids: a runtime id for signals and the undo lists, and
 * document_id for deleting its annotation. Strokes present in the document sit in strokes and
 * undone ones in undone, so each change must move the record and its id in undo or redo together.
 */
#include "handlers/draw_handler.h"

#include <algorithm>
#include <cmath>

#include "bridge/ipdf_bridge.h"
#include "bridge/records.h"
#include "handlers/handler_support.h"
#include "handlers/page_command_ids.h"
#include "handlers/page_remap.h"
#include "handlers/payload_keys.h"
#include "handlers/tool_command_ids.h"
#include "support/layout/id_generator.h"

namespace pelmar {

namespace {

// Stored in tool_ and sent back in the result's "tool" field. The eraser reports 3 and the shapes
// use 4 to 7 as plain literals further down, so a new number must differ from those too.
constexpr int kToolPen = 1;
constexpr int kToolHighlighter = 2;
// Squared so that extend_stroke can compare without a square root: a step of (1, 1) gives 2 and is
// dropped, a step of (2, 0) gives 4 and is kept.
constexpr double kMinPointSpacingSquared = 4.0;  // points closer than 2 pt to the last kept one are dropped
constexpr double kMinShapeSize = 2.0;
// Used by begin_shape when the colour is unset or black.
const QColor kFirstShapeColor(231, 76, 60);
// A highlighter stroke is a wide translucent ink line, so the text under it stays readable.
constexpr double kHighlighterWidth = 12.0;
// An upper limit, not a fixed value: begin_stroke takes the smaller of this and the current
// opacity, so a fainter setting is kept.
constexpr int kHighlighterAlpha = 102;
const QColor kHighlighterColor(255, 235, 59);
// Half the line width is added before comparing, so a stroke 12 pt wide is hit when the eraser's
// path comes within 6 + 12 / 2 = 12 pt of its centre line.
constexpr double kEraserRadius = 6.0;
const QString kAuthor = QStringLiteral("Pelmar");

// Strokes and shapes draw from the same sequence, so a signal's id names one or the other. It is
// not the id the document gives the annotation.
int next_runtime_id() {
    return IdGenerator::instance().next(u"runtime");
}

double squared_distance(const QPointF& a, const QPointF& b) {
    const QPointF d = a - b;
    return d.x() * d.x() + d.y() * d.y();
}

// The stroke's bounding box grown by half the line width plus one point on each side.
QRectF stroke_rect(const QList<QPointF>& points, double width) {
    // Needs at least one point, since first() on an empty list is invalid; end_stroke has already
    // turned away strokes with fewer than two.
    double left = points.first().x(), right = left, bottom = points.first().y(), top = bottom;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    // For a width of 2 this is 2 / 2 + 1 = 2, so points (10, 10) and (20, 30) give a box from (8,
    // 8) to (22, 32).
    const double grow = width / 2.0 + 1.0;
    return QRectF(QPointF(left, bottom), QPointF(right, top)).adjusted(-grow, -grow, grow, grow);
}

// Distance from `p` to the segment a-b.
double distance_to_segment(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF ab = b - a;
    const double length2 = ab.x() * ab.x() + ab.y() * ab.y();
    // t is how far along a-b the nearest point lies, held between 0 and 1 so that it stays on the
    // segment. For a = (0, 0), b = (10, 0) and p = (13, 4), t is 1.3, cut to 1, and the distance
    // to b is 5. A segment of no length would divide by zero, so t is 0 and the distance is the
    // one to a.
    const double t =
        length2 > 0 ? std::clamp(((p - a).x() * ab.x() + (p - a).y() * ab.y()) / length2, 0.0, 1.0) : 0.0;
    return std::sqrt(squared_distance(p, a + t * ab));
}

// The sign tells on which side of the line a-b the point c lies, and 0 means that it lies on the
// line. With a = (0, 0), b = (1, 0) and c = (0, 1) the result is 1; with c = (0, -1) it is -1.
double cross(const QPointF& a, const QPointF& b, const QPointF& c) {
    return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
}

// Distance between the segments p-q and a-b; 0 when they cross.
double segment_distance(const QPointF& p, const QPointF& q, const QPointF& a, const QPointF& b) {
    const double d1 = cross(a, b, p), d2 = cross(a, b, q), d3 = cross(p, q, a), d4 = cross(p, q, b);
    // The segments cross when each has its ends on opposite sides of the other. A zero means an
    // end on the other's line, or a path of no length, as when the eraser is first put down; those
    // cases go to the end-point distances below.
    if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0) return 0;
    // Segments that do not cross are nearest to each other at an end of one of them, so four
    // point-to-segment distances are enough.
    return std::min({distance_to_segment(p, a, b), distance_to_segment(q, a, b), distance_to_segment(a, p, q),
                     distance_to_segment(b, p, q)});
}

// True when the eraser's path from `from` to `to` passes within `reach` of the stroke's line.
bool path_touches(const QList<QPointF>& stroke, const QPointF& from, const QPointF& to, double reach) {
    // A single point has no segment for the loop to test, so it is measured against the eraser's
    // path directly. An empty stroke skips the loop and is never touched.
    if (stroke.size() == 1) return distance_to_segment(stroke.first(), from, to) <= reach;
    for (qsizetype i = 1; i < stroke.size(); ++i)
        if (segment_distance(from, to, stroke.at(i - 1), stroke.at(i)) <= reach) return true;
    return false;
}

// The separate strokes of an ink annotation as the document holds it.
QList<QList<QPointF>> ink_strokes(const Annotation& a) {
    return split_strokes(a.points, a.stroke_lengths);
}

// True when the eraser's path crosses one of the ink annotation's strokes.
bool path_touches_ink(const Annotation& a, const QPointF& from, const QPointF& to, double reach) {
    // Strokes are tested one by one, because joining them into one line would make the eraser hit
    // the gaps between them.
    for (const QList<QPointF>& stroke : ink_strokes(a))
        if (!stroke.isEmpty() && path_touches(stroke, from, to, reach + a.width / 2)) return true;
    return false;
}

// The circle the viewer draws for a drag box: centred in it, as wide as its shorter side.
QRectF inscribed_square(const QRectF& box) {
    // A box 100 wide and 40 high with its corner at (0, 0) has d = 40 and centre (50, 20), which
    // gives a 40 by 40 square at (30, 0).
    const double d = std::min(box.width(), box.height());
    return QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
}

// Annotation and display type of a shape command.
struct ShapeKind {
    QString annotation_type;
    QString display_type;
    bool is_line = false;
};

// Circle and ellipse share the annotation type "Circle"; only the display type, which end_shape
// also writes as the subject, tells them apart. is_line makes end_shape measure length instead of
// box sides and store the two end points.
ShapeKind shape_kind(CommandId command) {
    switch (command) {
        case cmd::SHAPE_RECTANGLE:
            return {QStringLiteral("Square"), QStringLiteral("Rect")};
        case cmd::SHAPE_CIRCLE:
            return {QStringLiteral("Circle"), QStringLiteral("Circle")};
        case cmd::SHAPE_ELLIPSE:
            return {QStringLiteral("Circle"), QStringLiteral("Ellipse")};
        case cmd::SHAPE_LINE:
            return {QStringLiteral("Line"), QStringLiteral("Line"), true};
        case cmd::SHAPE_ARROW:
            return {QStringLiteral("Arrow"), QStringLiteral("Arrow"), true};
        default:
            return {QStringLiteral("Stamp"), QStringLiteral("Stamp")};
    }
}

// The tool number a shape begin leaves behind (a stamp leaves the tool as it was).
int shape_tool(CommandId command, int current) {
    switch (command) {
        case cmd::SHAPE_RECTANGLE:
            return 5;
        case cmd::SHAPE_CIRCLE:
        case cmd::SHAPE_ELLIPSE:
            return 6;
        case cmd::SHAPE_LINE:
            return 4;
        case cmd::SHAPE_ARROW:
            return 7;
        default:
            return current;
    }
}

HandlerResult unknown_action() {
    return error_result(QStringLiteral("unknown action"));
}

}  // namespace

DrawHandler::DrawHandler(IPdfBridge* bridge, ui_state::UIStateManager* state, QObject* parent)
    : ToolHandlerBase(bridge, state, parent) {}

QString DrawHandler::name() const {
    return QStringLiteral("DrawHandler");
}

HandlerResult DrawHandler::dispatch(const Signal& s) {
    switch (s.id) {
        // The drawing tool's undo and the general edit undo work on the same tab history, as do
        // the two redo commands.
        case cmd::DRAW_UNDO:
        case cmd::EDIT_UNDO:
            return handle_undo(s);
        case cmd::DRAW_REDO:
        case cmd::EDIT_REDO:
            return handle_redo(s);
        case cmd::DRAW_PEN:
            return handle_stroke_command(s, kToolPen);
        case cmd::DRAW_HIGHLIGHTER:
            return handle_stroke_command(s, kToolHighlighter);
        case cmd::DRAW_ERASER:
            return handle_eraser_command(s);
        case cmd::DRAW_CLEAR_ALL:
            return handle_clear(s);
        case cmd::SHAPE_RECTANGLE:
        case cmd::SHAPE_CIRCLE:
        case cmd::SHAPE_ELLIPSE:
        case cmd::SHAPE_LINE:
        case cmd::SHAPE_ARROW:
        case cmd::SHAPE_STAMP:
            return handle_shape_command(s);
        default:
            // Stroke width, colour and opacity commands are routed here but no setting is taken from them.
            return error_result(QString());
    }
}

HandlerResult DrawHandler::handle_stroke_command(const Signal& s, int tool) {
    const QString action = text(s, QStringLiteral("action"));
    const int page = s.payload.value(payload_keys::kPage).toInt();
    const QPointF point = s.payload.value(QStringLiteral("point")).toPointF();
    // A signal without an action key only picks the tool. A key that is present but empty is not a
    // pick and ends as an unknown action.
    if (action.isEmpty() && !s.payload.contains(QStringLiteral("action"))) {
        tool_ = tool;  // the menu entry picks the tool; the viewer's gestures draw with it
        return ok_result({{QStringLiteral("tool"), tool}});
    }
    if (action == QLatin1String("begin")) {
        tool_ = tool;
        begin_stroke(page, point);
    } else if (action == QLatin1String("extend")) {
        extend_stroke(point);
    } else if (action == QLatin1String("end")) {
        if (!end_stroke()) return error_result(QStringLiteral("The stroke could not be written"));
    } else {
        return unknown_action();
    }
    return ok_result();
}

HandlerResult DrawHandler::handle_eraser_command(const Signal& s) {
    const QString action = text(s, QStringLiteral("action"));
    const int page = s.payload.value(payload_keys::kPage).toInt();
    const QPointF point = s.payload.value(QStringLiteral("point")).toPointF();
    if (action.isEmpty() && !s.payload.contains(QStringLiteral("action"))) {
        // The number is reported to the caller, but tool_ keeps the last pen, highlighter or shape
        // number.
        return ok_result({{QStringLiteral("tool"), 3}});
    }
    // Begin goes on to the erase call below with a path from the point to itself, so a single tap
    // already removes the ink under it.
    if (action == QLatin1String("begin")) {
        eraser_page_ = page;
        eraser_last_ = point;
        eraser_active_ = true;
    } else if (action == QLatin1String("extend")) {
        // Points on another page are ignored, and eraser_last_ is left alone, because a path
        // between two pages' coordinates would mean nothing.
        if (!eraser_active_ || page != eraser_page_) return ok_result();
    } else if (action == QLatin1String("end")) {
        // erase_finished is sent once for each begun gesture; a stray end sends nothing. The point
        // of the end signal itself erases nothing.
        const bool was_active = eraser_active_;
        eraser_active_ = false;
        if (was_active) emit erase_finished();
        return ok_result();
    } else {
        return unknown_action();
    }
    // The whole path since the last point is tested, not just the new point, so a fast movement
    // does not jump over thin lines.
    const int erased = erase_strokes_along(page, eraser_last_, point, kEraserRadius);
    eraser_last_ = point;
    return ok_result({{payload_keys::kCount, erased}});
}

HandlerResult DrawHandler::handle_shape_command(const Signal& s) {
    const QString action = text(s, QStringLiteral("action"));
    const int page = s.payload.value(payload_keys::kPage).toInt();
    const QPointF point = s.payload.value(QStringLiteral("point")).toPointF();
    if (action == QLatin1String("begin")) {
        tool_ = shape_tool(s.id, tool_);
        begin_shape(page, point, s.id);
    } else if (action == QLatin1String("extend")) {
        // A non-negative shape_id_ marks a shape in progress; reset_shape sets it back to -1, so
        // an extend without a begin is ignored.
        if (shape_id_ >= 0) {
            shape_end_ = point;
            emit shape_extended(shape_id_, point);
        }
    } else if (action == QLatin1String("end")) {
        if (!end_shape()) return error_result(QStringLiteral("The shape could not be written"));
    } else {
        return unknown_action();
    }
    return ok_result();
}

void DrawHandler::begin_stroke(int page, const QPointF& pdf_pt) {
    if (!has_document()) {
        return;
    }
    stroke_active_ = true;
    stroke_id_ = next_runtime_id();
    stroke_page_ = page;
    // The tab is fixed here and used again by end_stroke, so the stroke lands in the history of
    // the tab it was begun in.
    stroke_tab_ = command_tab();
    stroke_points_ = {pdf_pt};
    const bool highlighter = tool_ == kToolHighlighter;
    // Colour, opacity and width are copied for this stroke, so a settings change during the drag
    // does not alter it. The highlighter replaces black only in the copy; color_ stays as it was.
    stroke_color_ = color_.isValid() ? color_ : QColor(Qt::black);
    if (highlighter && stroke_color_ == QColor(Qt::black)) stroke_color_ = kHighlighterColor;
    stroke_alpha_ = highlighter ? std::min(opacity_, kHighlighterAlpha) : opacity_;
    stroke_width_ = highlighter ? std::max(width_, kHighlighterWidth) : width_;
    emit stroke_begun(stroke_id_, page, stroke_color_.name(), stroke_alpha_, stroke_width_);
}

void DrawHandler::extend_stroke(const QPointF& pdf_pt) {
    // The distance is taken from the last kept point, so slow movement still adds up until it
    // passes the limit. The activity test must come first, as stroke_points_ is empty between
    // strokes and last() would be invalid.
    if (!stroke_active_ || squared_distance(pdf_pt, stroke_points_.last()) < kMinPointSpacingSquared) {
        return;
    }
    stroke_points_.append(pdf_pt);
    emit stroke_extended(stroke_id_, pdf_pt);
}

bool DrawHandler::end_stroke() {
    if (!stroke_active_) {
        return true;
    }
    // A mere click leaves one point. It is cancelled without an error, so the caller sees a
    // successful end.
    if (stroke_points_.size() < 2) {
        cancel_stroke();
        return true;
    }
    StrokeRecord record;
    record.id = stroke_id_;
    record.page = stroke_page_;
    record.points = stroke_points_;
    record.color = stroke_color_;
    record.alpha = stroke_alpha_;
    record.width = stroke_width_;
    record.rect = stroke_rect(stroke_points_, stroke_width_);
    record.type = QStringLiteral("Ink");
    record.subject = tool_ == kToolHighlighter ? QStringLiteral("Highlighter") : QStringLiteral("Pen");
    // A stroke the document did not take is not shown, not in the history and changes nothing.
    const std::optional<int> written = persist_stroke_to_pdf(record);
    if (!written) {
        emit draw_error(QStringLiteral("The stroke could not be written into the document"));
        cancel_stroke();
        return false;
    }
    record.document_id = *written;
    // The history changes only after the document has accepted the stroke, so every record
    // appended here has the document_id that undo and the eraser need to delete it.
    TabStrokes& history = tabs_[stroke_tab_];
    history.strokes.append(record);
    push_to_undo(history, record.id);
    emit stroke_committed(record.id, record.page, record.document_id);
    mark_modified();
    reset_stroke();
    return true;
}

void DrawHandler::cancel_stroke() {
    if (!stroke_active_) {
        return;
    }
    emit stroke_cancelled(stroke_id_);
    reset_stroke();
}

// The colour and width set here also serve the pen and highlighter, as begin_stroke reads the same
// members. An invalid colour keeps the present one.
void DrawHandler::set_shape_color(const QColor& color) {
    if (color.isValid()) {
        color_ = color;
    }
}

void DrawHandler::set_shape_width(double width) {
    width_ = std::max(width, 0.5);
}

void DrawHandler::reset_stroke() {
    stroke_active_ = false;
    stroke_id_ = -1;
    stroke_page_ = -1;
    stroke_points_.clear();
}

void DrawHandler::push_to_undo(TabStrokes& history, int id) {
    // The newest id stands first, so undo takes from the front and the limit cuts from the back.
    history.undo.prepend(id);
    // A new stroke ends the chance to redo. The undone records go with their ids, since only an id
    // in redo leads to them.
    history.redo.clear();
    history.undone.clear();
    if (history.undo.size() > kUndoLimit) {
        history.undo.removeLast();  // the stroke stays in the document and the list; only its undo goes
    }
}

std::optional<int> DrawHandler::persist_stroke_to_pdf(const StrokeRecord& record) {
    if (!has_document() || record.points.size() < 2) {
        return std::nullopt;
    }
    // a.id carries the runtime id, but the id that counts for later deletion is the one the bridge
    // returns, which callers store as document_id.
    Annotation a;
    a.id = record.id;
    a.page = record.page;
    a.rect = record.rect;
    a.color = record.color.isValid() ? record.color : QColor(Qt::black);
    a.alpha = record.alpha;
    a.type = record.type;
    a.subject = record.subject;
    a.author = kAuthor;
    a.points = record.points;
    a.width = record.width;
    return bridge()->add_annotation(record.page, a);
}

bool DrawHandler::remove_stroke_from_pdf(const StrokeRecord& record) {
    // By the id it was written under: another ink at the same place (the file's own, or a stroke drawn over
    // it) stays.
    return has_document() && record.document_id >= 0 &&
           bridge()->delete_annotation(record.page, record.document_id);
}

HandlerResult DrawHandler::handle_undo(const Signal&) {
    TabStrokes& history = tabs_[command_tab()];
    if (history.undo.isEmpty()) {
        return ok_result({{QStringLiteral("empty"), true}});
    }
    const int id = history.undo.takeFirst();
    history.redo.prepend(id);
    const auto it = std::find_if(history.strokes.begin(), history.strokes.end(),
                                 [id](const StrokeRecord& r) { return r.id == id; });
    if (it != history.strokes.end()) {
        remove_stroke_from_pdf(*it);
        // The record is copied before the erase below makes the iterator invalid; redo needs its
        // points and style to write the stroke again.
        history.undone.insert(id, *it);
        history.strokes.erase(it);
    }
    emit stroke_undone(id);
    mark_modified();
    return ok_result({{payload_keys::kId, id}});
}

// Only the bookkeeping goes; the strokes already written stay in the document.
void DrawHandler::forget_tab(int tab) {
    tabs_.remove(tab);
}

void DrawHandler::remap_pages(int tab, const PageRemap& remap) {
    // Uses find rather than the index operator, which would create an empty history for a tab that
    // has none.
    const auto found = tabs_.find(tab);
    if (found == tabs_.end()) return;
    TabStrokes& history = *found;
    auto forget = [&history](int id) {
        history.undo.removeAll(id);
        history.redo.removeAll(id);
    };
    // Records follow their page to its new index; a negative index drops the record. Its id must
    // leave the undo and redo lists as well, or a later undo would take an id with no stroke
    // behind it. forget runs before the erase because it reads the id through the iterator.
    for (auto it = history.strokes.begin(); it != history.strokes.end();) {
        it->page = remap.map(it->page);
        if (it->page >= 0) {
            ++it;
            continue;
        }
        forget(it->id);
        it = history.strokes.erase(it);
    }
    // Undone strokes are moved too, otherwise a redo would write them on the page that now has the
    // old index.
    for (auto it = history.undone.begin(); it != history.undone.end();) {
        it->page = remap.map(it->page);
        if (it->page >= 0) {
            ++it;
            continue;
        }
        forget(it->id);
        it = history.undone.erase(it);
    }
}

HandlerResult DrawHandler::handle_redo(const Signal&) {
    TabStrokes& history = tabs_[command_tab()];
    if (history.redo.isEmpty()) {
        return ok_result({{QStringLiteral("empty"), true}});
    }
    const int id = history.redo.takeFirst();
    // No limit check is needed: ids enter redo only from undo, and a new stroke empties redo, so
    // the two lists together stay within kUndoLimit.
    history.undo.prepend(id);
    // The stroke goes back into the document and the history, so it can be undone or erased again.
    int document_id = -1;
    if (const auto it = history.undone.find(id); it != history.undone.end()) {
        const std::optional<int> written = persist_stroke_to_pdf(*it);
        if (!written) {
            // Puts the id back at the front of redo, with its record still in undone, so the same
            // redo can be tried again.
            history.redo.prepend(history.undo.takeFirst());
            emit draw_error(QStringLiteral("The stroke could not be written into the document"));
            return error_result(QStringLiteral("The stroke could not be written"));
        }
        // Written anew, the stroke is another annotation of the document, under another id.
        it->document_id = document_id = *written;
        history.strokes.append(*it);
        history.undone.erase(it);
    }
    emit stroke_redone(id, document_id);
    mark_modified();
    return ok_result({{payload_keys::kId, id}});
}

int DrawHandler::erase_strokes_along(int page, const QPointF& from, const QPointF& to, double reach) {
    if (!has_document()) {
        return 0;
    }
    // The tab's own strokes go first, so that their history is kept in step. What was removed here
    // is gone from the document when the second pass looks for other ink.
    TabStrokes& history = tabs_[command_tab()];
    int erased = 0;
    for (auto it = history.strokes.begin(); it != history.strokes.end();) {
        // A stroke is crossed when the eraser comes within its half width plus the eraser's reach.
        if (it->page != page || !path_touches(it->points, from, to, reach + it->width / 2)) {
            ++it;
            continue;
        }
        if (!remove_stroke_from_pdf(*it)) {
            emit draw_error(QStringLiteral("The stroke could not be removed from the document"));
            ++it;
            continue;
        }
        const int id = it->id;
        it = history.strokes.erase(it);
        // An erased stroke leaves both lists and is not kept in undone, so erasing cannot be
        // undone here; the next undo goes to the newest stroke that is left.
        history.undo.removeAll(id);
        history.redo.removeAll(id);
        emit stroke_erased(id);
        ++erased;
    }
    erased += erase_file_ink_along(page, from, to, reach);
    if (erased > 0) mark_modified();
    return erased;
}

int DrawHandler::erase_file_ink_along(int page, const QPointF& from, const QPointF& to, double reach) {
    // Ink that came with the file (or outlived this run's history) is erased too: one at a time, as each
    // removal renumbers the page's later annotations.
    int erased = 0;
    // The annotation list is fetched anew after each removal, since ids from the earlier list may
    // no longer fit. The loop ends when a full scan removes nothing.
    for (bool again = true; again;) {
        again = false;
        for (const Annotation& a : bridge()->get_annotations(page)) {
            if (a.type != QLatin1String("Ink") || !path_touches_ink(a, from, to, reach)) continue;
            if (!bridge()->delete_annotation(page, a.id)) {
                emit draw_error(QStringLiteral("The ink could not be removed from the document"));
                // Stops at the first refusal but returns the count so far, so the caller still
                // marks the document as modified for the ink already removed.
                return erased;
            }
            // This ink has no runtime id, so it is announced by page and annotation id instead.
            emit ink_erased(page, a.id);
            ++erased;
            again = true;
            break;
        }
    }
    return erased;
}

HandlerResult DrawHandler::handle_clear(const Signal&) {
    const int tab = command_tab();
    TabStrokes& history = tabs_[tab];
    // Only the strokes this handler wrote are removed: text highlights and the file's own annotations stay.
    const int page = tab_current_page();
    // The ids are collected because the history is gone by the time they are announced.
    QList<int> removed;
    for (const StrokeRecord& record : std::as_const(history.strokes)) {
        if (record.page == page) {
            remove_stroke_from_pdf(record);
            removed.append(record.id);
        }
    }
    // Destroys the object that history refers to, so history must not be used below this point.
    // The records of the tab's other pages go as well, while their ink stays in the document and
    // can still be erased as file ink.
    tabs_.remove(tab);
    // Drops a stroke still being drawn in this tab; its later end then finds nothing active and
    // succeeds without writing.
    if (stroke_tab_ == tab) {
        reset_stroke();
    }
    // Each removed stroke is announced, so a viewer drops exactly those and keeps the page's other
    // annotations.
    for (int id : std::as_const(removed)) {
        emit stroke_cancelled(id);
    }
    emit stack_cleared();
    mark_modified();
    return ok_result();
}

void DrawHandler::begin_shape(int page, const QPointF& point, CommandId command) {
    shape_command_ = command;
    shape_id_ = next_runtime_id();
    shape_page_ = page;
    shape_start_ = shape_end_ = point;
    // These defaults are stored in the shared settings, not in a copy, so later shapes and strokes
    // use them too.
    if (!color_.isValid() || color_ == QColor(Qt::black)) {
        color_ = kFirstShapeColor;
    }
    if (opacity_ < 1) {
        opacity_ = 255;
    }
    if (width_ <= 0) {
        width_ = 2.0;
    }
    emit shape_started(shape_id_, page, color_.name(), opacity_, width_);
}

bool DrawHandler::end_shape() {
    if (shape_id_ < 0) {
        return true;
    }
    const ShapeKind kind = shape_kind(shape_command_);
    // normalized() gives a positive width and height whichever way the user dragged; shape_start_
    // and shape_end_ keep the direction.
    QRectF rect = QRectF(shape_start_, shape_end_).normalized();
    bool discard = false;
    if (kind.is_line) {
        // A line is judged by its length, because a level or upright one has a flat box. From (10,
        // 10) to (60, 10) the length is 50 and the box 50 by 0, which the next lines widen to 50
        // by 1.
        discard = std::sqrt(squared_distance(shape_start_, shape_end_)) < kMinShapeSize;
        rect.setWidth(std::max(rect.width(), 1.0));
        rect.setHeight(std::max(rect.height(), 1.0));
    } else {
        // Both sides must reach the minimum, so a long but nearly flat rectangle is discarded as
        // well. A discarded shape counts as a successful end.
        discard = rect.width() < kMinShapeSize || rect.height() < kMinShapeSize;
    }
    if (discard) {
        reset_shape();
        return true;
    }
    // A circle is the one the viewer draws in the drag box; an ellipse fills the box.
    if (shape_command_ == cmd::SHAPE_CIRCLE) rect = inscribed_square(rect);
    Annotation a;
    a.id = shape_id_;
    a.page = shape_page_;
    a.rect = rect;
    a.color = color_;
    a.alpha = opacity_;
    a.type = kind.annotation_type;
    a.author = kAuthor;
    a.subject = kind.display_type;
    a.width = width_;
    if (kind.is_line) {
        // The points run from where the drag began to where it ended, which the box alone cannot
        // tell.
        a.points = {shape_start_, shape_end_};
    }
    // What the document did not take is not shown and changes nothing.
    const std::optional<int> written =
        has_document() ? bridge()->add_annotation(shape_page_, a) : std::optional<int>();
    if (!written) {
        emit draw_error(QStringLiteral("The shape could not be written into the document"));
        reset_shape();
        return false;
    }
    const int id = shape_id_, page = shape_page_;
    emit shape_committed(id, page, kind.display_type, rect, color_.name(), opacity_, *written);
    // The shape is announced as a committed stroke too, but no record enters tabs_, so undo, redo
    // and clear in this class do not reach it.
    emit stroke_committed(id, page, *written);
    mark_modified();
    reset_shape();
    return true;
}

void DrawHandler::reset_shape() {
    shape_command_ = 0;
    shape_id_ = -1;
    shape_page_ = -1;
    shape_start_ = shape_end_ = QPointF();
}

}  // namespace pelmar
