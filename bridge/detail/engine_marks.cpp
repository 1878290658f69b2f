#include "bridge/detail/engine_marks.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "bridge/detail/appended_update.h"
#include "bridge/detail/copied_annotation.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/file_objects.h"
#include "bridge/detail/object_reader.h"
#include "bridge/detail/saved_copy_check.h"
#include "bridge/detail/set_aside.h"
#include "support/loadable/loadable_module.h"
#include "support/logging/log_categories.h"
#include "support/work_pools/work_pools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmar::detail {

namespace {

const QString kEngineAppearance = QStringLiteral("/") + QLatin1String(kEngineAppearanceKey);

// The names of the marks, ours and the engine's, without the slash.
const char* const kMarkKeys[] = {kEngineAppearanceKey};

// The keys of point lists that are drawn inside an annotation's /Rect and that the engine does not move.
const char* const kPlacedPoints[] = {"L", "Vertices", "CL"};

// Four numbers "left bottom right top" (or an array of them), normalised; nothing otherwise.
std::optional<QRectF> rect_of(const QList<double>& n) {
    if (n.size() != 4) return std::nullopt;
    return QRectF(QPointF(std::min(n[0], n[2]), std::min(n[1], n[3])),
                  QPointF(std::max(n[0], n[2]), std::max(n[1], n[3])));
}

bool same_place(const QRectF& a, const QRectF& b) {
    auto near = [](double x, double y) { return std::abs(x - y) < 1e-3; };
    return near(a.left(), b.left()) && near(a.top(), b.top()) && near(a.right(), b.right()) &&
           near(a.bottom(), b.bottom());
}

// The point lists of `dict` carried from `from`, the rectangle they belong to, onto its /Rect, as a moved or
// resized annotation's quads and strokes are. A rectangle that came back to where it was leaves the points
// untouched, so an undone move gives back the file's very numbers. False when nothing moved.
bool place_points(QJsonObject& dict, const QRectF& from) {
    QList<double> to_numbers;
    for (const QJsonValue& v : dict.value(QStringLiteral("/Rect")).toArray()) to_numbers.append(v.toDouble());
    const std::optional<QRectF> to = rect_of(to_numbers);
    if (!to || same_place(from, *to)) return false;
    auto rounded = [](double v) { return std::round(v * 1e4) / 1e4; };
    for (const char* name : kPlacedPoints) {
        const QString key = QStringLiteral("/") + QLatin1String(name);
        if (!dict.value(key).isArray()) continue;
        QJsonArray points = dict.value(key).toArray();
        for (qsizetype i = 0; i + 1 < points.size(); i += 2) {
            if (!points.at(i).isDouble() || !points.at(i + 1).isDouble()) continue;
            const QPointF p =
                placed_point(from, *to, QPointF(points.at(i).toDouble(), points.at(i + 1).toDouble()));
            points[i] = rounded(p.x());
            points[i + 1] = rounded(p.y());
        }
        dict.insert(key, points);
    }
    return true;
}

// One object's dictionary without the marks, and without the /F 0 the engine wrote back while drawing where
// the file's own object (`original`, when known) has no /F: a missing /F is 0 to every reader; its points
// carried from `placed_from` onto its /Rect. False when nothing changed.
bool unmarked(QJsonObject& dict, const QJsonValue& original = QJsonValue(),
              const std::optional<QRectF>& placed_from = std::nullopt) {
    bool changed = false;
    if (dict.contains(kEngineAppearance)) {
        if (dict.value(kEngineAppearance).toBool(false)) dict.remove(QStringLiteral("/AP"));
        dict.remove(kEngineAppearance);
        changed = true;
    }
    const QString flags = QStringLiteral("/F");
    if (original.isObject() && !original.toObject().contains(flags) && dict.value(flags).isDouble() &&
        dict.value(flags).toDouble() == 0) {
        dict.remove(flags);
        changed = true;
    }
    if (placed_from) changed = place_points(dict, *placed_from) || changed;
    return changed;
}

// The key the writer's facts of the annotation at `index` of the page `page` ("obj:N G R") go under when it
// is written inside the page's /Annots.
QString listed_key(const QString& page, qsizetype index) {
    return page + QLatin1Char('#') + QString::number(index);
}

// An object's key among qpdf's JSON of a file: "obj:N G R".
QString object_key(const ObjectRef& ref) {
    return QStringLiteral("obj:%1 %2 R").arg(ref.number).arg(ref.generation);
}

// The key the annotation `found` names, at `index` of its page's list, goes under: its object's, or
// listed_key.
QString annotation_key(const AnnotationEntry& found, qsizetype index) {
    return found.object ? object_key(*found.object) : listed_key(object_key(found.page), index);
}

// What the writer was told of annotations, found in a copy: by object (or listed_key), and what leaves the
// copy's pages, whose lists ("obj:N G R") are named too.
struct Noted {
    QHash<QString, ChangedAnnotation> by_key;
    SetAsideEntries set_aside;
    QStringList lists;
};

// What the writer was told of the object `key`; null when nothing.
const ChangedAnnotation* noted_of(const QHash<QString, ChangedAnnotation>& noted, const QString& key) {
    const auto it = noted.constFind(key);
    return it == noted.cend() ? nullptr : &*it;
}

// An annotation's dictionary, as qpdf's JSON gives it: one with a /Subtype and a /Rect.
bool is_annotation(const QJsonValue& value) {
    const QJsonObject dict = value.toObject();
    return value.isObject() && dict.value(QStringLiteral("/Subtype")).isString() &&
           dict.value(QStringLiteral("/Rect")).isArray();
}

// `dict` (an object of the saved file, as qpdf's JSON gives it) as the saved file must hold it: without our
// marks and the engine's, and, for an annotation of the original the user did not change (`noted`: what the
// writer was told of it, if anything), the original's own dictionary (`original`: that object in the file the
// document was opened from, if any), and for a duplicate's stand-in the copy `copies` makes of its original
// (when given). False when it stays as it is.
// A page's annotations written inside its /Annots: where each stood in the engine's list (an annotation set
// aside leaves the list before the page is settled), and what the writer was told of the one at an index of
// that list.
struct ListedFacts {
    QList<qsizetype> engine_index;  // by index in the list being settled; empty when the lists are alike
    std::function<const ChangedAnnotation*(qsizetype engine_index)> noted;
    // The file's own dictionary of the annotation the one at an index was copied from, if any.
    std::function<QJsonValue(qsizetype engine_index)> derived;

