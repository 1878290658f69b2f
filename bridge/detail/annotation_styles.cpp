#include "bridge/detail/annotation_styles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>


#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "bridge/pdfium/engine_api.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

// Rectangles both sides read from the same four numbers; the engine keeps them as floats.
constexpr double kSameEdge = 0.01;

int styled_subtype(const QByteArray& name) {
    if (name == "Line") return FPDF_ANNOT_LINE;
    if (name == "PolyLine") return FPDF_ANNOT_POLYLINE;
    if (name == "Polygon") return FPDF_ANNOT_POLYGON;
    if (name == "FreeText") return FPDF_ANNOT_FREETEXT;
    if (name == "Square") return FPDF_ANNOT_SQUARE;
    if (name == "Circle") return FPDF_ANNOT_CIRCLE;
    if (name == "Ink") return FPDF_ANNOT_INK;
    return 0;
}

bool same_rect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) < kSameEdge && std::abs(a.right() - b.right()) < kSameEdge &&
           std::abs(a.top() - b.top()) < kSameEdge && std::abs(a.bottom() - b.bottom()) < kSameEdge;
}

bool same_style(const AnnotationStyle& a, const AnnotationStyle& b) {
    return a.width == b.width && a.start == b.start && a.end == b.end && a.dashes == b.dashes &&
           a.color == b.color && a.interior == b.interior;
}

// `value`, resolved, as an array's elements; none when it is no array.
std::vector<PdfValue> items_of(FileObjects& file, const PdfValue& value) {
    PdfValue read = file.resolved(value);
    if (!read.is(PdfValue::Kind::Array)) return {};
    return std::move(read.items);
}

// The bounds of the points of an /InkList; nothing without a point.
std::optional<QRectF> ink_bounds(FileObjects& file, const PdfValue& value) {
    QList<QPointF> points;
    for (const PdfValue& stroke : items_of(file, value)) {
        const std::vector<PdfValue> numbers = items_of(file, stroke);
        for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
            const std::optional<double> x = file.number(numbers[i]), y = file.number(numbers[i + 1]);
            if (!x || !y) return std::nullopt;
            points.append(QPointF(*x, *y));
        }
    }
    if (points.isEmpty()) return std::nullopt;
    return points_bounds(points);
}

// A text string's text; empty when it is none.
QString text_of(const PdfValue& value) {
    return value.is(PdfValue::Kind::String) ? value.unicode : QString();
}

// The lengths of a dash array; empty when it is not one other viewers draw (a negative length, or none
// above zero).
QList<double> dash_array(FileObjects& file, const PdfValue& value) {
    QList<double> dashes;
    bool some = false;
    for (const PdfValue& item : items_of(file, value)) {
        const std::optional<double> length = file.number(item);
        if (!length || *length < 0) return {};
        some = some || *length > 0;
        dashes.append(*length);
    }
    return some ? dashes : QList<double>();
}

// A colour array: one number grey, three RGB, four CMYK, each 0..1; invalid for anything else (an empty
// array is no colour).
QColor colour_of(FileObjects& file, const PdfValue& value) {
    QList<float> c;
    for (const PdfValue& item : items_of(file, value)) {
        const std::optional<double> v = file.number(item);
        if (!v) return {};
        c.append(float(std::clamp(*v, 0.0, 1.0)));
    }
    switch (c.size()) {
        case 1: return QColor::fromRgbF(c[0], c[0], c[0]);
        case 3: return QColor::fromRgbF(c[0], c[1], c[2]);
        case 4: return QColor::fromCmykF(c[0], c[1], c[2], c[3]).toRgb();
        default: return {};
    }
}

