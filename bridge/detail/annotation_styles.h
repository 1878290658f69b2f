#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "bridge/detail/file_objects.h"

// What the engine's C interface cannot read of an annotation: its line endings (/LE, an array of names), its
// border style (/BS, a dictionary: width and dashes) and the dash array that may end its /Border. They are
// read from the file's own objects in the process (file_objects.h), once per document and never on the GUI
// thread, for the kinds our own painter draws when they come without an appearance (Line, PolyLine, Polygon,
// FreeText, and Square, Circle and Ink when their stroke is dashed: the engine dashes those unlike other
// viewers). The engine gives no object numbers, so an engine annotation finds its entry by what both sides can
// read: page, subtype, rectangle and /NM when the file gives one.
namespace pelmar::detail {

enum class LineEnding { None, Square, Circle, Diamond, OpenArrow, ClosedArrow, Butt, ROpenArrow, RClosedArrow, Slash };

// Whether the engine draws an annotation of `subtype` without appearance itself unless its stroke is dashed
// (Square, Circle, Ink): dashed, our own painter draws it, as other viewers do.
bool engine_draws_unless_dashed(int subtype);

// The smallest rectangle holding `points` (null for none). An ink is found among the styles by the bounds of
// its strokes: the engine grows its /Rect when it makes up an appearance for it.
QRectF points_bounds(const QList<QPointF>& points);

// The ending a /LE name stands for; None for any other name.
LineEnding line_ending_named(const QString& name);

struct AnnotationStyle {
    std::optional<double> width;  // /BS /W (1 when /BS has no /W); none without /BS
    LineEnding start = LineEnding::None;
    LineEnding end = LineEnding::None;
    // Dash and gap lengths in points: a dashed /BS's /D ([3] without one), or the dash array /Border ends
    // with; empty for a solid stroke.
    QList<double> dashes;
    // /C and /IC, invalid when absent: the engine answers no colour for an annotation that has an appearance,
    // and it gives a square, circle or ink one of its own making when it draws it.
    QColor color;
    QColor interior;
};

// One file annotation without an appearance that carries /LE, /BS or a dashed /Border (a Square, Circle or Ink
// only when dashed).
struct StyledAnnotation {
    int page = 0;      // index in the file's page order; kNoFilePage for a page imported from another file
    int subtype = 0;   // engine subtype
    QRectF rect;       // normalised /Rect; an ink's: the bounds of its strokes
    QString name;      // /NM, empty without one
    AnnotationStyle style;
};

// The page of an entry read from another file whose pages were imported: it stands on no page of the
// document's own order, and is found only once the pages are no longer as read.
inline constexpr int kNoFilePage = -1;

// The rectangle an annotation is found by among the styles: its /Rect, an ink's the bounds of its strokes.
QRectF style_key_rect(int subtype, const QRectF& rect, const QList<QList<QPointF>>& strokes);

// An annotation of the document that our own editing moved (its /Rect, or an ink's strokes): the style it
// found under its old rectangle is its style under the new one.
struct StyleMove {
    int page = 0;
    int subtype = 0;
    QRectF from;
    QRectF to;
    QString name;  // /NM, empty without one
    bool pages_as_read = true;
};

class AnnotationStyles {
public:
    AnnotationStyles() = default;
    explicit AnnotationStyles(QList<StyledAnnotation> entries);

    // The table of `file`, read object by object: its pages and their annotations; empty when the file cannot
    // be read. Never on the GUI thread, never with the engine lock held.
    static AnnotationStyles read(FileObjects& file);

    // The style of the engine's annotation on `page` with `subtype`, `rect` and /NM `name` (empty without
    // one). When `pages_as_read` (the document's pages are still in the file's order) the entry must be on
    // the same page; otherwise it must be the only style any entry of that description has anywhere in the
    // file. Nothing when no entry, or more than one differing entry, fits: a wrong style is worse than none.
    std::optional<AnnotationStyle> find(int page, int subtype, const QRectF& rect, const QString& name,
                                        bool pages_as_read) const;

    const QList<StyledAnnotation>& entries() const { return entries_; }

    // `entries` and, for each move in turn, the style the moved annotation found before it moved under its
    // new rectangle (nothing for a move whose annotation found none).
    static QList<StyledAnnotation> with_moves(QList<StyledAnnotation> entries, const QList<StyleMove>& moves);

private:
    QList<StyledAnnotation> entries_;
    // The entries of each page, by index into entries_: a render looks up only its own page's (a large
    // file's table holds thousands).
    QHash<int, QList<int>> by_page_;
};

// A document's table, read on first need by one of our background threads. Any thread.
class AnnotationStyleSource {
public:
    // How long table() waits for a read still running.
    static constexpr int kBriefWaitMs = 20;
    static constexpr int kWaitForRead = -1;

    // Called on the reading thread when a document's table arrives after pages were drawn without it, with
    // those pages: their images lack what the table gives. Set once, before the first reset.
    using LateArrival = std::function<void(const QList<int>& pages)>;
    void set_late_arrival(LateArrival arrived) { arrived_ = std::move(arrived); }

    AnnotationStyleSource() = default;
    // Forgets the read still running (its arrival is no longer told).
    ~AnnotationStyleSource();
    AnnotationStyleSource(const AnnotationStyleSource&) = delete;
    AnnotationStyleSource& operator=(const AnnotationStyleSource&) = delete;

    // A new document, read from `file` (null: none). A read still running for the previous one is forgotten,
    // and its arrival is not told; this returns once no late-arrival call for it runs.
    void reset(std::shared_ptr<FileObjects> file);
    // The table. The read starts on a background thread on first need; this waits for it at most `wait_ms`
    // (kWaitForRead: until it ends; on the GUI thread never longer than kBriefWaitMs) and answers nothing
    // when it takes longer (a large file), noting `page` as drawn without it, for the late-arrival call.
    std::shared_ptr<const AnnotationStyles> table(int wait_ms, int page);
    // The table when its read has ended; nothing otherwise. Never starts a read, never waits.
    std::shared_ptr<const AnnotationStyles> ready();

    // The pages of the file at `path` joined the document: their annotations' styles are read from that file
    // (on first need, as the document's own) and join the table, standing on no page of the file's order.
    void imported(const QString& path);
    // Our own editing moved an annotation: it keeps the style it had (applied to the table once it is read).
    void moved(const StyleMove& move);

private:
    struct Load;
    struct Relay;
    QMutex mutex_;
    std::shared_ptr<Load> load_;
    LateArrival arrived_;
};

}  // namespace pelmar::detail