    qsizetype index_of(qsizetype i) const { return engine_index.isEmpty() ? i : engine_index.value(i, -1); }
};

// Where each entry of `kept`, `all` with some entries left out in order, stands in `all`.
QList<qsizetype> listed_at(const QJsonArray& all, const QJsonArray& kept) {
    QList<qsizetype> out;
    for (qsizetype j = 0, i = 0; j < all.size() && i < kept.size(); ++j)
        if (all.at(j) == kept.at(i)) {
            out.append(j);
            ++i;
        }
    return out;
}

bool as_it_must_be_saved(QJsonObject& dict, const QJsonValue& original, const CopiedAnnotations* copies,
                         const ChangedAnnotation* noted, const ListedFacts& listed = {}) {
    const bool edited = noted && noted->changed;
    // A duplicate of a file's annotation becomes a copy of the file's own dictionary.
    bool changed = copies && noted && copies->copied(dict, *noted);
    changed = unmarked(dict, original, noted ? noted->placed_from : std::nullopt) || changed;
    // A page may hold its annotations in /Annots itself rather than as objects of their own (`listed`). The
    // page as the file has it lists them in the engine's order (a deleted one keeps its place until the save,
    // a new one is appended).
    if (dict.value(QStringLiteral("/Annots")).isArray()) {
        QJsonArray annots = dict.value(QStringLiteral("/Annots")).toArray();
        const QJsonArray originals = original.toObject().value(QStringLiteral("/Annots")).toArray();
        bool any = false;
        for (qsizetype i = 0; i < annots.size(); ++i) {
            if (!annots.at(i).isObject()) continue;
            QJsonObject annot = annots.at(i).toObject();
            const qsizetype at = listed.index_of(i);
            QJsonValue own = at >= 0 ? originals.at(at) : QJsonValue();
            if (!own.isObject() ||
                own.toObject().value(QStringLiteral("/Subtype")) != annot.value(QStringLiteral("/Subtype")))
                own = QJsonValue();
            if (own.isUndefined() && at >= 0 && listed.derived) own = listed.derived(at);
            const ChangedAnnotation* told = at >= 0 && listed.noted ? listed.noted(at) : nullptr;
            if (!as_it_must_be_saved(annot, own, copies, told)) continue;
            annots[i] = annot;
            any = true;
        }
        if (any) dict.insert(QStringLiteral("/Annots"), annots);
        changed = changed || any;
    }
    // The engine keeps the object numbers of the file it opened: the same number with the same subtype is the
    // same annotation.
    if (!edited && is_annotation(dict) && is_annotation(original) &&
        original.toObject().value(QStringLiteral("/Subtype")) == dict.value(QStringLiteral("/Subtype")) &&
        original.toObject() != dict) {
        dict = original.toObject();
        changed = true;
    }
    return changed;
}

// The facts of the annotations page `key` (its entry `entry` as the copy holds it; `pruned`, when given, its
// dictionary without the annotations set aside) holds inside its /Annots.
ListedFacts listed_facts(const QJsonValue& entry, const QJsonObject* pruned,
                         const QHash<QString, ChangedAnnotation>& noted,
                         const QHash<QString, QJsonObject>& derived, const QString& key) {
    ListedFacts out;
    out.noted = [&noted, key](qsizetype i) { return noted_of(noted, listed_key(key, i)); };
    out.derived = [&derived, key](qsizetype i) -> QJsonValue {
        const auto it = derived.constFind(listed_key(key, i));
        return it == derived.cend() ? QJsonValue() : QJsonValue(*it);
    };
    if (pruned)
        out.engine_index = listed_at(entry.toObject()
                                         .value(QStringLiteral("value"))
                                         .toObject()
                                         .value(QStringLiteral("/Annots"))
                                         .toArray(),
                                     pruned->value(QStringLiteral("/Annots")).toArray());
    return out;
}

// The file's own dictionaries of the annotations it held inside a page's /Annots, which the engine made
// objects of their own: by the copy's "obj:N G R", from the pages among `copy` (entries of qpdf's JSON) and
// the same pages among `original`. A page lists its annotations in the file's order (a deleted one keeps its
// place until the save, a new one is appended); one whose kind differs is passed over.
QHash<QString, QJsonValue> placed_originals(const QJsonObject& copy, const QJsonObject& original) {
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    QHash<QString, QJsonValue> out;
    const QString annots_key = QStringLiteral("/Annots"), subtype = QStringLiteral("/Subtype");
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        const QJsonArray listed =
            it.value().toObject().value(QStringLiteral("value")).toObject().value(annots_key).toArray();
        if (listed.isEmpty()) continue;
        const QJsonArray was = original.value(it.key())
                                   .toObject()
                                   .value(QStringLiteral("value"))
                                   .toObject()
                                   .value(annots_key)
                                   .toArray();
        for (qsizetype i = 0; i < listed.size() && i < was.size(); ++i) {
            if (!was.at(i).isObject() || !reference.match(listed.at(i).toString()).hasMatch()) continue;
            const QString key = QStringLiteral("obj:") + listed.at(i).toString();
            const QJsonObject now = copy.value(key).toObject().value(QStringLiteral("value")).toObject();
            if (now.value(subtype) == was.at(i).toObject().value(subtype)) out.insert(key, was.at(i));
        }
    }
    return out;
}

// Whether two values of qpdf's JSON are the same PDF value: numbers alike to a few decimals (the engine
// writes back as a float what the file wrote as a decimal), everything else equal.
bool same_value(const QJsonValue& a, const QJsonValue& b) {
    if (a.isDouble() && b.isDouble())
        return std::abs(a.toDouble() - b.toDouble()) <= 1e-4 * std::max(1.0, std::abs(a.toDouble()));
    if (a.isArray() && b.isArray()) {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same_value(x.at(i), y.at(i))) return false;
        return true;
    }
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.begin(); it != x.end(); ++it)
            if (!same_value(it.value(), y.value(it.key()))) return false;
        return true;
    }
    return a == b;
}

// A file read for a clean-up in the process, its objects in the form of qpdf's JSON (object_reader.h), each
// read when asked for: the clean-up of a full copy looks at the pages and their annotations only, not at the
// whole file.
class ObjectsAsJson {
public:
    ObjectsAsJson(const ObjectReader* reader, const QString& path) : reader_(reader) {
        if (reader_ && !path.isEmpty()) file_ = reader_->open_whole(path, &why_);
    }
    ~ObjectsAsJson() {
        // Letting go of a file read whole (its bytes and every object read from it) takes tens of
        // milliseconds on a book: done beside the save, which does not wait for it.
        if (file_)
            work_pool(WorkPool::LongTasks)->start([reader = reader_, file = file_] { reader->close(file); });
    }
    ObjectsAsJson(const ObjectsAsJson&) = delete;
    ObjectsAsJson& operator=(const ObjectsAsJson&) = delete;

    bool ok() const { return file_ != nullptr; }
    QString why() const { return why_; }
    const ObjectReader* reader() const { return reader_; }
    // Whether object `number` is a cross-reference section written as a stream.
    bool is_section(int number) const {
        if (!file_) return false;
        const PdfValue object = reader_->object(file_, number, 0);
        const PdfValue* type = object.is(PdfValue::Kind::Stream) ? object.entry("Type") : nullptr;
        return type && type->is(PdfValue::Kind::Name) && type->text == "XRef";
    }

