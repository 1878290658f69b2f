/*
 * Turns a page's annotation list into compact JSON, has it encrypted into one file per page, and
 * reads it back. Saving runs through serialize() and EncryptedFile; the reading methods share
 * read_page(), which sorts hits from misses before deserialize() sees the text. The folder and
 * ready_ are set once in the constructor, and the page operations refuse to work without ready_.
 * The conversion helpers at the top come in pairs, so a key added to one side needs its
 * counterpart in the other.
 */
#include "core/persistent/storage/annotation_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVariant>
#include <cmath>
#include <limits>

#include "support/logging/log_categories.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "core/persistent/storage/private_paths.h"
#include "core/persistent/storage/store_support.h"

namespace pelmar::core::persistent::storage {
namespace {

// Wider than annotation_page_name(): page_7.json.enc fits this pattern but not the expression,
// which wants five digits. Deleting and measuring go by this pattern, while listing page numbers
// uses both.
const QString kAnnotationPages = QStringLiteral("page_*.json.enc");

// Five digits or more: page 100000 and above have wider names and are listed under their own number.
const QRegularExpression& annotation_page_name() {
    static const QRegularExpression expression(QStringLiteral("^page_(\\d{5,})\\.json\\.enc$"));
    return expression;
}
// A page file this store writes is never this small (the empty list alone is 70 bytes).
constexpr qint64 kSmallestReadable = 50;
// Pages of the first form were written before shapes kept their fill and ink its separate strokes; shown
// from such a page, a filled square would be an outline and strokes one joined line for good. They are
// misses, so the page is read from the PDF again and saved in this form. Pages of the second form lack the
// annotations' names and dates (and a width only the appearance gives), which an undone deletion writes back.
constexpr int kFormVersion = 3;

// Text that is not a JSON object, or has no version number, yields version 0 and so counts as an
// earlier form. read_page() relies on this to make unparseable content a miss before deserialize()
// would turn it into an empty list.
bool current_form(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("version")).toInt() >= kFormVersion;
}

QJsonObject point_to_json(const QPointF& p) {
    return {{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}};
}

// A missing or non-numeric coordinate becomes 0, so a damaged point still takes its place in the
// list and the points after it keep their positions.
QPointF point_from_json(const QJsonObject& o) {
    return {o.value(QStringLiteral("x")).toDouble(0.0), o.value(QStringLiteral("y")).toDouble(0.0)};
}

QJsonArray points_to_json(const QList<QPointF>& points) {
    QJsonArray array;
    for (const QPointF& p : points) array.append(point_to_json(p));
    return array;
}

// A value that is absent or not an array gives an empty list, since toArray() then returns an
// empty array.
QList<QPointF> points_from_json(const QJsonValue& value) {
    QList<QPointF> points;
    const QJsonArray array = value.toArray();
    points.reserve(array.size());
    for (const QJsonValue& element : array) points.append(point_from_json(element.toObject()));
    return points;
}

// A number without fraction that fits in 32 bits; anything else gives the fallback.
int int32_of(const QJsonValue& value, int fallback) {
    if (!value.isDouble()) return fallback;
    const double d = value.toDouble();
    // 2.5 fails the first test and 3000000000 the last, so both give the fallback. The range is
    // tested before the cast because converting a double that does not fit into an int is
    // undefined in C++.
    if (std::trunc(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(d);
}

// Qt hands a JSON integer over as a 64-bit value, which is taken as it is. Going through a double
// would lose digits above 2^53: 9007199254740993 would become 9007199254740992. Other kinds are
// converted where QVariant can do so, and 0 stands for a failed conversion.
qint64 int64_of(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    bool ok = false;
    const qint64 converted = variant.toLongLong(&ok);
    return ok ? converted : 0;
}

// Missing parts default to opaque black, so an empty object gives (0, 0, 0, 255). A part outside 0
// to 255, such as 300, makes the whole colour invalid instead of being clamped.
QColor colour_of(const QJsonObject& c) {
    const int r = c.value(QStringLiteral("r")).toInt(0);
    const int g = c.value(QStringLiteral("g")).toInt(0);
    const int b = c.value(QStringLiteral("b")).toInt(0);
    const int a = c.value(QStringLiteral("a")).toInt(255);
    for (int part : {r, g, b, a})
        if (part < 0 || part > 255) return {};
    return QColor(r, g, b, a);
}

// JSON has no invalid colour, so one is written as four zeros. colour_of() reads that back as a
// valid, fully transparent black, not as an invalid colour; a caller that must keep the difference
// has to leave the key out, as item_to_json() does for the interior.
QJsonObject colour_to_json(const QColor& colour) {
    const bool valid = colour.isValid();
    return {{QStringLiteral("r"), valid ? colour.red() : 0},
            {QStringLiteral("g"), valid ? colour.green() : 0},
            {QStringLiteral("b"), valid ? colour.blue() : 0},
            {QStringLiteral("a"), valid ? colour.alpha() : 0}};
}

QJsonObject item_to_json(const StoredAnnotation& a) {
    QJsonObject o;
    o.insert(QStringLiteral("id"), a.id);
    o.insert(QStringLiteral("page"), a.page);
    o.insert(QStringLiteral("type"), a.type);
    o.insert(QStringLiteral("rect"), QJsonObject{{QStringLiteral("x"), a.rect.x()},
                                                 {QStringLiteral("y"), a.rect.y()},
                                                 {QStringLiteral("w"), a.rect.width()},
                                                 {QStringLiteral("h"), a.rect.height()}});
    o.insert(QStringLiteral("color"), colour_to_json(a.color));
    // The key is left out for an invalid interior, so its absence alone tells the reader that
    // there is no fill.
    if (a.interior.isValid()) o.insert(QStringLiteral("interior"), colour_to_json(a.interior));
    o.insert(QStringLiteral("opacity"), a.opacity);
    o.insert(QStringLiteral("text"), a.text);
    o.insert(QStringLiteral("author"), a.author);
    o.insert(QStringLiteral("subject"), a.subject);
    o.insert(QStringLiteral("modified"), a.modified);
    o.insert(QStringLiteral("stroke_width"), a.stroke_width);
    o.insert(QStringLiteral("parent_shape_id"), a.parent_shape_id);
    // Empty lists are left out to keep the file small; the reader's default for a missing key is
    // the same empty list.
    if (!a.path.isEmpty()) o.insert(QStringLiteral("path"), points_to_json(a.path));
    if (!a.stroke_lengths.isEmpty()) {
        QJsonArray lengths;
        for (int n : a.stroke_lengths) lengths.append(n);
        o.insert(QStringLiteral("strokes"), lengths);
    }
    if (!a.quads.isEmpty()) o.insert(QStringLiteral("quads"), points_to_json(a.quads));
    if (!a.kept.isEmpty()) {
        QJsonObject kept;
        for (auto it = a.kept.cbegin(); it != a.kept.cend(); ++it) kept.insert(it.key(), it.value());
        o.insert(QStringLiteral("kept"), kept);
    }
    return o;
}

// Reads key by key, so one missing or mistyped value costs that field alone and not the whole
// annotation. The fallbacks are chosen per field: opacity 255, stroke width 1.0 and parent -1,
// where a plain 0 would mean something else.
StoredAnnotation item_from_json(const QJsonObject& o) {
    StoredAnnotation a;
    a.id = int32_of(o.value(QStringLiteral("id")), 0);
    a.page = int32_of(o.value(QStringLiteral("page")), 0);
    a.type = o.value(QStringLiteral("type")).toString();
    const QJsonObject r = o.value(QStringLiteral("rect")).toObject();
    a.rect = QRectF(r.value(QStringLiteral("x")).toDouble(0.0), r.value(QStringLiteral("y")).toDouble(0.0),
                    r.value(QStringLiteral("w")).toDouble(0.0), r.value(QStringLiteral("h")).toDouble(0.0));
    a.color = colour_of(o.value(QStringLiteral("color")).toObject());
    a.opacity = int32_of(o.value(QStringLiteral("opacity")), 255);
    a.text = o.value(QStringLiteral("text")).toString();
    a.author = o.value(QStringLiteral("author")).toString();
    a.subject = o.value(QStringLiteral("subject")).toString();
    a.modified = int64_of(o.value(QStringLiteral("modified")));
    a.stroke_width = o.value(QStringLiteral("stroke_width")).toDouble(1.0);
    a.parent_shape_id = int32_of(o.value(QStringLiteral("parent_shape_id")), -1);
    if (o.contains(QStringLiteral("path"))) a.path = points_from_json(o.value(QStringLiteral("path")));
    // An entry that is not a whole number becomes 0 instead of being skipped, so the list keeps
    // its length and order.
    for (const QJsonValue& n : o.value(QStringLiteral("strokes")).toArray()) a.stroke_lengths.append(int32_of(n, 0));
    // The test for the key is needed: colour_of() on an empty object gives opaque black, so a
    // shape without a fill would come back filled.
    if (o.contains(QStringLiteral("interior")))
        a.interior = colour_of(o.value(QStringLiteral("interior")).toObject());
    if (o.contains(QStringLiteral("quads"))) a.quads = points_from_json(o.value(QStringLiteral("quads")));
    const QJsonObject kept = o.value(QStringLiteral("kept")).toObject();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        // Entries that are not strings are dropped, because toString() would turn them into empty
        // strings that look like stored values.
        if (it.value().isString()) a.kept.insert(it.key(), it.value().toString());
    }
    return a;
}

}  // namespace

const QLoggingCategory& lcAS() {
    return persistent_log("storage.annotation");
}

// Stops at the first failure with its cause in last_error_ and ready_ still false. A store built
// this way can still be called; its methods then report failure or an empty result.
AnnotationStore::AnnotationStore(const QString& doc_hash, const QByteArray& key)
    : doc_hash_(doc_hash), key_(key) {
    last_error_ = detail::check_store_arguments(lcAS(), doc_hash, key);
    if (last_error_ != StorageError::Ok) return;
    annotation_dir_ = DocCachePaths::annotation_dir(doc_hash);
    if (annotation_dir_.isEmpty()) {
        last_error_ = StorageError::IoError;
        return;
    }
    if (!make_private_folder(annotation_dir_)) {
        last_error_ = StorageError::IoError;
        return;
    }
    ready_ = true;
}

AnnotationStore::~AnnotationStore() {
    crypto::Crypto::wipe(key_);
}

// The number is padded to five digits and not cut: page 7 gives page_00007.json.enc and page
// 123456 gives page_123456.json.enc. Changing the width would orphan the files already stored.
QString AnnotationStore::page_file_path(int page) const {
    if (page < 0 || annotation_dir_.isEmpty()) return {};
    return annotation_dir_ + QStringLiteral("/page_%1.json.enc").arg(page, 5, 10, QLatin1Char('0'));
}

bool AnnotationStore::save_page(int page, const QList<StoredAnnotation>& annotations) {
    if (!ready_) {
        last_error_ = StorageError::NotReady;
        return false;
    }
    if (page < 0) {
        last_error_ = StorageError::InvalidPage;
        return false;
    }
    // A page file is made again from the PDF whenever it is missing or unreadable: not worth a disk sync,
    // which would cost a long document's first load seconds.
    const StorageError result = EncryptedFile(key_).write_unsynced(page_file_path(page), serialize(annotations));
    if (result != StorageError::Ok) {
        qCWarning(lcAS()) << "save failed for page" << page << "err" << static_cast<int>(result);
        last_error_ = result;
        return false;
    }
    last_error_ = StorageError::Ok;
    return true;
}

// Called from a non-const method, this picks the cached_page() overload that records the error. A
// miss and a stored empty list both come out empty here, and last_error() tells them apart.
QList<StoredAnnotation> AnnotationStore::load_page(int page) {
    return cached_page(page).value_or(QList<StoredAnnotation>());
}

std::optional<QList<StoredAnnotation>> AnnotationStore::cached_page(int page) {
    StorageError result = StorageError::Ok;
    std::optional<QList<StoredAnnotation>> stored = read_page(page, &result);
    last_error_ = result;
    return stored;
}

bool AnnotationStore::contains(int page) const {
    // Being const, this picks the overload that leaves last_error_ alone. It decrypts and parses
    // the whole page, so a caller that wants the list as well should call cached_page() once
    // instead.
    return cached_page(page).has_value();
}

std::optional<QList<StoredAnnotation>> AnnotationStore::cached_page(int page) const {
    StorageError ignored = StorageError::Ok;
    return read_page(page, &ignored);
}

// The order of the checks decides which code the caller sees: store, page number, existence,
// decryption, then form. The error is handed out through the pointer and not stored, which lets
// both the const and the non-const callers share this method.
std::optional<QList<StoredAnnotation>> AnnotationStore::read_page(int page, StorageError* error) const {
    if (!ready_) {
        *error = StorageError::NotReady;
        return std::nullopt;
    }
    if (page < 0) {
        *error = StorageError::InvalidPage;
        return std::nullopt;
    }
    const QFileInfo info(page_file_path(page));
    if (!info.exists()) {
        *error = StorageError::NotFound;
        return std::nullopt;
    }
    const QByteArray json = EncryptedFile(key_).read(info.filePath(), error);
    if (*error != StorageError::Ok) {
        // Damaged, or written under a key that is gone: a miss, so the page is read from the PDF and saved
        // again, rather than shown as a page without annotations.
        qCWarning(lcAS()) << "page" << page << "unreadable (err" << static_cast<int>(*error)
                          << "), treated as not cached";
        return std::nullopt;
    }
    if (info.size() <= kSmallestReadable) return QList<StoredAnnotation>();
    // The version sits inside the encrypted text, so it can be tested only after decryption.
    // NotFound is reported because for the caller an outdated page is the same as one that was not
    // saved yet.
    if (!current_form(json)) {
        qCInfo(lcAS()) << "page" << page << "written in an earlier form, treated as not cached";
        *error = StorageError::NotFound;
        return std::nullopt;
    }
    return deserialize(json);
}

bool AnnotationStore::remove_page(int page) {
    if (!ready_ || page < 0) return false;
    const QString path = page_file_path(page);
    // A missing file already is the wanted state, so it counts as success.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

qint64 AnnotationStore::total_size_bytes() const {
    if (!ready_) return 0;
    return detail::total_size(detail::page_files(annotation_dir_, kAnnotationPages));
}

bool AnnotationStore::remove_all() {
    if (!ready_ || annotation_dir_.isEmpty()) return false;
    // Without a folder there is nothing to delete, which is success and not an error.
    if (!QFileInfo(annotation_dir_).isDir()) return true;
    // Deletes the page files and leaves the folder, so the same store can go on saving afterwards.
    const int failed = detail::remove_files(detail::page_files(annotation_dir_, kAnnotationPages), nullptr);
    if (failed > 0) {
        qCWarning(lcAS()) << "remove_all: " << failed << "failures";
        return false;
    }
    return true;
}

QList<int> AnnotationStore::cached_pages() const {
    if (!ready_) return {};
    return detail::page_numbers(detail::page_files(annotation_dir_, kAnnotationPages),
                                annotation_page_name());
}

// The list is stored even when empty, with its version and a count of 0, so that a page without
// annotations is a hit next time. The count is informative: deserialize() goes by the items array
// alone.
QByteArray AnnotationStore::serialize(const QList<StoredAnnotation>& annotations) {
    QJsonArray items;
    for (const StoredAnnotation& a : annotations) items.append(item_to_json(a));
    QJsonObject top;
    top.insert(QStringLiteral("version"), kFormVersion);
    top.insert(QStringLiteral("count"), static_cast<qint64>(annotations.size()));
    top.insert(QStringLiteral("items"), items);
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// Empty input, a parse error and a missing items array all give an empty list, and the return
// value does not say which it was. Callers that must tell a failure from an empty page have to
// check first, as read_page() does.
QList<StoredAnnotation> AnnotationStore::deserialize(const QByteArray& json) {
    QList<StoredAnnotation> list;
    if (json.isEmpty()) return list;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcAS()) << "JSON parse error:" << error.errorString();
        return list;
    }
    const QJsonArray items = document.object().value(QStringLiteral("items")).toArray();
    list.reserve(items.size());
    for (const QJsonValue& item : items) list.append(item_from_json(item.toObject()));
    return list;
}

}  // namespace pelmar::core::persistent::storage