// The style an annotation dictionary gives, when it gives one our painter needs.
std::optional<AnnotationStyle> style_of(FileObjects& file, const PdfValue& annot) {
    AnnotationStyle style;
    bool given = false;
    const PdfValue bs = file.entry(annot, "BS");
    if (bs.is_dictionary()) {
        const std::optional<double> w = file.number(file.entry(bs, "W"));
        style.width = std::max(w.value_or(1.0), 0.0);
        const PdfValue kind = file.entry(bs, "S");
        if (kind.is(PdfValue::Kind::Name) && kind.text == "D") {
            const PdfValue d = file.entry(bs, "D");
            style.dashes = d.is(PdfValue::Kind::Array) ? dash_array(file, d) : QList<double>{3.0};
        }
        given = true;
    } else {
        // Without a border style, /Border [h v w [dashes]] may dash the stroke.
        const std::vector<PdfValue> border = items_of(file, file.entry(annot, "Border"));
        if (border.size() >= 4) {
            const PdfValue d = file.resolved(border[3]);
            if (d.is(PdfValue::Kind::Array)) style.dashes = dash_array(file, d);
            given = !style.dashes.isEmpty();
        }
    }
    const std::vector<PdfValue> endings = items_of(file, file.entry(annot, "LE"));
    if (endings.size() == 2) {
        auto ending = [&](size_t i) {
            const PdfValue name = file.resolved(endings[i]);
            return name.is(PdfValue::Kind::Name) ? line_ending_named(QString::fromLatin1(name.text))
                                                 : LineEnding::None;
        };
        style.start = ending(0);
        style.end = ending(1);
        given = given || style.start != LineEnding::None || style.end != LineEnding::None;
    }
    if (!given) return std::nullopt;
    style.color = colour_of(file, file.entry(annot, "C"));
    style.interior = colour_of(file, file.entry(annot, "IC"));
    return style;
}

}  // namespace

bool engine_draws_unless_dashed(int subtype) {
    return subtype == FPDF_ANNOT_SQUARE || subtype == FPDF_ANNOT_CIRCLE || subtype == FPDF_ANNOT_INK;
}

QRectF style_key_rect(int subtype, const QRectF& rect, const QList<QList<QPointF>>& strokes) {
    if (subtype != FPDF_ANNOT_INK) return rect;
    QList<QPointF> points;
    for (const QList<QPointF>& stroke : strokes) points += stroke;
    return points.isEmpty() ? rect : points_bounds(points);
}

QRectF points_bounds(const QList<QPointF>& points) {
    if (points.isEmpty()) return {};
    double left = points[0].x(), right = left, bottom = points[0].y(), top = bottom;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    return QRectF(QPointF(left, bottom), QPointF(right, top));
}

LineEnding line_ending_named(const QString& name) {
    static const QHash<QString, LineEnding> named{
        {QStringLiteral("Square"), LineEnding::Square},
        {QStringLiteral("Circle"), LineEnding::Circle},
        {QStringLiteral("Diamond"), LineEnding::Diamond},
        {QStringLiteral("OpenArrow"), LineEnding::OpenArrow},
        {QStringLiteral("ClosedArrow"), LineEnding::ClosedArrow},
        {QStringLiteral("Butt"), LineEnding::Butt},
        {QStringLiteral("ROpenArrow"), LineEnding::ROpenArrow},
        {QStringLiteral("RClosedArrow"), LineEnding::RClosedArrow},
        {QStringLiteral("Slash"), LineEnding::Slash},
    };
    return named.value(name, LineEnding::None);
}

AnnotationStyles AnnotationStyles::read(FileObjects& file) {
    QList<StyledAnnotation> entries;
    const QList<ObjectRef> pages = file.pages();
    for (int index = 0; index < pages.size(); ++index) {
        const PdfValue page = file.object(pages[index]);
        for (const PdfValue& entry : items_of(file, file.entry(page, "Annots"))) {
            const PdfValue annot = file.resolved(entry);
            if (!annot.is_dictionary() || annot.entry("AP")) continue;
            const PdfValue subtype = file.entry(annot, "Subtype");
            const int kind = subtype.is(PdfValue::Kind::Name) ? styled_subtype(subtype.text) : 0;
            if (kind == 0) continue;
            const std::optional<AnnotationStyle> style = style_of(file, annot);
            // An ink is found by the bounds of its strokes: the engine grows its /Rect when it makes up an
            // appearance for it, and leaves the strokes as they are.
            const std::optional<QRectF> rect = kind == FPDF_ANNOT_INK ? ink_bounds(file, file.entry(annot, "InkList"))
                                                                      : file.rect(file.entry(annot, "Rect"));
            if (!style || !rect) continue;
            if (engine_draws_unless_dashed(kind) && style->dashes.isEmpty()) continue;
            entries.append({index, kind, *rect, text_of(file.entry(annot, "NM")), *style});
        }
    }
    return AnnotationStyles(entries);
}