    // The entry "obj:N G R" of the file's JSON (with a stream's data as stored, when `stream_data`); empty
    // when the file has no such object.
    QJsonObject entry(const QString& key, bool stream_data = false) const {
        const std::optional<std::pair<int, int>> id = id_of(key);
        return id ? entries({*id}, stream_data).value(key).toObject() : QJsonObject();
    }
    // The entries of the objects `keys` ("obj:N G R"), by key; those the file lacks are left out.
    QJsonObject entries(const QStringList& keys, bool stream_data = false) const {
        std::vector<std::pair<int, int>> ids;
        for (const QString& key : keys)
            if (const std::optional<std::pair<int, int>> id = id_of(key)) ids.push_back(*id);
        return entries(ids, stream_data);
    }
    QJsonObject header() const {
        return file_ ? QJsonDocument::fromJson(reader_->json_header(file_)).object() : QJsonObject();
    }
    // The entries of the pages and their annotations among `unlike` (annotated_objects), by key.
    QJsonObject annotated(const std::vector<std::pair<int, int>>& unlike) const {
        if (!file_) return {};
        return entries(reader_->annotated_objects(file_, unlike), false);
    }
    // Of the objects `ids`, those `other` (numbered as this file) does not hold alike (unlike_objects).
    std::vector<std::pair<int, int>> unlike(const std::vector<std::pair<int, int>>& ids,
                                            const ObjectsAsJson& other, bool rounding) const {
        return file_ ? reader_->unlike_objects(file_, ids, other.file_, rounding) : ids;
    }
    // The entries of the objects `ids`, and the trailer's under "trailer".
    QJsonObject with_trailer(std::vector<std::pair<int, int>> ids) const {
        if (!file_) return {};
        ids.emplace_back(0, 0);
        return entries(ids, false);
    }
    // with_trailer(`ids`), and the entries of the appearance streams their /AP names.
    QJsonObject with_appearances(const std::vector<std::pair<int, int>>& ids) const {
        QJsonObject found = with_trailer(ids);
        QStringList named;
        for (auto it = found.begin(); it != found.end(); ++it) {
            const QJsonObject dict = it.value().toObject().value(QStringLiteral("value")).toObject();
            collect_references(dict.value(QStringLiteral("/AP")), named);
        }
        const QJsonObject more = entries(named);
        for (auto it = more.begin(); it != more.end(); ++it) found.insert(it.key(), it.value());
        return found;
    }
    // What the writer was told of annotations, found in this file: by their objects ("obj:N G R"), or, for
    // one written inside its page's /Annots, by the page's object and its index there (listed_key); a place
    // the file lacks is left out.
    Noted objects_of(const QList<ChangedAnnotation>& told) const {
        Noted out;
        for (const ChangedAnnotation& one : told) {
            const std::optional<AnnotationEntry> entry = entry_at(one.place);
            if (!entry) continue;
            out.by_key.insert(annotation_key(*entry, one.place.index), one);
            if (!one.set_aside) continue;
            // The list that names it loses it, and its pop-up, which opens only with it.
            const QString list = object_key(entry->list ? *entry->list : entry->page);
            if (!out.lists.contains(list)) out.lists << list;
            if (entry->object)
                out.set_aside.references.insert(object_key(*entry->object).mid(4));
            else
                out.set_aside.listed[list].insert(one.place.index);
            if (entry->popup) out.set_aside.references.insert(object_key(*entry->popup).mid(4));
        }
        return out;
    }
    // The key the annotation at `place` goes under in this file: its object's, or listed_key; empty when the
    // file has no such place.
    QString key_at(const AnnotationPlace& place) const {
        const std::optional<AnnotationEntry> found = entry_at(place);
        return found ? annotation_key(*found, place.index) : QString();
    }
    // Where the annotation at `place` is in this file.
    std::optional<AnnotationEntry> entry_at(const AnnotationPlace& place) const {
        if (!file_) return std::nullopt;
        return annotation_entry(*reader_, file_, place.page, place.index);
    }
    // This file's dictionary of the annotation that `found` (where it is in another file of the same
    // document) names, at `index` of its page's list: the engine keeps the object numbers of the file it
    // opened and the order of a page's list. Empty when this file has none.
    QJsonObject dictionary_at(const AnnotationEntry& found, int index) const {
        if (found.object) {
            const QJsonObject dict = entry(object_key(*found.object)).value(QStringLiteral("value")).toObject();
            if (!dict.isEmpty()) return dict;
        }
        const QJsonValue list = found.list ? entry(object_key(*found.list)).value(QStringLiteral("value"))
                                           : entry(object_key(found.page))
                                                 .value(QStringLiteral("value"))
                                                 .toObject()
                                                 .value(QStringLiteral("/Annots"));
        const QJsonValue item = list.toArray().at(index);
        if (item.isString())
            return entry(QStringLiteral("obj:") + item.toString()).value(QStringLiteral("value")).toObject();
        return item.toObject();
    }
    // The entries of the streams `dict`'s /AP names.
    QJsonObject appearances_of(const QJsonObject& dict) const {
        QStringList named;
        collect_references(dict.value(QStringLiteral("/AP")), named);
        return entries(named);
    }
    // Where each object written out plainly (not in an object stream) starts, by object number.
    std::map<int, qint64> plain_offsets() const {
        std::map<int, qint64> out;
        if (file_)
            for (const PlainObject& object : reader_->plain_offsets(file_))
                out[object.number] = object.offset;
        return out;
    }
    // The entries of the objects of the file, whose bytes are `bytes`, that name the engine's key
    // (carries_marks): found where the names stand, as a file the engine wrote holds every object
    // plainly and its names unencrypted.
    QJsonObject marked(const QByteArray& bytes) const {
        if (!file_) return {};
        std::map<qint64, PlainObject> by_offset;
        for (const PlainObject& object : reader_->plain_offsets(file_)) by_offset[object.offset] = object;
        std::set<std::pair<int, int>> found;
        for (const char* key : kMarkKeys) {
            const QByteArray name = QByteArray("/") + key;
            for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + name.size())) {
                auto holder = by_offset.upper_bound(at);
                if (holder == by_offset.begin()) continue;
                --holder;
                found.emplace(holder->second.number, holder->second.generation);
            }
        }
        return entries(std::vector<std::pair<int, int>>(found.begin(), found.end()), false);
    }

private:
    // Every reference ("N G R") in `value`, as "obj:N G R", added to `out` once.
    static void collect_references(const QJsonValue& value, QStringList& out) {
        static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) collect_references(it.value(), out);
        } else if (value.isArray()) {
            for (const QJsonValue& item : value.toArray()) collect_references(item, out);
        } else if (value.isString() && reference.match(value.toString()).hasMatch()) {
            const QString key = QStringLiteral("obj:") + value.toString();
            if (!out.contains(key)) out << key;
        }
    }
    static std::optional<std::pair<int, int>> id_of(const QString& key) {
        static const QRegularExpression reference(QStringLiteral("^obj:(\\d+) (\\d+) R$"));
        const QRegularExpressionMatch m = reference.match(key);
        if (!m.hasMatch()) return std::nullopt;
        return std::pair<int, int>{m.captured(1).toInt(), m.captured(2).toInt()};
    }
    QJsonObject entries(const std::vector<std::pair<int, int>>& ids, bool stream_data) const {
        if (!file_ || ids.empty()) return {};
        return QJsonDocument::fromJson(reader_->json_entries(file_, ids, stream_data)).object();
    }

    const ObjectReader* reader_ = nullptr;
    ObjectFile* file_ = nullptr;
    QString why_;
};

