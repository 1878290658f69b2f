#include "bridge/detail/file_looks.h"

#include <QMutexLocker>
#include <QThreadPool>

#include <cmath>
#include <optional>
#include <utility>

#include "bridge/detail/annotation_types.h"
#include "bridge/pdfium/engine_api.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

// An appearance larger than this is no plain drawing of a shape or an icon.
constexpr qsizetype kLargestLook = 256 * 1024;
// Rectangles both sides read from the same four numbers; the engine keeps them as floats.
constexpr double kLookSameEdge = 0.05;

// A /Matrix: identity when absent; nothing when it is there and no matrix.
std::optional<QTransform> look_matrix_of(FileObjects& file, const PdfValue& stream) {
    if (!stream.entry("Matrix")) return QTransform();
    const PdfValue array = file.entry(stream, "Matrix");
    if (!array.is(PdfValue::Kind::Array) || array.items.size() != 6) return std::nullopt;
    double v[6];
    for (int i = 0; i < 6; ++i) {
        const std::optional<double> item = file.number(array.items[size_t(i)]);
        if (!item) return std::nullopt;
        v[i] = *item;
    }
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Whether a stream's /Resources name anything its content could use (a font, a picture, a graphics state).
bool look_needs_resources(FileObjects& file, const PdfValue& stream) {
    const PdfValue resources = file.entry(stream, "Resources");
    if (!resources.is_dictionary()) return false;
    for (size_t i = 0; i < resources.keys.size() && i < resources.items.size(); ++i) {
        if (resources.keys[i] == "ProcSet") continue;
        const PdfValue named = file.resolved(resources.items[i]);
        if (!named.is_dictionary() || !named.keys.empty()) return true;
    }
    return false;
}

// Whether `content` is plain text operators, as the engine takes a content: no binary data (an inline
// picture, say).
bool look_plain_operators(const QByteArray& content) {
    if (content.isEmpty() || content.size() > kLargestLook) return false;
    for (const char c : content) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x7e || (u < 0x20 && u != '\n' && u != '\r' && u != '\t' && u != '\f')) return false;
    }
    return true;
}

QByteArray look_number(double v) {
    if (std::abs(v) < 1e-9) v = 0;
    QByteArray text = QByteArray::number(v, 'f', 6);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.'))) text.chop(1);
    return text;
}

bool same_look_rect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) < kLookSameEdge && std::abs(a.right() - b.right()) < kLookSameEdge &&
           std::abs(a.top() - b.top()) < kLookSameEdge && std::abs(a.bottom() - b.bottom()) < kLookSameEdge;
}

}  // namespace

QByteArray placed_look(const FileLook& look, const QRectF& onto_rect) {
    const QRectF onto = onto_rect.normalized();
    // Viewers carry the box by the matrix and fit what that covers onto the rectangle.
    const QRectF carried = look.matrix.mapRect(look.bbox);
    if (look.bbox.width() <= 0 || look.bbox.height() <= 0 || carried.width() <= 0 || carried.height() <= 0 ||
        onto.width() <= 0 || onto.height() <= 0)
        return {};
    const QTransform fit =
        QTransform::fromTranslate(-carried.left(), -carried.top()) *
        QTransform::fromScale(onto.width() / carried.width(), onto.height() / carried.height()) *
        QTransform::fromTranslate(onto.left(), onto.top());
    const QTransform m = look.matrix * fit;
    const QRectF& b = look.bbox;
    return "q\n" + look_number(m.m11()) + ' ' + look_number(m.m12()) + ' ' + look_number(m.m21()) + ' ' +
           look_number(m.m22()) + ' ' + look_number(m.dx()) + ' ' + look_number(m.dy()) + " cm\n" +
           look_number(b.left()) + ' ' + look_number(b.top()) + ' ' + look_number(b.width()) + ' ' +
           look_number(b.height()) + " re W n\n" + look.content + "\nQ\n";
}

FileLooks::FileLooks(QList<FileLook> looks) : looks_(std::move(looks)) {}

