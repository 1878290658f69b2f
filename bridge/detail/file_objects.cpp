/*
 * Reads a PDF's objects through a function table taken from a module loaded at run time. Questions
 * put to FileObjects take its mutex, open the file on first need through ready_locked, and then
 * call the reader; the helpers that resolve references, numbers and rectangles are built on those
 * locked reads and hold no lock themselves. Finding a page goes two ways: page_object descends by
 * /Count to a single page, while pages walks the whole tree. The free functions take an already
 * opened file and do no locking, so their caller must serialise them.
 */
#include "bridge/detail/file_objects.h"

#include <QSet>

#include <algorithm>
#include <cmath>

#include "support/loadable/loadable_module.h"
#include "support/logging/log_categories.h"

namespace pelmar::detail {

LoadableModule& object_reader_module() {
    static LoadableModule module(QStringLiteral("libpelmar_object_reader.so"),
                                 QStringLiteral(PELMAR_OBJECT_READER_PATH));
    return module;
}

const ObjectReader* object_reader(QString* why) {
    return object_reader_module().api<const ObjectReader>(kObjectReaderEntry, why);
}

namespace {

// A page tree deeper than this is taken as broken (real trees are a few levels deep).
constexpr int kDeepestPageTree = 64;
// Keeps the cast of a /Count to int in range, since a 32-bit int ends near 2.1e9.
constexpr double kMostPages = 1e9;

std::optional<ObjectRef> ref_of(const PdfValue* value) {
    if (!value || !value->is(PdfValue::Kind::Reference)) return std::nullopt;
    return ObjectRef{value->object, value->generation};
}

}  // namespace

FileObjects::FileObjects(QString path, std::shared_ptr<const void> keep)
    : path_(std::move(path)), keep_(std::move(keep)) {}

// A non-null file_ implies that reader_ is set, because only the reader's own open assigns it.
FileObjects::~FileObjects() {
    if (file_) reader_->close(file_);
}

// The caller holds mutex_. The attempt is marked before it is made, so a failure is logged once
// and later calls just return false.
bool FileObjects::ready_locked() {
    if (tried_) return file_ != nullptr;
    tried_ = true;
    if (path_.isEmpty()) return false;
    QString why;
    reader_ = object_reader(&why);
    if (reader_) file_ = reader_->open(path_, &why);
    if (!file_) qCWarning(bridge_log()) << "[file objects] cannot read the objects of" << path_ << ":" << why;
    return file_ != nullptr;
}

bool FileObjects::opened() {
    const std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

PdfValue FileObjects::object_locked(ObjectRef ref) {
    if (!ready_locked()) return {};
    return reader_->object(file_, ref.number, ref.generation);
}

PdfValue FileObjects::object(ObjectRef ref) {
    const std::lock_guard lock(mutex_);
    return object_locked(ref);
}

// Takes mutex_ through object(), and std::mutex is not recursive: code already holding the lock
// must use object_locked instead, or it would deadlock.
PdfValue FileObjects::resolved(const PdfValue& value) {
    if (const std::optional<ObjectRef> ref = ref_of(&value)) return object(*ref);
    return value;
}

PdfValue FileObjects::entry(const PdfValue& dictionary, const char* key) {
    const PdfValue* found = dictionary.entry(key);
    return found ? resolved(*found) : PdfValue();
}

std::optional<double> FileObjects::number(const PdfValue& value) {
    const PdfValue read = resolved(value);
    // The finite check keeps infinities and NaN out of the rectangles and matrices built from
    // these numbers.
    if (!read.is(PdfValue::Kind::Number) || !std::isfinite(read.number)) return std::nullopt;
    return read.number;
}

std::optional<QRectF> FileObjects::rect(const PdfValue& value) {
    const PdfValue array = resolved(value);
    if (!array.is(PdfValue::Kind::Array) || array.items.size() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> item = number(array.items[size_t(i)]);
        if (!item) return std::nullopt;
        v[i] = *item;
    }
    // Sorting each axis makes the corner order irrelevant: [100 700 50 650] gives left 50, top
    // 650, right 100, bottom 700. Top is therefore the smaller y, the lower edge in PDF page
    // space.
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                  QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

// Skips whole subtrees by their /Count. For index 5 under kids counting 3 and 4, the first leaves
// 2 still to pass; as 2 is less than 4, the search goes down into the second with left at 2.
std::optional<ObjectRef> page_object(const ObjectReader& reader, ObjectFile* file, int index) {
    if (index < 0 || !file) return std::nullopt;
    const auto read = [&](ObjectRef ref) { return reader.object(file, ref.number, ref.generation); };
    const std::optional<ObjectRef> root = ref_of(reader.trailer(file).entry("Root"));
    if (!root) return std::nullopt;
    std::optional<ObjectRef> node = ref_of(read(*root).entry("Pages"));
    QSet<ObjectRef> seen;
    int left = index;  // pages still to pass before the one wanted
    // A node met again means the tree loops, so the descent stops there, as it does at the depth
    // limit.
    for (int depth = 0; node && depth < kDeepestPageTree && !seen.contains(*node); ++depth) {
        seen.insert(*node);
        const PdfValue read_node = read(*node);
        const PdfValue* kids = read_node.entry("Kids");
        if (!kids || !kids->is(PdfValue::Kind::Array)) return std::nullopt;
        std::optional<ObjectRef> next;
        for (const PdfValue& kid : kids->items) {
            const std::optional<ObjectRef> kid_ref = ref_of(&kid);
            if (!kid_ref) continue;
            const PdfValue kid_read = read(*kid_ref);
            const bool is_node = kid_read.entry("Kids") != nullptr;
            const PdfValue* count = kid_read.entry("Count");
            // A count no file of pages can hold is taken as none (the node is passed over).
            const double counted = count && count->is(PdfValue::Kind::Number) ? count->number : 0;
            // A kid without /Kids is one page whatever its /Count says. NaN fails both comparisons
            // and so also gives 0.
            const int pages = !is_node ? 1 : counted >= 0 && counted <= kMostPages ? int(counted) : 0;
            if (left < pages) {
                if (!is_node) return kid_ref;
                next = kid_ref;
                break;
            }
            left -= pages;
        }
        // Stays empty when the kids ran out before the index was reached, which ends the loop with
        // no page.
        node = next;
    }
    return std::nullopt;
}

std::optional<AnnotationEntry> annotation_entry(const ObjectReader& reader, ObjectFile* file, int page,
                                                int index) {
    const std::optional<ObjectRef> page_ref = page_object(reader, file, page);
    if (!page_ref || index < 0) return std::nullopt;
    const PdfValue dict = reader.object(file, page_ref->number, page_ref->generation);
    const PdfValue* listed = dict.entry("Annots");
    PdfValue array;
    const std::optional<ObjectRef> array_ref = ref_of(listed);
    // The list's own reference is kept as well as its content, so the result can tell a shared
    // array object from one written in the page.
    if (array_ref)
        array = reader.object(file, array_ref->number, array_ref->generation);
    else if (listed)
        array = *listed;
    if (!array.is(PdfValue::Kind::Array) || size_t(index) >= array.items.size()) return std::nullopt;
    const PdfValue& item = array.items[size_t(index)];
    // An annotation written inside the list has no object number, so only its /Popup reference can
    // be given.
    if (item.is_dictionary())
        return AnnotationEntry{*page_ref, array_ref, std::nullopt, ref_of(item.entry("Popup"))};
    const std::optional<ObjectRef> ref = ref_of(&item);
    if (!ref) return std::nullopt;
    const PdfValue annot = reader.object(file, ref->number, ref->generation);
    return AnnotationEntry{*page_ref, array_ref, ref, ref_of(annot.entry("Popup"))};
}

std::optional<ObjectRef> FileObjects::page(int index) {
    if (index < 0) return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (!ready_locked()) return std::nullopt;
    return page_object(*reader_, file_, index);
}

// Ignores /Count altogether, so the order and number of pages come from the /Kids links alone. The
// lock is held for the whole walk, hence object_locked.
QList<ObjectRef> FileObjects::pages() {
    const std::lock_guard lock(mutex_);
    QList<ObjectRef> out;
    if (!ready_locked()) return out;
    const std::optional<ObjectRef> root = ref_of(reader_->trailer(file_).entry("Root"));
    if (!root) return out;
    const std::optional<ObjectRef> top = ref_of(object_locked(*root).entry("Pages"));
    if (!top) return out;
    // Depth first, kids in order; a node is its /Kids, anything else under a node is a page.
    QSet<ObjectRef> seen;
    struct Step {
        ObjectRef node;
        int depth;
    };
    // An explicit stack instead of recursion, so a deep tree costs no call stack.
    QList<Step> stack{{*top, 0}};
    while (!stack.isEmpty()) {
        const Step step = stack.takeLast();
        if (step.depth > kDeepestPageTree || seen.contains(step.node)) continue;
        seen.insert(step.node);
        const PdfValue read = object_locked(step.node);
        const PdfValue* kids = read.entry("Kids");
        if (!kids) {
            // An object that could not be read is no dictionary and adds no page.
            if (read.is_dictionary()) out.append(step.node);
            continue;
        }
        if (!kids->is(PdfValue::Kind::Array)) continue;
        // Pushed in reverse because takeLast pops the newest: kids A, B, C go on as C, B, A, and A
        // with all below it is finished before B.
        for (auto kid = kids->items.crbegin(); kid != kids->items.crend(); ++kid)
            if (const std::optional<ObjectRef> kid_ref = ref_of(&*kid)) stack.append({*kid_ref, step.depth + 1});
    }
    return out;
}

std::optional<QByteArray> FileObjects::stream_data(ObjectRef ref) {
    const std::lock_guard lock(mutex_);
    if (!ready_locked()) return std::nullopt;
    bool decoded = false;
    QByteArray data = reader_->stream_data(file_, ref.number, ref.generation, &decoded);
    // An empty stream that decoded is returned as empty data; only a failed decoding gives
    // nothing.
    if (!decoded) return std::nullopt;
    return data;
}

}  // namespace pelmar::detail
