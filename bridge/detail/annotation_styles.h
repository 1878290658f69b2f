#pragma once

#include <QList>
#include <QMutex>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

// What the engine's C interface cannot read of an annotation: its line endings (/LE, an array of names) and
// its border style's width (/BS, a dictionary). They are read from the file itself, once per document and
// never on the GUI thread, for the kinds our own painter draws when they come without an appearance (Line,
// PolyLine, Polygon, FreeText). The engine gives no object numbers, so an engine annotation finds its entry by
// what both sides can read: page, subtype, rectangle and /NM when the file gives one.
namespace pelmar::detail {

enum class LineEnding { None, Square, Circle, Diamond, OpenArrow, ClosedArrow, Butt, ROpenArrow, RClosedArrow, Slash };

// The ending a /LE name stands for; None for any other name.
LineEnding line_ending_named(const QString& name);

struct AnnotationStyle {
    std::optional<double> width;  // /BS /W (1 when /BS has no /W); none without /BS
    LineEnding start = LineEnding::None;
    LineEnding end = LineEnding::None;
};

// One file annotation without an appearance that carries /LE or /BS.
struct StyledAnnotation {
    int page = 0;      // index in the file's page order
    int subtype = 0;   // engine subtype
    QRectF rect;       // normalised /Rect
    QString name;      // /NM, empty without one
    AnnotationStyle style;
};

class AnnotationStyles {
public:
    AnnotationStyles() = default;
    explicit AnnotationStyles(QList<StyledAnnotation> entries) : entries_(std::move(entries)) {}

    // The table of the PDF at `path`, from the qpdf program's JSON of the file (the program, not its library:
    // nothing is loaded into the window for files that never need it); empty when the file cannot be read.
    static AnnotationStyles read(const QString& path);

    // The style of the engine's annotation on `page` with `subtype`, `rect` and /NM `name` (empty without
    // one). When `pages_as_read` (the document's pages are still in the file's order) the entry must be on
    // the same page; otherwise it must be the only style any entry of that description has anywhere in the
    // file. Nothing when no entry, or more than one differing entry, fits: a wrong style is worse than none.
    std::optional<AnnotationStyle> find(int page, int subtype, const QRectF& rect, const QString& name,
                                        bool pages_as_read) const;

    const QList<StyledAnnotation>& entries() const { return entries_; }

private:
    QList<StyledAnnotation> entries_;
};

// A document's table, read on first need by one of our background threads. Any thread.
class AnnotationStyleSource {
public:
    // A new document at `path` (empty: none). A read still running for the previous one is forgotten.
    void reset(const QString& path);
    // The table. A background thread reads it (or waits for the read another thread started); the GUI thread
    // starts the read on a background thread and waits for it a few milliseconds at most, getting nothing
    // when it takes longer (a large file), so the window never waits for the file.
    std::shared_ptr<const AnnotationStyles> table();

private:
    struct Load;
    QMutex mutex_;
    std::shared_ptr<Load> load_;
};

}  // namespace pelmar::detail
