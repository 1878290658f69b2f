#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>

#include "bridge/detail/file_objects.h"

// The appearance streams a file's annotations bring, as the file has them. The engine's C interface gives an
// appearance's content but not its /BBox, /Matrix or /Resources, and an annotation whose appearance it lost
// (a recolour drops it; an undo gives the dictionary back only in the saved file) or one it holds only as a
// stand-in (a duplicate of a kind it cannot make) would otherwise show the engine's own drawing until the
// file is opened again. An appearance drawn by its own operators alone (no fonts, pictures or graphics
// states: shapes, carets, ink, icons) is read here with its placement, so the engine can be given the very
// same drawing, placed as every viewer places it on the annotation's rectangle. Of one that needs resources
// only its place is read: the engine takes an appearance only as content, without resources, so such an
// appearance is drawn from the file itself (FileDrawing). Read from the file's own objects in the process
// (file_objects.h), once per document and never on the GUI thread.
namespace pelmar::detail {

// One annotation's normal appearance, from a file.
struct FileLook {
    int page = 0;        // index in the file's page order
    int subtype = 0;     // engine subtype
    QRectF rect;         // normalised /Rect
    QString name;        // /NM, empty without one
    QRectF bbox;         // the stream's /BBox, normalised
    QTransform matrix;   // its /Matrix (identity without one)
    QByteArray content;  // its decoded content, plain text operators
    // The stream draws with the file's resources (a font, a picture, a graphics state): its content is not
    // read, and only the file itself can draw it (FileDrawing).
    bool needs_resources = false;
};

// The content that draws `look` on an annotation whose rectangle is `onto`, in page space, for an appearance
// whose /BBox is `onto` and whose /Matrix is the identity (what the engine makes of a content it is given):
// the stream's own drawing mapped as viewers map an appearance onto a rectangle (its box, carried by its
// matrix, scaled and moved onto the rectangle), clipped to its box. Empty when the box has no area.
QByteArray placed_look(const FileLook& look, const QRectF& onto);

class FileLooks {
public:
    FileLooks() = default;
    explicit FileLooks(QList<FileLook> looks);

    // The looks of `file`, read object by object; none when it cannot be read.
    static FileLooks read(FileObjects& file);

    // The look of the annotation on `page` with `subtype`, `rect` and /NM `name`. When `pages_as_read` it
    // must be on that page; otherwise the only one of that description in the file. Null when none, or more
    // than one, fits.
    const FileLook* find(int page, int subtype, const QRectF& rect, const QString& name,
                         bool pages_as_read) const;

    const QList<FileLook>& looks() const { return looks_; }

private:
    QList<FileLook> looks_;
};

// A document's looks, read on first ask by one of our background threads from the file it was opened from.
// Any thread.
class FileLookSource {
public:
    FileLookSource() = default;
    // Forgets a read still running (its arrival is no longer told).
    ~FileLookSource();
    FileLookSource(const FileLookSource&) = delete;
    FileLookSource& operator=(const FileLookSource&) = delete;

    // Called on the reading thread when the looks arrive after an ask found them missing. Set once, before
    // the first reset.
    void set_arrival(std::function<void()> arrived) { arrived_ = std::move(arrived); }
    // A new document, read from `file` (null: none).
    void reset(std::shared_ptr<FileObjects> file);
    // The looks once read; null meanwhile (the first ask starts the read, and its arrival is told).
    std::shared_ptr<const FileLooks> looks();

private:
    struct Load;
    QMutex mutex_;
    std::shared_ptr<Load> load_;
    std::function<void()> arrived_;
};

}  // namespace pelmar::detail