// A dictionary of the file's own that a change asks for, where it stands in the copy: a stand-in's original,
// under place_key of its place (`derived` false), or the annotation a copy of a changed one was copied from,
// under the copy's own key (`derived` true).
struct WantedOriginal {
    QString key;
    bool derived = false;
    AnnotationEntry at;
    int index = 0;
};

std::vector<WantedOriginal> wanted_originals(const ObjectsAsJson& copy,
                                             const QList<ChangedAnnotation>& changed) {
    std::vector<WantedOriginal> out;
    for (const ChangedAnnotation& one : changed) {
        if (one.copy_of)
            if (const std::optional<AnnotationEntry> found = copy.entry_at(one.copy_of->source))
                out.push_back({CopiedAnnotations::place_key(one.copy_of->source), false, *found,
                               one.copy_of->source.index});
        if (one.derived_from)
            if (const std::optional<AnnotationEntry> found = copy.entry_at(*one.derived_from))
                if (const QString key = copy.key_at(one.place); !key.isEmpty())
                    out.push_back({key, true, *found, one.derived_from->index});
    }
    return out;
}

// The dictionaries `wanted` names (those `derived` or the others), as `file` (the opened file, or the signed
// revision) holds them, by their keys.
QHash<QString, QJsonObject> read_originals(const ObjectsAsJson& file,
                                           const std::vector<WantedOriginal>& wanted, bool derived) {
    QHash<QString, QJsonObject> out;
    for (const WantedOriginal& one : wanted) {
        if (one.derived != derived) continue;
        const QJsonObject own = file.dictionary_at(one.at, one.index);
        if (!own.isEmpty()) out.insert(one.key, own);
    }
    return out;
}

// The objects that `updates` name (through references, and through what those name in turn) which the saved
// copy (`saved`) lacks and the opened file (`opened`) holds, by "obj:N G R", as qpdf's update from JSON takes
// them (a stream with its stored data): the engine leaves out of its save an appearance stream it replaced,
// which an annotation given back as the file had it names again.
QJsonObject missing_objects(const ObjectsAsJson& opened, const ObjectsAsJson& saved,
                            const QJsonObject& updates) {
    static const QRegularExpression reference(QStringLiteral("^(\\d+) (\\d+) R$"));
    QStringList needed;
    QSet<QString> looked_at;  // named already: each object is looked for once
    std::function<void(const QJsonValue&)> follow = [&](const QJsonValue& v) {
        if (v.isArray()) {
            for (const QJsonValue& item : v.toArray()) follow(item);
        } else if (v.isObject()) {
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) follow(it.value());
        } else if (v.isString() && reference.match(v.toString()).hasMatch()) {
            const QString key = QStringLiteral("obj:") + v.toString();
            if (updates.contains(key) || needed.contains(key) || looked_at.contains(key)) return;
            looked_at.insert(key);
            if (!saved.entry(key).isEmpty()) return;
            const QJsonObject object = opened.entry(key);
            if (object.isEmpty()) return;
            needed << key;
            follow(object.contains(QStringLiteral("stream"))
                       ? object.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"))
                       : object.value(QStringLiteral("value")));
        }
    };
    follow(updates);
    return opened.entries(needed, true);
}

}  // namespace

void own_appearance_written(FPDF_ANNOTATION annot) {
    // The engine reads its key as a boolean: any other value says the appearance is not its own.
    if (FPDFAnnot_HasKey(annot, kEngineAppearanceKey))
        FPDFAnnot_SetStringValue(annot, kEngineAppearanceKey,
                                 to_widestring(QStringLiteral("no")).constData());
}

bool drop_engine_appearance(FPDF_ANNOTATION annot) {
    // The engine writes its key as the boolean true; ours says "no" in a string.
    if (FPDFAnnot_GetValueType(annot, kEngineAppearanceKey) != FPDF_OBJECT_BOOLEAN ||
        !FPDFAnnot_HasKey(annot, "AP"))
        return false;
    FPDFAnnot_SetAP(annot, FPDF_ANNOT_APPEARANCEMODE_NORMAL, nullptr);
    FPDFAnnot_SetStringValue(annot, kEngineAppearanceKey, to_widestring(QStringLiteral("no")).constData());
    return true;
}

OpenedFile::OpenedFile(const QString& path)
    : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

QString OpenedFile::path() const {
    // The link the system keeps for each open file of a process opens that very file, also once its name
    // names another.
    return fd_ < 0 ? QString() : QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd_);
}

std::optional<QRectF> rect_of_placed_points(FPDF_ANNOTATION annot) {
    bool has_points = false;
    for (const char* name : kPlacedPoints) has_points = has_points || FPDFAnnot_HasKey(annot, name);
    FS_RECTF r{};
    if (!has_points || !FPDFAnnot_GetRect(annot, &r)) return std::nullopt;
    return QRectF(QPointF(std::min(r.left, r.right), std::min(r.bottom, r.top)),
                  QPointF(std::max(r.left, r.right), std::max(r.bottom, r.top)));
}

QPointF placed_point(const QRectF& from, const QRectF& to, const QPointF& p) {
    const double sx = from.width() > 0 ? to.width() / from.width() : 1.0;
    const double sy = from.height() > 0 ? to.height() / from.height() : 1.0;
    return QPointF(to.x() + (p.x() - from.x()) * sx, to.y() + (p.y() - from.y()) * sy);
}

QList<QPointF> placed_points(FPDF_ANNOTATION annot, const std::optional<QRectF>& from,
                             const QList<QPointF>& points) {
    FS_RECTF r{};
    if (points.isEmpty() || !from || !FPDFAnnot_GetRect(annot, &r)) return points;
    const QRectF to(QPointF(std::min(r.left, r.right), std::min(r.bottom, r.top)),
                    QPointF(std::max(r.left, r.right), std::max(r.bottom, r.top)));
    if (same_place(*from, to)) return points;
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF& p : points) out.append(placed_point(*from, to, p));
    return out;
}

namespace {

// Writes `bytes` over the file at `path` (its own inode: a copy opened by its descriptor stays that copy) and
// syncs it; why not, or an empty string.
QString overwrite_with(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush() || ::fsync(out.handle()) != 0)
        return QStringLiteral("the copy could not be rewritten: ") + out.errorString();
    return {};
}

// The engine's update after a file's first bytes, object by object, as it wrote them.
class EngineUpdate {
public:
    // `bytes`: the whole copy; `from`: where the engine's update starts; `latest`: where each object
    // written out plainly starts, as the copy's latest cross-reference data gives it.
    EngineUpdate(const QByteArray& bytes, qint64 from, const std::map<int, qint64>& latest)
        : bytes_(bytes), from_(from), latest_(latest) {
        starts_.insert(bytes.size());
        for (const auto& [number, offset] : latest)
            if (offset >= from) starts_.insert(offset);
        if (const qsizetype mark = bytes.lastIndexOf("startxref"); mark > from) {
            bool read = false;
            const qint64 section =
                bytes.mid(mark + 9, 24).trimmed().split('\n').first().trimmed().toLongLong(&read);
            if (read && section > from) starts_.insert(section);
        }
    }
    // Whether the update wrote object `number`.
    bool wrote(int number) const {
        const auto found = latest_.find(number);
        return found != latest_.end() && found->second >= from_;
    }
    // The objects the update wrote, by number and generation.
    std::vector<std::pair<int, int>> written() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& [number, offset] : latest_)
            if (offset >= from_) out.emplace_back(number, 0);
        return out;
    }
    // The bytes it holds of object `number`, "N 0 obj … endobj" whole: from where the object starts to where
    // the next one, or the update's cross-reference section, does. Empty when they are not that.
    QByteArray bytes_of(int number) const {
        const auto start = latest_.find(number);
        if (start == latest_.end() || start->second < from_) return {};
        const qint64 end = *starts_.upper_bound(start->second);
        const QByteArray object = bytes_.mid(start->second, end - start->second).trimmed();
        if (!object.startsWith(QByteArray::number(number) + " 0 obj") || !object.endsWith("endobj"))
            return {};
        return object;
    }