AnnotationStyles::AnnotationStyles(QList<StyledAnnotation> entries) : entries_(std::move(entries)) {
    for (int i = 0; i < entries_.size(); ++i) by_page_[entries_[i].page].append(i);
}

std::optional<AnnotationStyle> AnnotationStyles::find(int page, int subtype, const QRectF& rect,
                                                      const QString& name, bool pages_as_read) const {
    std::optional<AnnotationStyle> found;
    // Takes a fitting entry's style; false when it differs from one taken before.
    auto agrees = [&](const StyledAnnotation& entry) {
        if (entry.subtype != subtype || entry.name != name || !same_rect(entry.rect, rect)) return true;
        if (found && !same_style(*found, entry.style)) return false;
        found = entry.style;
        return true;
    };
    if (pages_as_read) {
        for (int i : by_page_.value(page))
            if (!agrees(entries_[i])) return std::nullopt;
        return found;
    }
    for (const StyledAnnotation& entry : entries_)
        if (!agrees(entry)) return std::nullopt;
    return found;
}

QList<StyledAnnotation> AnnotationStyles::with_moves(QList<StyledAnnotation> entries,
                                                   const QList<StyleMove>& moves) {
    for (const StyleMove& move : moves) {
        const std::optional<AnnotationStyle> style =
            AnnotationStyles(entries).find(move.page, move.subtype, move.from, move.name, move.pages_as_read);
        if (style) entries.append({move.page, move.subtype, move.to, move.name, *style});
    }
    return entries;
}

// The late-arrival call of one read, cut off (under its mutex) when the document it was for is gone.
struct AnnotationStyleSource::Relay {
    QMutex mutex;
    LateArrival arrived;
    void cut() {
        QMutexLocker lock(&mutex);
        arrived = nullptr;
    }
};

struct AnnotationStyleSource::Load {
    std::shared_ptr<FileObjects> file;
    QStringList imported;             // files whose pages joined the document, read after `path`
    QList<StyledAnnotation> carried;  // entries a table read before this one held
    QMutex mutex;
    QWaitCondition ended;
    bool started = false;
    bool done = false;
    std::shared_ptr<const AnnotationStyles> table;
    QList<int> drawn_without;  // pages drawn while the read ran
    QList<StyleMove> moves;  // made before the read ended
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();

    bool reads() const { return file || !imported.isEmpty(); }

    void run() {
        QList<StyledAnnotation> entries = carried;
        if (file) entries += AnnotationStyles::read(*file).entries();
        for (const QString& path : std::as_const(imported)) {
            FileObjects other_file(path);
            const AnnotationStyles other = AnnotationStyles::read(other_file);
            for (StyledAnnotation entry : other.entries()) {
                entry.page = kNoFilePage;
                entries.append(entry);
            }
        }
        QList<int> pages;
        {
            QMutexLocker lock(&mutex);
            table = std::make_shared<const AnnotationStyles>(AnnotationStyles::with_moves(entries, moves));
            moves.clear();
            done = true;
            pages = std::move(drawn_without);
            ended.wakeAll();
        }
        if (pages.isEmpty()) return;
        QMutexLocker lock(&relay->mutex);
        if (relay->arrived) relay->arrived(pages);
    }
};

