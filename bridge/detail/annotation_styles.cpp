#include "bridge/detail/annotation_styles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>


#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/detail/qpdf_objects.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "bridge/pdfium/engine_api.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

// Rectangles both sides read from the same four numbers; the engine keeps them as floats.
constexpr double kSameEdge = 0.01;

// How long qpdf may take to write out a file's objects.
constexpr int kReadTimeoutMs = 30000;

int styled_subtype(const QString& name) {
    if (name == QLatin1String("/Line")) return FPDF_ANNOT_LINE;
    if (name == QLatin1String("/PolyLine")) return FPDF_ANNOT_POLYLINE;
    if (name == QLatin1String("/Polygon")) return FPDF_ANNOT_POLYGON;
    if (name == QLatin1String("/FreeText")) return FPDF_ANNOT_FREETEXT;
    if (name == QLatin1String("/Square")) return FPDF_ANNOT_SQUARE;
    if (name == QLatin1String("/Circle")) return FPDF_ANNOT_CIRCLE;
    if (name == QLatin1String("/Ink")) return FPDF_ANNOT_INK;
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

// The bounds of the points of an /InkList; nothing without a point.
std::optional<QRectF> ink_bounds(const JsonObjects& objects, const QJsonValue& value) {
    QList<QPointF> points;
    for (const QJsonValue& stroke : value.toArray()) {
        const QJsonArray numbers = objects.resolved(stroke).toArray();
        for (int i = 0; i + 1 < numbers.size(); i += 2) {
            const QJsonValue x = objects.resolved(numbers.at(i)), y = objects.resolved(numbers.at(i + 1));
            if (!x.isDouble() || !y.isDouble()) return std::nullopt;
            points.append(QPointF(x.toDouble(), y.toDouble()));
        }
    }
    if (points.isEmpty()) return std::nullopt;
    return points_bounds(points);
}

// A text string as qpdf writes it: "u:" and its text (a binary "b:" one is no name our side can read).
QString text_of(const QJsonValue& value) {
    const QString text = value.toString();
    return text.startsWith(QLatin1String("u:")) ? text.mid(2) : QString();
}

// The lengths of a dash array; empty when it is not one other viewers draw (a negative length, or none
// above zero).
QList<double> dash_array(const JsonObjects& objects, const QJsonValue& value) {
    QList<double> dashes;
    bool some = false;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonValue length = objects.resolved(item);
        if (!length.isDouble() || length.toDouble() < 0) return {};
        some = some || length.toDouble() > 0;
        dashes.append(length.toDouble());
    }
    return some ? dashes : QList<double>();
}

// A colour array: one number grey, three RGB, four CMYK, each 0..1; invalid for anything else (an empty
// array is no colour).
QColor colour_of(const JsonObjects& objects, const QJsonValue& value) {
    QList<float> c;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonValue v = objects.resolved(item);
        if (!v.isDouble()) return {};
        c.append(float(std::clamp(v.toDouble(), 0.0, 1.0)));
    }
    switch (c.size()) {
        case 1: return QColor::fromRgbF(c[0], c[0], c[0]);
        case 3: return QColor::fromRgbF(c[0], c[1], c[2]);
        case 4: return QColor::fromCmykF(c[0], c[1], c[2], c[3]).toRgb();
        default: return {};
    }
}