private:
    const QByteArray& bytes_;
    qint64 from_;
    const std::map<int, qint64>& latest_;
    std::set<qint64> starts_;
};

// The engine's update of a full copy (`copy`, whose update starts at `engine_from`), cut down to what differs
// from the opened file: the engine writes again every object it has read (a book's every page, link and
// font once the full-text index has read it), and what it wrote as the file holds it, or otherwise only by
// its rounding of numbers and its compression of streams, is left to the file's own bytes. The copy is
// written anew as the file's bytes followed by an update of the rest, as the engine wrote it; the clean-up
// then has only those to look at and no object of the file to give back. The cut-down copy is written at
// `trimmed_path`, a private file that only the clean-up reads (so it is not synced). Why not, or an empty
// string.
QString trimmed_engine_update(const ObjectsAsJson& opened, const QString& copy, qint64 engine_from,
                              const QString& trimmed_path) {
    QFile saved(copy);
    if (!saved.open(QIODevice::ReadOnly)) return QStringLiteral("it cannot be read: ") + saved.errorString();
    const QByteArray bytes = saved.readAll();
    saved.close();
    if (bytes.size() <= engine_from) return {};
    std::vector<std::pair<int, int>> changed;
    std::map<int, qint64> latest;
    QJsonObject trailer;
    std::set<int> sections;
    {
        const ObjectsAsJson written(opened.reader(), copy);
        if (!written.ok()) return QStringLiteral("qpdf could not read it");
        latest = written.plain_offsets();
        const EngineUpdate update(bytes, engine_from, latest);
        changed = written.unlike(update.written(), opened, true);
        trailer = written.with_trailer({})
                      .value(QStringLiteral("trailer"))
                      .toObject()
                      .value(QStringLiteral("value"))
                      .toObject();
        for (const auto& [number, generation] : changed)
            if (written.is_section(number)) sections.insert(number);
    }
    QFile out(trimmed_path);
    if (!out.open(QIODevice::WriteOnly)) return QStringLiteral("no room for the copy: ") + out.errorString();
    const auto written_out = [&out](const QByteArray& whole) {
        return out.write(whole) == whole.size() && out.flush()
                   ? QString()
                   : QStringLiteral("no room for the copy: ") + out.errorString();
    };
    // The engine wrote nothing that differs: the copy is the file's bytes alone.
    if (std::all_of(changed.begin(), changed.end(), [&](const auto& id) { return sections.count(id.first); }))
        return written_out(bytes.left(engine_from));
    const EngineUpdate update(bytes, engine_from, latest);
    AppendedUpdate trimmed(bytes.left(engine_from));
    for (const auto& [number, generation] : changed) {
        if (sections.count(number)) continue;
        const QByteArray object = update.bytes_of(number);
        if (object.isEmpty())
            return QStringLiteral("object %1 of the engine's update cannot be read").arg(number);
        trimmed.add_object_bytes(number, object);
    }
    QString unwritten;
    const QByteArray whole = trimmed.finish(trailer, &unwritten);
    if (whole.isEmpty()) return unwritten;
    return written_out(whole);
}

// `written`, a value the engine wrote again, with each number that differs from the one at its place in
// `file` (the file's own value of that object) by no more than the engine's rounding taken back from `file`.
QJsonValue with_file_numbers(const QJsonValue& written, const QJsonValue& file) {
    if (written.isDouble() && file.isDouble()) {
        const double x = written.toDouble(), y = file.toDouble();
        return std::abs(x - y) <= kEngineRounding * std::max({std::abs(x), std::abs(y), 1.0}) ? file
                                                                                              : written;
    }
    if (written.isArray() && file.isArray()) {
        QJsonArray items = written.toArray();
        const QJsonArray theirs = file.toArray();
        if (items.size() != theirs.size()) return written;
        for (qsizetype i = 0; i < items.size(); ++i) items[i] = with_file_numbers(items.at(i), theirs.at(i));
        return items;
    }
    if (written.isObject() && file.isObject()) {
        QJsonObject entries = written.toObject();
        const QJsonObject theirs = file.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (theirs.contains(it.key())) *it = with_file_numbers(*it, theirs.value(it.key()));
        return entries;
    }
    return written;
}