AnnotationStyleSource::~AnnotationStyleSource() {
    reset(nullptr);
}

void AnnotationStyleSource::reset(std::shared_ptr<FileObjects> file) {
    auto load = std::make_shared<Load>();
    load->file = std::move(file);
    load->relay->arrived = arrived_;
    std::shared_ptr<Load> old;
    {
        QMutexLocker lock(&mutex_);
        old = std::exchange(load_, std::move(load));
    }
    if (old) old->relay->cut();
}

std::shared_ptr<const AnnotationStyles> AnnotationStyleSource::ready() {
    std::shared_ptr<Load> load;
    {
        QMutexLocker lock(&mutex_);
        load = load_;
    }
    if (!load) return nullptr;
    QMutexLocker lock(&load->mutex);
    return load->done ? load->table : nullptr;
}

std::shared_ptr<const AnnotationStyles> AnnotationStyleSource::table(int wait_ms, int page) {
    std::shared_ptr<Load> load;
    {
        QMutexLocker lock(&mutex_);
        load = load_;
    }
    if (!load) return nullptr;
    const QCoreApplication* application = QCoreApplication::instance();
    // The window's thread never waits for the file longer than a screen image would.
    if (application && QThread::currentThread() == application->thread()) wait_ms = kBriefWaitMs;
    QMutexLocker lock(&load->mutex);
    if (load->done) return load->table;
    if (!load->reads()) return nullptr;
    if (!load->started) {
        load->started = true;
        if (wait_ms == kWaitForRead) {
            // A caller that waits anyway reads on its own thread: a busy pool cannot hold it up.
            lock.unlock();
            load->run();
            lock.relock();
            return load->table;
        }
        work_pool(WorkPool::LongTasks)->start([load] { load->run(); });
    }
    // A small file's table is read in a few milliseconds: a page image for the screen waits that long for
    // it, never longer, and is drawn again when it arrives.
    QDeadlineTimer deadline(wait_ms == kWaitForRead ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                    : QDeadlineTimer(std::max(wait_ms, 0)));
    while (!load->done && load->ended.wait(&load->mutex, deadline)) {
    }
    if (load->done) return load->table;
    if (!load->drawn_without.contains(page)) load->drawn_without.append(page);
    return nullptr;
}

void AnnotationStyleSource::imported(const QString& path) {
    std::shared_ptr<Load> old;
    {
        QMutexLocker lock(&mutex_);
        if (!load_) return;
        QMutexLocker old_lock(&load_->mutex);
        if (!load_->done && !load_->reads()) return;  // no document
        if (!load_->started) {
            // Not read yet: the one read takes this file too.
            load_->imported.append(path);
            return;
        }
        auto next = std::make_shared<Load>();
        next->relay->arrived = arrived_;
        if (load_->done) {
            // Only the new file is read; what was read stays.
            if (load_->table) next->carried = load_->table->entries();
            next->imported = {path};
        } else {
            // A read still running is read again with the new file, and the pages it noted stay noted.
            next->file = load_->file;
            next->imported = load_->imported + QStringList{path};
            next->carried = load_->carried;
            next->moves = load_->moves;
            next->drawn_without = std::exchange(load_->drawn_without, {});
        }
        old_lock.unlock();
        old = std::exchange(load_, std::move(next));
    }
    old->relay->cut();
}

void AnnotationStyleSource::moved(const StyleMove& move) {
    QMutexLocker lock(&mutex_);
    if (!load_) return;
    QMutexLocker load_lock(&load_->mutex);
    if (!load_->done) {
        if (load_->reads()) load_->moves.append(move);
        return;
    }
    if (!load_->table) return;
    QList<StyledAnnotation> entries = AnnotationStyles::with_moves(load_->table->entries(), {move});
    // Renders holding the table before keep it; the next one finds the annotation where it is now.
    if (entries.size() != load_->table->entries().size())
        load_->table = std::make_shared<const AnnotationStyles>(std::move(entries));
}

}  // namespace pelmar::detail
