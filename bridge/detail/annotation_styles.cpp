#include "bridge/detail/annotation_styles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>

#include "bridge/pdfium/engine_api.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

// Rectangles both sides read from the same four numbers; the engine keeps them as floats.
constexpr double kSameEdge = 0.01;

// How long the GUI thread waits for a table being read.
constexpr int kGuiWaitMs = 20;

int styled_subtype(const std::string& name) {
    if (name == "/Line") return FPDF_ANNOT_LINE;
    if (name == "/PolyLine") return FPDF_ANNOT_POLYLINE;
    if (name == "/Polygon") return FPDF_ANNOT_POLYGON;
    if (name == "/FreeText") return FPDF_ANNOT_FREETEXT;
    return 0;
}

bool same_rect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) < kSameEdge && std::abs(a.right() - b.right()) < kSameEdge &&
           std::abs(a.top() - b.top()) < kSameEdge && std::abs(a.bottom() - b.bottom()) < kSameEdge;
}

bool same_style(const AnnotationStyle& a, const AnnotationStyle& b) {
    return a.width == b.width && a.start == b.start && a.end == b.end;
}

std::optional<QRectF> rect_of(QPDFObjectHandle array) {
    if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.getValueAsNumber(v[i])) return std::nullopt;
    }
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                  QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

QString text_of(QPDFObjectHandle string) {
    return string.isString() ? QString::fromStdString(string.getUTF8Value()) : QString();
}

// The style an annotation dictionary gives, when it gives one our painter needs.
std::optional<AnnotationStyle> style_of(QPDFObjectHandle annot) {
    AnnotationStyle style;
    bool given = false;
    QPDFObjectHandle border = annot.getKey("/BS");
    if (border.isDictionary()) {
        double width = 1;
        QPDFObjectHandle w = border.getKey("/W");
        if (w.isNumber()) w.getValueAsNumber(width);
        style.width = std::max(width, 0.0);
        given = true;
    }
    QPDFObjectHandle endings = annot.getKey("/LE");
    if (endings.isArray() && endings.getArrayNItems() == 2) {
        auto ending = [&](int i) {
            QPDFObjectHandle name = endings.getArrayItem(i);
            return name.isName() ? line_ending_named(QString::fromStdString(name.getName()).mid(1)) : LineEnding::None;
        };
        style.start = ending(0);
        style.end = ending(1);
        given = given || style.start != LineEnding::None || style.end != LineEnding::None;
    }
    if (!given) return std::nullopt;
    return style;
}

}  // namespace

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
    QList<StyledAnnotation> entries;
    if (path.isEmpty() || !QFile::exists(path)) return {};
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (std::size_t index = 0; index < pages.size(); ++index) {
            QPDFObjectHandle annots = QPDFPageObjectHelper(pages[index]).getObjectHandle().getKey("/Annots");
            if (!annots.isArray()) continue;
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (!annot.isDictionary() || annot.hasKey("/AP")) continue;
                QPDFObjectHandle subtype = annot.getKey("/Subtype");
                const int kind = subtype.isName() ? styled_subtype(subtype.getName()) : 0;
                if (kind == 0) continue;
                const std::optional<AnnotationStyle> style = style_of(annot);
                const std::optional<QRectF> rect = rect_of(annot.getKey("/Rect"));
                if (!style || !rect) continue;
                entries.append({int(index), kind, *rect, text_of(annot.getKey("/NM")), *style});
            }
        }
    } catch (const std::exception& e) {
        qCWarning(bridge_log()) << "[PdfiumBridge] annotation styles not read from" << path << e.what();
        return AnnotationStyles(entries);
    }
    return AnnotationStyles(entries);
}

std::optional<AnnotationStyle> AnnotationStyles::find(int page, int subtype, const QRectF& rect,
                                                      const QString& name, bool pages_as_read) const {
    std::optional<AnnotationStyle> found;
    for (const StyledAnnotation& entry : entries_) {
        if (entry.subtype != subtype || entry.name != name || !same_rect(entry.rect, rect)) continue;
        if (pages_as_read && entry.page != page) continue;
        if (found && !same_style(*found, entry.style)) return std::nullopt;
        found = entry.style;
    }
    return found;
}

struct AnnotationStyleSource::Load {
    QString path;
    QMutex mutex;
    QWaitCondition ended;
    bool started = false;
    bool done = false;
    std::shared_ptr<const AnnotationStyles> table;

    void run() {
        auto read = std::make_shared<const AnnotationStyles>(AnnotationStyles::read(path));
        QMutexLocker lock(&mutex);
        table = std::move(read);
        done = true;
        ended.wakeAll();
    }
};

void AnnotationStyleSource::reset(const QString& path) {
    auto load = std::make_shared<Load>();
    load->path = path;
    QMutexLocker lock(&mutex_);
    load_ = std::move(load);
}

std::shared_ptr<const AnnotationStyles> AnnotationStyleSource::table() {
    std::shared_ptr<Load> load;
    {
        QMutexLocker lock(&mutex_);
        load = load_;
    }
    if (!load || load->path.isEmpty()) return nullptr;
    const QCoreApplication* application = QCoreApplication::instance();
    const bool gui_thread = application && QThread::currentThread() == application->thread();
    QMutexLocker lock(&load->mutex);
    if (load->done) return load->table;
    if (!load->started) {
        load->started = true;
        if (gui_thread) {
            work_pool(WorkPool::LongTasks)->start([load] { load->run(); });
        } else {
            lock.unlock();
            load->run();
            lock.relock();
            return load->table;
        }
    }
    // A small file's table is read in a few milliseconds: the window's own first picture of a page waits that
    // long for it, never longer.
    QDeadlineTimer deadline(gui_thread ? kGuiWaitMs : QDeadlineTimer::Forever);
    while (!load->done && load->ended.wait(&load->mutex, deadline)) {
    }
    return load->done ? load->table : nullptr;
}

}  // namespace pelmar::detail