// The clean-up of a full copy (settle_written_copy): why it could not be done, or an empty string. The copy
// and the opened file are read in the process: the pages, their annotations and the objects that name a mark
// (an annotation set aside that no page lists any more, a form field's widget flattened away), not the whole
// file.
QString clean_full(const QString& path, const QString& original, const QList<ChangedAnnotation>& changed,
                   qint64 engine_from) {
    if (path.isEmpty()) return QStringLiteral("no file");
    QString why;
    const ObjectReader* reader = object_reader(&why);
    if (!reader) return QStringLiteral("the PDF library cannot be loaded: ") + why;
    // qpdf writes into a private folder; its output then becomes the copy's bytes.
    QTemporaryDir work;
    if (!work.isValid()) return QStringLiteral("no temporary folder");
    // What is read and rewritten: the copy, or the copy with the engine's update cut down.
    QString source = path;
    QJsonObject updates, header;
    {
        const ObjectsAsJson opened(reader, original);
        if (!original.isEmpty() && !opened.ok())
            qCWarning(bridge_log()) << "[PdfiumBridge] qpdf could not read the opened file of" << path << ":"
                                    << opened.why();
        if (engine_from > 0 && opened.ok()) {
            // Named as the copy (which may be named through its descriptor), so that the PDF library's words
            // about it name the file being saved.
            const QString named = QFile::symLinkTarget(path);
            source = work.filePath(QFileInfo(named.isEmpty() ? path : named).fileName());
            const QString untrimmed = trimmed_engine_update(opened, path, engine_from, source);
            if (!untrimmed.isEmpty()) return untrimmed;
        }
        const ObjectsAsJson copy(reader, source);
        if (!copy.ok()) {
            qCWarning(bridge_log()) << "[PdfiumBridge] qpdf could not read" << path << ":" << copy.why();
            return QStringLiteral("qpdf could not read it");
        }
        header = copy.header();
        QFile written(source);
        if (!written.open(QIODevice::ReadOnly))
            return QStringLiteral("it cannot be read: ") + written.errorString();
        // What the engine wrote from `engine_from` on (its update, cut down, or the whole copy) is all that
        // can differ from the opened file; what it wrote as the file holds it has nothing to settle.
        std::vector<std::pair<int, int>> rewritten;
        for (const auto& [number, offset] : copy.plain_offsets())
            if (offset >= engine_from) rewritten.emplace_back(number, 0);
        const std::vector<std::pair<int, int>> differing = copy.unlike(rewritten, opened, false);
        QJsonObject objects = copy.annotated(differing);
        const Noted noted = copy.objects_of(changed);
        QJsonObject marked = copy.marked(written.readAll());
        // The lists that name an annotation set aside, when the engine wrote them as the file has them.
        QStringList lists;
        for (const QString& list : noted.lists)
            if (!objects.contains(list)) lists << list;
        const QJsonObject listing = copy.entries(lists);
        for (auto it = listing.begin(); it != listing.end(); ++it) marked.insert(it.key(), it.value());
        for (auto it = marked.begin(); it != marked.end(); ++it) objects.insert(it.key(), it.value());
        const QJsonObject before = opened.ok() ? opened.entries(objects.keys()) : QJsonObject();
        const std::vector<WantedOriginal> wanted = wanted_originals(copy, changed);
        const QHash<QString, QJsonObject> originals =
            opened.ok() ? read_originals(opened, wanted, false) : QHash<QString, QJsonObject>();
        const QHash<QString, QJsonObject> derived =
            opened.ok() ? read_originals(opened, wanted, true) : QHash<QString, QJsonObject>();
        const CopiedAnnotations copies(originals);
        const QHash<QString, QJsonValue> placed = placed_originals(objects, before);
        // A page that lists an annotation still set aside loses it, and is unmarked in the same update.
        const QJsonObject pages = without_set_aside(objects, noted.set_aside);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const bool page_changed = pages.contains(it.key());
            const QJsonValue value =
                (page_changed ? pages.value(it.key()) : it.value()).toObject().value(QStringLiteral("value"));
            if (!value.isObject()) {
                if (page_changed) updates.insert(it.key(), pages.value(it.key()));
                continue;
            }
            QJsonObject dict = value.toObject();
            const QString key = it.key();
            QJsonValue own = before.value(key).toObject().value(QStringLiteral("value"));
            if (own.isUndefined() && placed.contains(key)) own = placed.value(key);
            if (own.isUndefined() && derived.contains(key)) own = derived.value(key);
            if (as_it_must_be_saved(
                    dict, own, opened.ok() ? &copies : nullptr, noted_of(noted.by_key, key),
                    listed_facts(it.value(), page_changed ? &dict : nullptr, noted.by_key, derived, key)) ||
                page_changed)
                updates.insert(it.key(), QJsonObject{{QStringLiteral("value"), dict}});
        }
        // What changed (a page that lists a new annotation, an annotation the user moved) keeps the file's
        // numbers where the engine only rounded them: its boxes, its other entries. (What the engine only
        // rounded or compressed anew is no longer in an update it wrote after the file's bytes.)
        if (opened.ok()) {
            QStringList changed_elsewhere;
            for (const std::pair<int, int>& id : differing)
                if (const QString key = object_key(ObjectRef{id.first, id.second}); !updates.contains(key))
                    changed_elsewhere << key;
            const QJsonObject written_now = copy.entries(changed_elsewhere);
            QStringList changed_keys = changed_elsewhere;
            for (auto it = updates.begin(); it != updates.end(); ++it)
                if (it.value().toObject().contains(QStringLiteral("value"))) changed_keys << it.key();
            const QJsonObject file_values = opened.entries(changed_keys);
            for (const QString& key : changed_keys) {
                const QJsonValue own = file_values.value(key).toObject().value(QStringLiteral("value"));
                const QJsonValue now = (updates.contains(key) ? updates.value(key) : written_now.value(key))
                                           .toObject()
                                           .value(QStringLiteral("value"));
                if (own.isUndefined() || now.isUndefined()) continue;
                const QJsonValue restored = with_file_numbers(now, own);
                if (restored != now) updates.insert(key, QJsonObject{{QStringLiteral("value"), restored}});
            }
        }
        // The rewrite runs even with nothing to settle: it lays the engine's update and the file it follows
        // out as one new file, and leaves out what the file no longer refers to (an annotation set aside that
        // no page lists any more, left out of a copied page).
        if (opened.ok()) {
            const QJsonObject missing = missing_objects(opened, copy, updates);
            for (auto it = missing.begin(); it != missing.end(); ++it) updates.insert(it.key(), it.value());
        }
    }
    QTemporaryFile update;
    if (!update.open() ||
        update.write(
            QJsonDocument(QJsonObject{{QStringLiteral("qpdf"), QJsonArray{header, updates}}}).toJson()) < 0 ||
        !update.flush())
        return QStringLiteral("no room for qpdf's instructions: ") + update.errorString();
    const QString out = work.filePath(QStringLiteral("clean.pdf"));
    const QString problem = reader->write_updated(source, update.fileName(), out);
    if (!problem.isEmpty()) return problem;
    QFile cleaned(out);
    if (!cleaned.open(QIODevice::ReadOnly)) return QStringLiteral("qpdf wrote nothing");
    return overwrite_with(path, cleaned.readAll());
}

// Gives each copy among `marked` (`copied`: their numbers) appearance streams of its own: every stream its
// /AP names (the original's, in the signed revision at `revision`, whose objects are `signed_objects`) is
// written into `update` again as stored there, under a new number from `next` on, and the copy names that.
// Sharing the original's streams would tie the two: a program that redraws one in place redraws both. Why
// not, or an empty string.
QString own_appearances(const ObjectsAsJson& revision, const QJsonObject& signed_objects,
                        const std::set<int>& copied, std::map<int, QJsonValue>& marked, int& next,
                        AppendedUpdate& update) {
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    std::vector<std::pair<int, QString>> streams;  // new number: the stream it copies, "obj:N G R"
    QStringList sources;
    std::function<QJsonValue(const QJsonValue&)> own = [&](const QJsonValue& v) -> QJsonValue {
        if (v.isObject()) {
            QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) *it = own(*it);
            return o;
        }
        const QString key = QStringLiteral("obj:") + v.toString();
        if (!reference.match(v.toString()).hasMatch() ||
            !signed_objects.value(key).toObject().contains(QStringLiteral("stream")))
            return v;
        streams.emplace_back(next, key);
        if (!sources.contains(key)) sources << key;
        return QStringLiteral("%1 0 R").arg(next++);
    };
    for (const int number : copied) {
        QJsonObject dict = marked[number].toObject();
        if (!dict.value(QStringLiteral("/AP")).isObject()) continue;
        dict.insert(QStringLiteral("/AP"), own(dict.value(QStringLiteral("/AP"))));
        marked[number] = dict;
    }
    if (streams.empty()) return {};
    for (const auto& [number, key] : streams)
        if (!update.add_stream(number, revision.entry(key, true).value(QStringLiteral("stream")).toObject()))
            return QStringLiteral("qpdf could not read the appearance of a duplicate");
    return {};
}