// The style an annotation dictionary gives, when it gives one our painter needs.
std::optional<AnnotationStyle> style_of(const JsonObjects& objects, const QJsonObject& annot) {
    AnnotationStyle style;
    bool given = false;
    const QJsonValue border = objects.key(annot, "/BS");
    if (border.isObject()) {
        const QJsonObject bs = border.toObject();
        const QJsonValue w = objects.resolved(bs.value(QStringLiteral("/W")));
        style.width = std::max(w.isDouble() ? w.toDouble() : 1.0, 0.0);
        if (objects.resolved(bs.value(QStringLiteral("/S"))).toString() == QLatin1String("/D")) {
            const QJsonValue d = objects.resolved(bs.value(QStringLiteral("/D")));
            style.dashes = d.isArray() ? dash_array(objects, d) : QList<double>{3.0};
        }
        given = true;
    } else {
        // Without a border style, /Border [h v w [dashes]] may dash the stroke.
        const QJsonArray array = objects.key(annot, "/Border").toArray();
        if (array.size() >= 4) {
            const QJsonValue d = objects.resolved(array.at(3));
            if (d.isArray()) style.dashes = dash_array(objects, d);
            given = !style.dashes.isEmpty();
        }
    }
    const QJsonArray endings = objects.key(annot, "/LE").toArray();
    if (endings.size() == 2) {
        auto ending = [&](int i) {
            const QString name = objects.resolved(endings.at(i)).toString();
            return name.startsWith(QLatin1Char('/')) ? line_ending_named(name.mid(1)) : LineEnding::None;
        };
        style.start = ending(0);
        style.end = ending(1);
        given = given || style.start != LineEnding::None || style.end != LineEnding::None;
    }
    if (!given) return std::nullopt;
    style.color = colour_of(objects, objects.key(annot, "/C"));
    style.interior = colour_of(objects, objects.key(annot, "/IC"));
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

AnnotationStyles AnnotationStyles::read(const QString& path) {
    const QString program = qpdf_program();
    if (path.isEmpty() || !QFile::exists(path) || program.isEmpty()) return {};
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::SeparateChannels);
    qpdf.start(program, {QStringLiteral("--json=2"), QStringLiteral("--json-key=pages"), QStringLiteral("--json-key=qpdf"),
                         QStringLiteral("--"), path});
    if (!qpdf.waitForFinished(kReadTimeoutMs) || qpdf.exitStatus() != QProcess::NormalExit ||
        (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
        qpdf.kill();
        qpdf.waitForFinished();
        qCWarning(bridge_log()) << "[PdfiumBridge] annotation styles not read from" << path;
        return {};
    }
    const QJsonObject file = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object();
    const QJsonArray sections = file.value(QStringLiteral("qpdf")).toArray();
    const JsonObjects objects(sections.size() > 1 ? sections.at(1).toObject() : QJsonObject());
    QList<StyledAnnotation> entries;
    const QJsonArray pages = file.value(QStringLiteral("pages")).toArray();
    for (int index = 0; index < pages.size(); ++index) {
        const QJsonObject page =
            objects.resolved(pages.at(index).toObject().value(QStringLiteral("object"))).toObject();
        for (const QJsonValue& entry : objects.key(page, "/Annots").toArray()) {
            const QJsonObject annot = objects.resolved(entry).toObject();
            if (annot.contains(QStringLiteral("/AP"))) continue;
            const int kind = styled_subtype(objects.key(annot, "/Subtype").toString());
            if (kind == 0) continue;
            const std::optional<AnnotationStyle> style = style_of(objects, annot);
            // An ink is found by the bounds of its strokes: the engine grows its /Rect when it makes up an
            // appearance for it, and leaves the strokes as they are.
            const std::optional<QRectF> rect = kind == FPDF_ANNOT_INK ? ink_bounds(objects, objects.key(annot, "/InkList"))
                                                                      : objects.rect(objects.key(annot, "/Rect"));
            if (!style || !rect) continue;
            if (engine_draws_unless_dashed(kind) && style->dashes.isEmpty()) continue;
            entries.append({index, kind, *rect, text_of(objects.key(annot, "/NM")), *style});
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
    QString path;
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

    bool reads() const { return !path.isEmpty() || !imported.isEmpty(); }

    void run() {
        QList<StyledAnnotation> entries = carried;
        if (!path.isEmpty()) entries += AnnotationStyles::read(path).entries();
        for (const QString& file : std::as_const(imported)) {
            const AnnotationStyles other = AnnotationStyles::read(file);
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
    reset(QString());
}

void AnnotationStyleSource::reset(const QString& path) {
    auto load = std::make_shared<Load>();
    load->path = path;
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
            next->path = load_->path;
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
