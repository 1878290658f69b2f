#include "bridge/detail/file_looks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>

#include <cmath>
#include <optional>
#include <utility>

#include "bridge/detail/annotation_types.h"
#include "bridge/detail/qpdf_objects.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "bridge/pdfium/engine_api.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

// How long qpdf may take to write out a file's objects.
constexpr int kLooksReadTimeoutMs = 30000;
// An appearance larger than this is no plain drawing of a shape or an icon.
constexpr qsizetype kLargestLook = 256 * 1024;
// Rectangles both sides read from the same four numbers; the engine keeps them as floats.
constexpr double kLookSameEdge = 0.05;

// The objects of qpdf's JSON of `path` run with `arguments`; nothing when qpdf fails.
std::optional<QJsonObject> look_qpdf_objects(const QString& path, const QStringList& arguments) {
    const QString program = qpdf_program();
    if (program.isEmpty()) return std::nullopt;
    QProcess qpdf;
    qpdf.setProcessChannelMode(QProcess::SeparateChannels);
    qpdf.start(program,
               QStringList{QStringLiteral("--json=2")} + arguments + QStringList{QStringLiteral("--"), path});
    if (!qpdf.waitForFinished(kLooksReadTimeoutMs) || qpdf.exitStatus() != QProcess::NormalExit ||
        (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) {
        qpdf.kill();
        qpdf.waitForFinished();
        return std::nullopt;
    }
    const QJsonObject file = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object();
    const QJsonArray sections = file.value(QStringLiteral("qpdf")).toArray();
    if (sections.size() < 2) return std::nullopt;
    QJsonObject out = sections.at(1).toObject();
    if (file.contains(QStringLiteral("pages")))
        out.insert(QStringLiteral("(pages)"), file.value(QStringLiteral("pages")));
    return out;
}

// A /Matrix: identity when absent; nothing when it is there and no matrix.
std::optional<QTransform> look_matrix_of(const JsonObjects& objects, const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) return QTransform();
    const QJsonArray array = objects.resolved(value).toArray();
    if (array.size() != 6) return std::nullopt;
    double v[6];
    for (int i = 0; i < 6; ++i) {
        const QJsonValue item = objects.resolved(array.at(i));
        if (!item.isDouble()) return std::nullopt;
        v[i] = item.toDouble();
    }
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Whether a stream's /Resources name anything its content could use (a font, a picture, a graphics state).
bool look_needs_resources(const JsonObjects& objects, const QJsonValue& value) {
    const QJsonValue resources = objects.resolved(value);
    if (!resources.isObject()) return false;
    const QJsonObject dict = resources.toObject();
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (it.key() == QLatin1String("/ProcSet")) continue;
        const QJsonValue named = objects.resolved(it.value());
        if (!named.isObject() || !named.toObject().isEmpty()) return true;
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

QString look_text_of(const QJsonValue& value) {
    const QString text = value.toString();
    return text.startsWith(QLatin1String("u:")) ? text.mid(2) : QString();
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

FileLooks FileLooks::read(const QString& path) {
    if (path.isEmpty() || !QFile::exists(path)) return {};
    const std::optional<QJsonObject> all =
        look_qpdf_objects(path, {QStringLiteral("--json-key=pages"), QStringLiteral("--json-key=qpdf")});
    if (!all) {
        qCWarning(bridge_log()) << "[PdfiumBridge] annotation appearances not read from" << path;
        return {};
    }
    const JsonObjects objects(*all);
    // What each drawing-only appearance belongs to, by its stream's reference; its content is read after.
    QHash<QString, FileLook> wanted;
    QList<FileLook> drawn_by_file;
    const QJsonArray pages = all->value(QStringLiteral("(pages)")).toArray();
    for (int index = 0; index < pages.size(); ++index) {
        const QJsonObject page =
            objects.resolved(pages.at(index).toObject().value(QStringLiteral("object"))).toObject();
        for (const QJsonValue& entry : objects.key(page, "/Annots").toArray()) {
            const QJsonObject annot = objects.resolved(entry).toObject();
            const int subtype = subtype_for_name(objects.key(annot, "/Subtype").toString().mid(1));
            // Form fields draw their states from the form; pop-ups are their parent's.
            if (subtype == 0 || subtype == FPDF_ANNOT_WIDGET || subtype == FPDF_ANNOT_POPUP) continue;
            const QJsonObject ap = objects.key(annot, "/AP").toObject();
            // A stream is always named by reference; a dictionary of states is no single drawing.
            const QString normal = ap.value(QStringLiteral("/N")).toString();
            if (!normal.endsWith(QLatin1String(" R"))) continue;
            const QJsonObject stream = objects.resolved(normal).toObject();
            const std::optional<QRectF> rect = objects.rect(annot.value(QStringLiteral("/Rect")));
            const std::optional<QRectF> bbox = objects.rect(stream.value(QStringLiteral("/BBox")));
            const std::optional<QTransform> matrix =
                look_matrix_of(objects, stream.value(QStringLiteral("/Matrix")));
            if (!rect || !bbox || !matrix) continue;
            FileLook look{index, subtype, *rect, look_text_of(objects.key(annot, "/NM")), *bbox, *matrix, {}};
            if (look_needs_resources(objects, stream.value(QStringLiteral("/Resources")))) {
                look.needs_resources = true;
                drawn_by_file.append(look);
                continue;
            }
            wanted.insert(normal, look);
        }
    }
    if (wanted.isEmpty()) return FileLooks(std::move(drawn_by_file));
    QStringList arguments{QStringLiteral("--json-key=qpdf"), QStringLiteral("--json-stream-data=inline"),
                          QStringLiteral("--decode-level=generalized")};
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char(' '));
        arguments << QStringLiteral("--json-object=%1,%2").arg(parts.value(0), parts.value(1));
    }
    const std::optional<QJsonObject> streams = look_qpdf_objects(path, arguments);
    if (!streams) return FileLooks(std::move(drawn_by_file));
    QList<FileLook> looks = std::move(drawn_by_file);
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        const QJsonObject stream = streams->value(QStringLiteral("obj:") + it.key())
                                       .toObject()
                                       .value(QStringLiteral("stream"))
                                       .toObject();
        // Data qpdf could not decode keeps its filter.
        if (stream.value(QStringLiteral("dict")).toObject().contains(QStringLiteral("/Filter"))) continue;
        const QByteArray content =
            QByteArray::fromBase64(stream.value(QStringLiteral("data")).toString().toLatin1());
        if (!look_plain_operators(content)) continue;
        it->content = content;
        looks.append(*it);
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
    QString path;
    std::shared_ptr<const void> keep;
    QMutex mutex;
    bool started = false;
    bool done = false;
    bool missed = false;  // asked for before the read ended
    std::shared_ptr<const FileLooks> looks;
    QMutex arrival_mutex;
    std::function<void()> arrived;

    void run() {
        auto read = std::make_shared<const FileLooks>(FileLooks::read(path));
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
    reset(QString());
}

void FileLookSource::reset(const QString& path, std::shared_ptr<const void> keep) {
    auto load = std::make_shared<Load>();
    load->path = path;
    load->keep = std::move(keep);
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
    if (!load || load->path.isEmpty()) return nullptr;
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