// The objects the engine's update added (numbers from `signed_count`, the signed revision's /Size, among
// `written`) that nothing names once the update after it gives the `marked` objects their values: the
// appearances the engine made up for annotations that are given back as signed. Named from the trailer of
// `now` (the engine's objects, and the trailer), from every object the update does not add and, in turn,
// from the added objects so named.
std::set<int> unnamed_additions(const QJsonObject& now, const std::map<int, QJsonValue>& marked,
                                const std::vector<std::pair<int, int>>& written, int signed_count) {
    static const QRegularExpression reference(QStringLiteral("^(\\d+) 0 R$"));
    std::set<int> added;
    for (const auto& [number, generation] : written)
        if (number >= signed_count && generation == 0) added.insert(number);
    if (added.empty()) return {};
    const auto value_of = [&](int number) -> QJsonValue {
        const auto given = marked.find(number);
        if (given != marked.end()) return given->second;
        const QJsonObject entry = now.value(QStringLiteral("obj:%1 0 R").arg(number)).toObject();
        return entry.contains(QStringLiteral("stream"))
                   ? entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"))
                   : entry.value(QStringLiteral("value"));
    };
    std::set<int> named;
    std::vector<int> to_follow;
    std::function<void(const QJsonValue&)> name = [&](const QJsonValue& v) {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) name(it.value());
        } else if (v.isArray()) {
            for (const QJsonValue& item : v.toArray()) name(item);
        } else if (const QRegularExpressionMatch m = reference.match(v.toString()); m.hasMatch()) {
            const int number = m.captured(1).toInt();
            if (added.count(number) && named.insert(number).second) to_follow.push_back(number);
        }
    };
    name(now.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")));
    static const QRegularExpression object_key(QStringLiteral("^obj:(\\d+) 0 R$"));
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QRegularExpressionMatch m = object_key.match(it.key());
        if (m.hasMatch() && !added.count(m.captured(1).toInt())) name(value_of(m.captured(1).toInt()));
    }
    for (const auto& [number, value] : marked)
        if (!added.count(number)) name(value);
    while (!to_follow.empty()) {
        const int number = to_follow.back();
        to_follow.pop_back();
        name(value_of(number));
    }
    std::set<int> unnamed;
    for (const int number : added)
        if (!named.count(number)) unnamed.insert(number);
    return unnamed;
}