FileLooks FileLooks::read(FileObjects& file) {
    QList<FileLook> looks;
    const QList<ObjectRef> pages = file.pages();
    for (int index = 0; index < pages.size(); ++index) {
        const PdfValue page = file.object(pages[index]);
        const PdfValue annots = file.entry(page, "Annots");
        if (!annots.is(PdfValue::Kind::Array)) continue;
        for (const PdfValue& entry : annots.items) {
            const PdfValue annot = file.resolved(entry);
            const PdfValue subtype_name = file.entry(annot, "Subtype");
            const int subtype = subtype_name.is(PdfValue::Kind::Name)
                                    ? subtype_for_name(QString::fromLatin1(subtype_name.text))
                                    : 0;
            // Form fields draw their states from the form; pop-ups are their parent's.
            if (subtype == 0 || subtype == FPDF_ANNOT_WIDGET || subtype == FPDF_ANNOT_POPUP) continue;
            const PdfValue ap = file.entry(annot, "AP");
            // A stream is always named by reference; a dictionary of states is no single drawing.
            const PdfValue* normal = ap.entry("N");
            if (!normal || !normal->is(PdfValue::Kind::Reference)) continue;
            const ObjectRef stream_ref{normal->object, normal->generation};
            const PdfValue stream = file.object(stream_ref);
            if (!stream.is(PdfValue::Kind::Stream)) continue;
            const std::optional<QRectF> rect = file.rect(file.entry(annot, "Rect"));
            const std::optional<QRectF> bbox = file.rect(file.entry(stream, "BBox"));
            const std::optional<QTransform> matrix = look_matrix_of(file, stream);
            if (!rect || !bbox || !matrix) continue;
            const PdfValue name = file.entry(annot, "NM");
            FileLook look{index, subtype, *rect, name.is(PdfValue::Kind::String) ? name.unicode : QString(),
                          *bbox, *matrix, {}};
            if (look_needs_resources(file, stream)) {
                look.needs_resources = true;
                looks.append(look);
                continue;
            }
            // Data the reading cannot decode keeps its filter: no plain drawing.
            const std::optional<QByteArray> content = file.stream_data(stream_ref);
            if (!content || !look_plain_operators(*content)) continue;
            look.content = *content;
            looks.append(look);
        }
    }
    return FileLooks(std::move(looks));
}

const FileLook* FileLooks::find(int page, int subtype, const QRectF& rect, const QString& name,
                                bool pages_as_read) const {
    const FileLook* found = nullptr;
    for (const FileLook& look : looks_) {
        if ((pages_as_read && look.page != page) || look.subtype != subtype || look.name != name ||
            !same_look_rect(look.rect, rect.normalized()))
            continue;
        // Two that fit and differ: a wrong look is worse than the engine's.
        if (found && (found->content != look.content || found->bbox != look.bbox ||
                      found->matrix != look.matrix || found->needs_resources != look.needs_resources))
            return nullptr;
        found = &look;
    }
    return found;
}

// One document's read. `arrived` is cut (under its mutex) when the document is gone.
struct FileLookSource::Load {
    std::shared_ptr<FileObjects> file;
    QMutex mutex;
    bool started = false;
    bool done = false;
    bool missed = false;  // asked for before the read ended
    std::shared_ptr<const FileLooks> looks;
    QMutex arrival_mutex;
    std::function<void()> arrived;

    void run() {
        auto read = std::make_shared<const FileLooks>(FileLooks::read(*file));
        bool tell = false;
        {
            QMutexLocker lock(&mutex);
            looks = std::move(read);
            done = true;
            tell = missed;
        }
        if (!tell) return;
        QMutexLocker lock(&arrival_mutex);
        if (arrived) arrived();
    }
    void cut() {
        QMutexLocker lock(&arrival_mutex);
        arrived = nullptr;
    }
};

FileLookSource::~FileLookSource() {
    reset(nullptr);
}

void FileLookSource::reset(std::shared_ptr<FileObjects> file) {
    auto load = std::make_shared<Load>();
    load->file = std::move(file);
    load->arrived = arrived_;
    std::shared_ptr<Load> old;
    {
        QMutexLocker lock(&mutex_);
        old = std::exchange(load_, std::move(load));
    }
    if (old) old->cut();
}

std::shared_ptr<const FileLooks> FileLookSource::looks() {
    std::shared_ptr<Load> load;
    {
        QMutexLocker lock(&mutex_);
        load = load_;
    }
    if (!load || !load->file) return nullptr;
    QMutexLocker lock(&load->mutex);
    if (load->done) return load->looks;
    load->missed = true;
    if (!load->started) {
        load->started = true;
        work_pool(WorkPool::LongTasks)->start([load] { load->run(); });
    }
    return nullptr;
}

}  // namespace pelmar::detail
