#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "bridge/detail/object_reader.h"

// A document's file read as its own objects, in the process, one object at a time (object_reader.h): the
// facts the view needs that the engine does not give (a font's glyph names, the border styles, line endings
// and appearance streams of annotations) come from here, never from a run of the whole file through a
// program. The file is opened on the first question (which loads the reading
// module then) and kept open while this lives, one per document; a file that cannot be opened is tried once.
//
// Threads: any; one mutex serialises the reads of the file. Slow only at the first question (the file's
// cross-reference data is read then, about 50 ms for a book of a thousand pages), so never ask while holding
// the engine lock or on the GUI thread.
namespace pelmar {
class LoadableModule;
}

namespace pelmar::detail {

struct ObjectRef {
    int number = 0;
    int generation = 0;
    bool operator==(const ObjectRef&) const = default;
};

inline size_t qHash(const ObjectRef& ref, size_t seed = 0) {
    return ::qHashMulti(seed, ref.number, ref.generation);
}

// The module that reads the objects. Tests only: to name another file of the module before the first read.
pelmar::LoadableModule& object_reader_module();
// Its table, loaded on the first call; null, with the loader's words in `why`, when it cannot be loaded.
const ObjectReader* object_reader(QString* why);

// The object of page `index` (0-based, the order of the page tree) of `file`, opened by `reader`, found
// through the tree's /Count entries, reading only the nodes on the way; nothing when there is no such page.
// The caller uses `file` from one thread at a time.
std::optional<ObjectRef> page_object(const ObjectReader& reader, ObjectFile* file, int index);
// Where the annotation at `index` of that page's /Annots is: the page's object, the list's when it is an
// object of its own, and the annotation's own object when it is one (nothing for one written inside the
// list).
struct AnnotationEntry {
    ObjectRef page;
    std::optional<ObjectRef> list;
    std::optional<ObjectRef> object;
    std::optional<ObjectRef> popup;  // its /Popup
};
// Nothing when the page or the entry is missing.
std::optional<AnnotationEntry> annotation_entry(const ObjectReader& reader, ObjectFile* file, int page,
                                                int index);

class FileObjects {
public:
    // The file at `path` (the engine's source of the document); `keep` lives as long as this, for a path that
    // names an opened file only while something holds it open.
    explicit FileObjects(QString path, std::shared_ptr<const void> keep = {});
    ~FileObjects();
    FileObjects(const FileObjects&) = delete;
    FileObjects& operator=(const FileObjects&) = delete;

    // The object `ref`; Null when the file or the object cannot be read.
    PdfValue object(ObjectRef ref);
    // `value` itself, or the object it refers to (one step: a reference to a reference stays one).
    PdfValue resolved(const PdfValue& value);
    // The entry `key` of `dictionary` (a dictionary or a stream), resolved; Null when there is none.
    PdfValue entry(const PdfValue& dictionary, const char* key);
    // `value`, resolved, as a number; nothing when it is none.
    std::optional<double> number(const PdfValue& value);
    // `value`, resolved, as a rectangle (/Rect, /BBox): four numbers, each possibly by reference, its corners
    // in either order; nothing when it is not one.
    std::optional<QRectF> rect(const PdfValue& value);

    // The object of page `index` (0-based, the order of the file's page tree), found through the tree's
    // /Count entries, reading only the nodes on the way; nothing when the file has no such page.
    std::optional<ObjectRef> page(int index);
    // Every page's object in the order of the page tree (a node met twice is passed over the second time);
    // empty when the file cannot be read.
    QList<ObjectRef> pages();
    // The data of stream `ref` with the filters every reader knows undone; nothing when it is no stream,
    // cannot be read, or keeps a filter of another kind (a picture's).
    std::optional<QByteArray> stream_data(ObjectRef ref);

    // Whether the file was opened (false before the first question and when it could not be).
    bool opened();

private:
    bool ready_locked();
    PdfValue object_locked(ObjectRef ref);

    const QString path_;
    const std::shared_ptr<const void> keep_;
    std::mutex mutex_;
    bool tried_ = false;
    const ObjectReader* reader_ = nullptr;
    ObjectFile* file_ = nullptr;
};

}  // namespace pelmar::detail