// The clean-up of a signed file's update (settle_written_update): why it could not be done, or an empty
// string.
QString clean_update(const QString& path, qint64 signed_size, const QList<ChangedAnnotation>& changed) {
    if (path.isEmpty() || signed_size <= 0) return QStringLiteral("no signed revision");
    QString why;
    const ObjectReader* reader = object_reader(&why);
    if (!reader) return QStringLiteral("the PDF library cannot be loaded: ") + why;
    QFile saved(path);
    if (!saved.open(QIODevice::ReadOnly)) return QStringLiteral("it cannot be read: ") + saved.errorString();
    const QByteArray bytes = saved.readAll();
    saved.close();
    // The signed revision ends with its end-of-file mark (and a line end or two); the update follows it.
    const qsizetype last_mark = bytes.left(signed_size).lastIndexOf("%%EOF");
    if (bytes.size() <= signed_size) return {};
    if (last_mark < 0 || last_mark < signed_size - 8)
        return QStringLiteral("the signed revision does not end where the update begins");

    // The signed revision on its own, for qpdf to read its objects and where they start.
    QTemporaryFile revision_file;
    if (!revision_file.open() || revision_file.write(bytes.constData(), signed_size) != signed_size ||
        !revision_file.flush())
        return QStringLiteral("no room for the signed revision: ") + revision_file.errorString();
    const ObjectsAsJson revision(reader, revision_file.fileName());
    if (!revision.ok()) return QStringLiteral("qpdf could not read the signed revision");

    // The objects the update writes are all it can have changed, and the lists of the annotations it sets
    // aside (the engine does not write a page again for an annotation it hid). The engine writes again every
    // object it has read (every page of a book whose pages it measured), so only those the update holds
    // otherwise than the signed revision are read, here and there, not the whole of a large file.
    QJsonObject now;
    std::map<int, qint64> latest;
    std::vector<std::pair<int, int>> written;
    std::set<int> sections;  // the update's cross-reference section, when a stream
    Noted noted;
    std::vector<WantedOriginal> wanted;
    {
        const ObjectsAsJson copy(reader, path);
        noted = copy.objects_of(changed);
        wanted = wanted_originals(copy, changed);
        latest = copy.plain_offsets();
        for (const auto& [number, offset] : latest)
            if (offset >= signed_size) written.emplace_back(number, 0);
        written = copy.unlike(written, revision, true);
        for (const auto& [number, generation] : written)
            if (copy.is_section(number)) sections.insert(number);
        now = copy.with_trailer(written);
        const QJsonObject listing = copy.entries(noted.lists);
        for (auto it = listing.begin(); it != listing.end(); ++it)
            if (!now.contains(it.key())) now.insert(it.key(), it.value());
    }
    if (now.isEmpty()) return QStringLiteral("qpdf could not read it");
    QJsonObject signed_objects = revision.with_appearances(written);
    if (signed_objects.isEmpty()) return QStringLiteral("qpdf could not read the signed revision");
    // The copies' originals as signed, with their appearances, which each copy gets copies of.
    const QHash<QString, QJsonObject> originals = read_originals(revision, wanted, false),
                                      derived = read_originals(revision, wanted, true);
    for (const QJsonObject& own : originals) {
        const QJsonObject appearances = revision.appearances_of(own);
        for (auto it = appearances.begin(); it != appearances.end(); ++it)
            if (!signed_objects.contains(it.key())) signed_objects.insert(it.key(), it.value());
    }

    // What the update after the signed bytes wrote (the engine's, the only one the copy has) is compared with
    // the signed revision; what it did not write stays as signed.
    const EngineUpdate engine_update(bytes, signed_size, latest);
    auto engine_wrote = [&](int number) { return engine_update.wrote(number); };
    const QJsonObject trailer =
        now.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
    // What the update writes into an encrypted file is encrypted as the file's own objects are. Without the
    // file's key no string or stream is written: what holds one stays as the engine's update wrote it (a
    // duplicate as the engine drew it).
    const FileSeal seal =
        trailer.contains(QStringLiteral("/Encrypt")) ? file_seal(revision_file.fileName()) : FileSeal();
    const bool unsealable = seal.encrypted && !seal.readable;
    AppendedUpdate::Seal sealing;
    if (seal.encrypted)
        sealing = [seal](int number, bool stream, const QByteArray& data) -> std::optional<QByteArray> {
            const QByteArray stored = seal.readable ? sealed(seal, number, 0, stream, data) : QByteArray();
            if (stored.isEmpty() && (!seal.readable || !data.isEmpty())) return std::nullopt;
            return stored;
        };
    const CopiedAnnotations copies(originals);
    const QHash<QString, QJsonValue> placed = placed_originals(now, signed_objects);
    std::map<int, QJsonValue> marked;  // object number: its value as the update must give it
    std::set<int> copied;              // the marked objects that are copies of an original
    static const QRegularExpression object_key(QStringLiteral("^obj:(\\d+) 0 R$"));
    const QJsonObject pages = without_set_aside(now, noted.set_aside);
    for (auto it = now.begin(); it != now.end(); ++it) {
        const QRegularExpressionMatch m = object_key.match(it.key());
        if (!m.hasMatch()) continue;
        const int number = m.captured(1).toInt();
        const bool page_changed = pages.contains(it.key());
        const QJsonValue value =
            (page_changed ? pages.value(it.key()) : it.value()).toObject().value(QStringLiteral("value"));
        if (!value.isObject()) {
            if (page_changed) marked[number] = value;
            continue;
        }
        QJsonObject dict = value.toObject();
        QJsonValue as_signed = engine_wrote(number)
                                   ? signed_objects.value(it.key()).toObject().value(QStringLiteral("value"))
                                   : QJsonValue();
        if (as_signed.isUndefined() && engine_wrote(number) && placed.contains(it.key()))
            as_signed = placed.value(it.key());
        if (as_signed.isUndefined() && derived.contains(it.key())) as_signed = derived.value(it.key());
        QJsonObject copy = dict;
        const ChangedAnnotation* told = noted_of(noted.by_key, it.key());
        const bool is_copy = told && copies.copied(copy, *told);
        if (is_copy && unsealable)
            qCWarning(bridge_log()) << "[PdfiumBridge] a duplicate in the encrypted file" << path
                                    << "is saved as the engine drew it";
        if (is_copy && !unsealable) {
            dict = copy;
            copied.insert(number);
        }
        const QString key = it.key();
        if (as_it_must_be_saved(
                dict, as_signed, nullptr, told,
                listed_facts(it.value(), page_changed ? &dict : nullptr, noted.by_key, derived, key)) ||
            page_changed || copied.count(number))
            marked[number] = dict;
    }
    // What the engine added and nothing names any more (its made-up appearances of annotations given back as
    // signed) is freed: the file then holds no object the engine drew that the user did not ask for.
    const int signed_count = int(signed_objects.value(QStringLiteral("trailer"))
                                     .toObject()
                                     .value(QStringLiteral("value"))
                                     .toObject()
                                     .value(QStringLiteral("/Size"))
                                     .toDouble());
    const std::set<int> unnamed =
        signed_count > 0 ? unnamed_additions(now, marked, written, signed_count) : std::set<int>();

    // What changed keeps the signed revision's numbers where the engine only rounded them.
    for (const auto& [number, generation] : written) {
        const QString key = QStringLiteral("obj:%1 0 R").arg(number);
        const QJsonValue own = signed_objects.value(key).toObject().value(QStringLiteral("value"));
        const auto given = marked.find(number);
        const QJsonValue written_value =
            given != marked.end() ? given->second : now.value(key).toObject().value(QStringLiteral("value"));
        if (own.isUndefined() || written_value.isUndefined()) continue;
        const QJsonValue restored = with_file_numbers(written_value, own);
        if (restored != written_value) marked[number] = restored;
    }
    // Whether object `number`, `dict` its marks aside, is as signed: the signed revision then holds it.
    auto as_signed = [&](int number, const QJsonValue& dict) {
        const QJsonValue value = signed_objects.value(QStringLiteral("obj:%1 0 R").arg(number))
                                     .toObject()
                                     .value(QStringLiteral("value"));
        return !value.isUndefined() && same_value(value, dict);
    };
    auto engine_bytes = [&](int number) { return engine_update.bytes_of(number); };
    auto is_section = [&](int number) { return sections.count(number) > 0; };

    // The update the file gets follows the signed bytes and holds only what differs from them: not the
    // engine's own update, which writes again every object the engine has read (a book's every page).
    AppendedUpdate update(bytes.left(signed_size), sealing);
    // Each copy draws with appearance streams of its own, the original's as the signed revision stores them.
    int next = int(trailer.value(QStringLiteral("/Size")).toDouble());
    const QString unowned = own_appearances(revision, signed_objects, copied, marked, next, update);
    if (!unowned.isEmpty()) return unowned;
    // Each marked object that, its marks aside, is as signed, stays as the signed revision holds it; any
    // other (one the user changed, a copy, or one the signed revision keeps in an object stream) is written
    // anew without the marks, its points carried with its /Rect; what cannot be written anew, as the engine
    // wrote it.
    for (const auto& [number, dict] : marked) {
        if (as_signed(number, dict) || update.add_value(number, dict)) continue;
        const QByteArray object = engine_bytes(number);
        if (object.isEmpty())
            return QStringLiteral("object %1 of the engine's update cannot be read").arg(number);
        qCWarning(bridge_log()) << "[PdfiumBridge] object" << number << "of" << path
                                << "stays as the engine's update wrote it";
        update.add_object_bytes(number, object);
    }
    // Every other object the engine wrote otherwise than signed, as it wrote it, but its made-up appearances
    // that nothing names any more and its cross-reference section.
    for (const auto& [number, generation] : written) {
        if (marked.count(number) || unnamed.count(number) || is_section(number)) continue;
        const QByteArray object = engine_bytes(number);
        if (object.isEmpty())
            return QStringLiteral("object %1 of the engine's update cannot be read").arg(number);
        update.add_object_bytes(number, object);
    }
    // Nothing differs from the signed revision (a change and its undo): the file stays as it was signed.
    if (update.empty()) return overwrite_with(path, bytes.left(signed_size));
    // The file's count of objects is the signed revision's and what the update adds, not the engine's, whose
    // additions that nothing names are left out.
    QJsonObject counted = trailer;
    if (signed_count > 0) counted.insert(QStringLiteral("/Size"), signed_count);
    QString unwritten;
    const QByteArray whole = update.finish(counted, &unwritten);
    if (whole.isEmpty()) return unwritten;
    return overwrite_with(path, whole);
}

// The names of the marks: one of them anywhere in a file the engine wrote (it writes names as they are,
// encrypted or not, and no object streams) says the file is not as it must be saved.
bool carries_marks(const QByteArray& bytes) {
    for (const char* key : kMarkKeys)
        if (bytes.contains(QByteArray("/") + key)) return true;
    return false;
}

// Why the copy must not replace a file after its clean-up could not be done (`problem`). Even a copy that
// carries no mark holds what the engine changed while drawing annotations the user did not touch (their
// appearances, /F, grown rectangles, rounded numbers): it replaces nothing.
QString refused_after(const QString& problem) {
    return QStringLiteral(
               "deleted or edited annotations could not be settled in the written copy (%1); the "
               "file was left as it was")
        .arg(problem);
}

}  // namespace

QString settle_written_copy(const QString& copy, const QString& original,
                            const QList<ChangedAnnotation>& changed, qint64 engine_from) {
    const QString problem = clean_full(copy, original, changed, engine_from);
    return problem.isEmpty() ? problem : refused_after(problem);
}

QString settle_written_update(const QString& copy, qint64 signed_size,
                              const QList<ChangedAnnotation>& changed) {
    const QString problem = clean_update(copy, signed_size, changed);
    return problem.isEmpty() ? problem : refused_after(problem);
}

bool file_carries_marks(const QString& path) {
    QFile file(path);
    return !file.open(QIODevice::ReadOnly) || carries_marks(file.readAll());
}

}  // namespace pelmar::detail
