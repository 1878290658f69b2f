#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "bridge/detail/file_stamp.h"
#include "bridge/records.h"
#include "bridge/result.h"

namespace pelmar {

namespace detail {
class RepairedCopy;
}

// Which page boxes a crop sets: the CropBox alone, or the MediaBox as well.
enum class CropBoxes { CropOnly, CropAndMedia };

// The one interface through which the program reads and changes PDF documents. One bridge holds at most one
// open document; pages are numbered from 0 and a page outside 0 .. page_count() - 1 gives the operation's
// neutral result (false, empty, 0, null) and changes nothing. Geometry is in PDF points, y up, in the
// engine's page space unless an operation says it is relative to the MediaBox origin (see page_media_origin).
// Opening and saving say why they failed through open_document and save_document; other failures show only as
// neutral results. Nothing is thrown.
//
// Threads and ownership: a bridge whose is_thread_safe() is true serialises its own document-level calls, so
// the viewer may call render_page from pool threads while the GUI thread uses the same bridge. A
// TextPageHandle belongs to one thread at a time and must be closed before the bridge's document is closed.
// Returned images and records are independent copies owned by the caller. The owner of a bridge deletes it;
// registries never do.
class IPdfBridge {
public:
    virtual ~IPdfBridge() = default;

    // Registry name of the bridge.
    virtual QString name() const = 0;
    // Version text of the engine.
    virtual QString version() const = 0;
    // What this bridge can do; ask before calling an optional operation.
    virtual BridgeCapabilities capabilities() const = 0;
    // Opens `path`, first closing any open document. False (bridge left closed) when the file is missing or
    // the engine cannot load it.
    virtual bool open(const QString& path) = 0;
    // Same as open, with the reason of a failure. The default answers open()'s outcome with an Engine failure
    // of unknown reason; a bridge that knows why overrides this form and lets open() call it, so a subclass
    // of such a bridge that changes opening overrides this form too.
    virtual Status open_document(const QString& path);
    // True while the open document was read from a repaired copy of its file (the engine refused the file
    // itself): the file at current_path() is not what the document holds, so saving it asks for a new name
    // and leaves that file as it is. The base never repairs: false.
    virtual bool read_from_repaired_copy() const { return false; }
    // Opening in two steps, for a caller that must not wait for a repair (the window's thread): as
    // open_document, except that a file the engine refuses is not repaired here; `repairable` (when given)
    // then answers true when qpdf may read past the refusal. The caller makes the repaired copy off its
    // thread (detail::RepairedCopy::make) and hands it to open_repaired. The base opens as open_document and
    // never calls a refusal repairable.
    virtual Status open_unrepaired(const QString& path, bool* repairable);
    // Opens `copy` (the repaired copy of `path`, made after open_unrepaired refused `path`) as `path`'s
    // document, first closing any open document: read_from_repaired_copy() then answers true. The bridge
    // owns the copy from here and removes it when the document closes, or at once when it cannot load it.
    // The base cannot read a copy: an Engine failure.
    virtual Status open_repaired(const QString& path, std::unique_ptr<detail::RepairedCopy> copy);
    // Closes the document, if any. Close every TextPageHandle first.
    virtual void close() = 0;
    // True while a document is open.
    virtual bool is_open() const = 0;
    // The page at `scale` pixels per point (1.0 = 72 dpi) on white; a null image on failure.
    virtual QImage render_page(int page, float scale) = 0;
    // The part `region` (device pixels of the page image at `scale`, clipped to it) of the page at `scale`;
    // a null image on failure or when nothing of the region lies on the page. The base renders the whole page
    // and cuts the region out; an engine that can draw a part alone should override it (high zooms depend on
    // it).
    virtual QImage render_page_region(int page, float scale, const QRect& region);
    // As render_page_region (the whole page for an empty `region`), for a render that may not be wanted any
    // more by the time it would end: `give_up` is asked between pieces of the drawing (on the rendering thread),
    // and once it answers true the render stops, frees the engine and answers a null image. The base asks it
    // once, before rendering.
    virtual QImage render_page_unless(int page, float scale, const QRect& region,
                                      const std::function<bool()>& give_up);
    // A small picture of the page at `scale` for its thumbnail, as render_page draws it. A bridge may draw it
    // more cheaply where nothing of the difference shows at that size (a page of photographs drawn from the
    // photographs decoded small, holding the engine only to read them). `before_render` (when given) is called,
    // holding nothing, before the page is drawn the full way: background work may wait there for the foreground,
    // and answers false when the page is not wanted any more (a null image then). The base calls it, then
    // render_page.
    struct Prepared {
        QImage image;                  // the picture, when it is drawn already
        // Else what draws it: any thread, needs neither the bridge nor its document. A null image from it (a
        // photograph that does not decode) leaves the picture to render_page.
        std::function<QImage()> draw;
    };
    using Thumbnail = Prepared;
    virtual Thumbnail prepare_thumbnail(int page, float scale, const std::function<bool()>& before_render = {});
    // prepare_thumbnail's picture, drawn to the end on this thread (by render_page when its draw gives none).
    QImage render_thumbnail(int page, float scale, const std::function<bool()>& before_render = {});
    // render_page_unless's image, in the same two steps: a bridge may hand back what draws it without the
    // engine (a page of photographs, read holding the engine and decoded without it), for a caller that holds
    // the engine to let go of it before drawing. The drawing asks `give_up` too, and gives a null image once
    // it answered true, or when a picture does not decode (render_page_unless then draws the page). The base
    // draws the page at once.
    virtual Prepared prepare_page_unless(int page, float scale, const QRect& region,
                                         const std::function<bool()>& give_up);
    // A number that grows whenever what a page image of `page` shows of its annotations and form fields
    // changes in the open document (an annotation written, changed or removed, a field filled, the page list
    // changed): an image rendered while it was lower is out of date. Cheap, any thread; 0 from a bridge that
    // draws no annotations into its page images.
    virtual quint64 annotation_revision(int page) const;
    // `listener` is called, on any thread, when annotation_revision moves on by itself: the bridge learnt
    // something after pages were drawn that changes how they look (a file's own reading of its annotations'
    // styles, done in the background). It must only hand the news to its own thread. One listener at a time;
    // null removes it, and returns once no call to the old one runs. The base never calls it.
    virtual void set_revision_listener(std::function<void()> listener);
    // Whether render_page and render_page_region draw the document's annotations into the page image; when
    // not, the viewer paints every annotation itself. The base does not.
    virtual bool draws_annotations() const;
    // Number of pages; 0 without a document.
    virtual int page_count() = 0;
    // Page width and height in points; (-1, -1) without a document or for a page out of range.
    virtual QSizeF page_size(int page) = 0;
    // The page's size as page_size answers it, when that is known without waiting for the engine (so the GUI
    // thread may ask while pages render); nullopt when only the engine can tell yet. The base answers
    // page_size, for bridges that answer at once.
    virtual std::optional<QSizeF> known_page_size(int page);
    // Lower-left corner of the page's shown box (its CropBox within its MediaBox; the MediaBox when it has no
    // CropBox): the offset between page space and the "MediaBox-relative" coordinates some operations use, so
    // that they match the page as rendered. (0, 0) when unknown.
    virtual QPointF page_media_origin(int page);
    // The page's whole text; empty on failure.
    virtual QString extract_text(int page) = 0;
    // The page's text as search reads it: one unit per character of its text page
    // (searchable_text::character_unit), so positions are character indices as TextLayer numbers them; empty
    // when the page has no text or its text cannot be loaded.
    virtual QString searchable_page_text(int page);
    // The text searchable_page_text reads, of a page loaded already (load_text_page).
    QString searchable_text_of(TextPageHandle handle);
    // Hits of `query` in the document.
    virtual QList<SearchHit> search(const QString& query) = 0;
    // Title from the document metadata; empty when none.
    virtual QString document_title() = 0;
    // Author from the document metadata; empty when none.
    virtual QString document_author();
    // One entry of the document's information dictionary by its key ("Title", "Author", "Subject",
    // "Keywords", "Creator", "Producer", "CreationDate", "ModDate"), as text; empty when none. The base
    // answers Title and Author through the two calls above.
    virtual QString document_info(const QString& key);
    // Writes the document to `path`: a document with signatures as an incremental update after the bytes of
    // the file it was opened from (so each signature still covers the revision it signed), any other in full.
    // Never leaves a partly written file over an existing one.
    virtual bool save(const QString& path) = 0;
    // Same as save, with the reason of a failure; default and overriding as for open_document. With
    // `expected`, the file at `path` is replaced only while it still is that file (looked at just before the
    // new one takes its place): when another writer changed it meanwhile, it stays as that writer left it and
    // the answer says so. The base does not look.
    virtual Status save_document(const QString& path,
                                 const std::optional<detail::FileStamp>& expected = std::nullopt);
    // True when the open document has signature fields (save then appends an update); false by default.
    virtual bool has_signatures();
    // In-place text edit; false when the bridge cannot edit text (capabilities().edit).
    virtual bool edit_text(int page, const QString& old_text, const QString& new_text) = 0;
    // Writes one annotation into `page`; rectangle and ink points relative to the MediaBox origin.
    virtual bool annotate(int page, const Annotation& annotation) = 0;
    // Inserts a blank page of width x height points at `index`.
    virtual bool insert_page(int index, int width, int height) = 0;
    // Deletes one page.
    virtual bool delete_page(int index) = 0;
    // Deletes a set of pages given by their indices before the call; repeated and out-of-range indices are
    // ignored.
    virtual bool delete_pages(const QList<int>& pages) = 0;
    // Sets the page's absolute rotation (clockwise degrees, normalised to 0, 90, 180 or 270).
    virtual bool rotate_page(int page, int degrees) = 0;
    // The page's present rotation in clockwise degrees (0, 90, 180 or 270); -1 when unknown.
    virtual int page_rotation(int page);
    // The page's rotation as last seen by a render or a rotation call, answered without waiting for the
    // engine (so the GUI thread may ask while pages render); -1 when the page was not seen since it was last
    // moved, or the bridge does not track it.
    virtual int known_page_rotation(int page) const;
    // Inserts a copy of page `page` (content, rotation, annotations) so that it ends up at index `to`
    // (clamped to 0 .. page_count()); the document is unchanged on failure.
    virtual bool copy_page(int page, int to);
    // Writes pages first .. last (inclusive, clamped to the document) to a new file.
    virtual bool extract_pages(const QString& out_path, int first, int last) = 0;
    // Writes the listed pages, in list order, to a new file; out-of-range indices are dropped.
    virtual bool extract_pages(const QString& out_path, const QList<int>& pages) = 0;
    // One file of pages of the document, in list order (a page may repeat).
    struct PageFile {
        QString path;
        QList<int> pages;
    };
    // Writes each of `files` as extract_pages does and answers, file by file, whether it was written; a file
    // naming no page, or a page outside the document, is not. `tried` (when given) is called on the caller's
    // thread, holding none of the bridge's locks, after each file is tried, with how many were tried so far.
    // `given_up` (when given) is asked before each file: true leaves that file and the rest unwritten.
    // The base calls extract_pages for each file; a bridge that takes the pages from a copy of the whole
    // document makes that copy once for all of them.
    virtual QList<bool> extract_page_files(const QList<PageFile>& files,
                                           const std::function<void(int tried)>& tried = {},
                                           const std::function<bool()>& given_up = {});
    // Writes the listed pages, in list order (a page may repeat), to a new file as a printer would get them:
    // each page with its boxes, annotations and form fields, the document as it is now (unsaved changes
    // included). `given_up` (when given) is asked before the pages are written: true leaves `out_path` as it
    // was and answers a Cancelled failure ("cancelled"). The base calls extract_pages.
    virtual Status print_to_file(const QString& out_path, const QList<int>& pages,
                                 const std::function<bool()>& given_up = {});
    // Appends every page of the file at `path`.
    virtual bool merge_from(const QString& path) = 0;
    // Writes the pages of several files, in list order, to `out_path`; false when none could be used.
    virtual bool merge_files(const QStringList& paths, const QString& out_path) = 0;
    // Writes each page to "<base_name>_NNNN.pdf" in `out_dir`; `base_name` must be one plain file-name
    // component. `given_up` (when given) is asked before each file: true answers false, leaving the rest.
    virtual bool split_to_files(const QString& out_dir, const QString& base_name,
                                const std::function<bool()>& given_up = {}) = 0;
    // Writes the listed pages as images rendered at `scale` into a new PDF.
    virtual bool extract_pages_raster(const QString& out_path, const QList<int>& pages, float scale);
    // The page's annotations (without links, popups, widgets and the like).
    virtual QList<Annotation> get_annotations(int page) = 0;
    // True when no page of the document can hold an annotation, known without loading a page: get_annotations
    // would give every page nothing. False when not sure. The first ask may read the document's files: call
    // it off the GUI thread and holding no lock of the bridge's.
    virtual bool annotations_absent() { return false; }
    // The annotations of every page, page by page.
    virtual QList<Annotation> get_all_annotations() = 0;
    // Same as annotate.
    virtual bool apply_annotation(int page, const Annotation& annotation) = 0;
    // Writes one annotation as apply_annotation does and answers the id get_annotations names it by from then
    // on, the one to update or delete that very annotation by; nothing when the document did not take it, -1
    // when it took it but lists it under no id (a kind get_annotations leaves out). The base calls
    // apply_annotation and takes the id the page's list gained.
    virtual std::optional<int> add_annotation(int page, const Annotation& annotation);
    // Removes every annotation of the page.
    virtual bool clear_annotations(int page) = 0;
    // Removes every annotation of every page.
    virtual bool clear_all_annotations() = 0;
    // Removes one annotation of `type` at `rect` (MediaBox-relative).
    virtual bool delete_annotation_at(int page, const QRectF& rect, const QString& type);
    // Removes the page's annotations of one type; links, popups and form fields are never removed this way.
    virtual bool delete_annotations_by_type(int page, const QString& type);
    // Changes the annotation `id` (as get_annotations reports it) in place: only what `change` sets, so its
    // other keys and its place in the page's list stay. False when the page has no such annotation.
    virtual bool update_annotation(int page, int id, const AnnotationChange& change);
    // Removes the annotation `id` (as get_annotations reports it); the page's other annotations keep their ids.
    virtual bool delete_annotation(int page, int id);
    // Takes the annotation `id` off the page as delete_annotation does, keeping its very object aside (hidden,
    // holding its place among the page's annotations, left out of a saved file) so that
    // bring_back_annotation can return it whole: every key, its appearance and its pop-up. The ids of the
    // page's other annotations stay. The token naming what was set aside; nothing when the bridge cannot keep
    // it (the annotation then stays), and the base cannot.
    virtual std::optional<qint64> set_aside_annotation(int page, int id);
    // Returns the annotation set aside under `token` on `page` as it was; false when the page holds none.
    virtual bool bring_back_annotation(int page, qint64 token);
    // The outline as a flat pre-order list with parent indices.
    virtual QList<Bookmark> get_bookmarks() = 0;
    // Adds or changes an outline entry.
    virtual bool set_bookmark(const Bookmark& bookmark) = 0;
    // Removes an outline entry.
    virtual bool remove_bookmark(int index) = 0;
    // Removes the whole outline.
    virtual bool clear_bookmarks() = 0;
    // The page's link annotations.
    virtual QList<Link> get_links(int page) = 0;
    // The links of every page, page by page.
    virtual QList<Link> get_all_links() = 0;
    // Compares the document with another file.
    virtual CompareResult compare(const QString& other_path, CompareMode mode) = 0;
    // True when the bridge serialises its own calls.
    virtual bool is_thread_safe() const = 0;
    // Loads the page's text for character queries; null on failure. Close it with close_text_page.
    virtual TextPageHandle load_text_page(int page);
    // Releases a handle of this bridge; null is ignored.
    virtual void close_text_page(TextPageHandle handle);
    // Whether every character of the loaded page reads as it will: false when a fact of the file they need (the
    // glyph names of a font whose codes are not Unicode) was not read because the caller held the engine lock
    // (the file is never read under it). Load the page again without holding the lock for the whole text.
    virtual bool text_page_complete(TextPageHandle handle);
    // Number of characters of the text page; 0 for a null handle.
    virtual int text_char_count(TextPageHandle handle);
    // The whole text of the text page.
    virtual QString text_extract(TextPageHandle handle) = 0;
    // `count` characters from character `start`; empty for count <= 0.
    virtual QString text_extract_range(TextPageHandle handle, int start, int count) = 0;
    // The character's box in points, page space; a zero rectangle on failure.
    virtual QRectF char_box(TextPageHandle handle, int index);
    // The character's Unicode code; 0 for an index out of range.
    virtual quint32 char_unicode(TextPageHandle handle, int index);
    // Index of the character at (x, y) within the tolerances; -1 when none.
    virtual int char_index_at(TextPageHandle handle, double x, double y, double x_tolerance,
                              double y_tolerance) = 0;
    // Name of the character's font; empty when unknown.
    virtual QString char_font_family(TextPageHandle handle, int index);
    // The character's visible size in points.
    virtual double char_font_size(TextPageHandle handle, int index);
    // PDF font descriptor flags of the character's font.
    virtual int char_font_flags(TextPageHandle handle, int index);
    // The colour the character is drawn in (always opaque); opaque black when unknown.
    virtual QColor char_color(TextPageHandle handle, int index);
    // Inserts a text run at a point; false when the bridge cannot edit text.
    virtual bool insert_text(int page, double x, double y, const QString& text, const QString& font,
                             double size, bool bold, bool italic) = 0;
    // Deletes characters of the page's text; false when the bridge cannot edit text.
    virtual bool delete_text_range(int page, int start, int count) = 0;
    // Replaces characters of the page's text; false when the bridge cannot edit text.
    virtual bool replace_text_range(int page, int start, int count, const QString& text, const QString& font,
                                    double size) = 0;
    // Inserts one UTF-16 code unit into the page's text; false when the bridge cannot edit text.
    virtual bool insert_char(int page, int index, quint16 code) = 0;
    // Inserts every page of another file at `index` (clamped to 0 .. page_count()).
    virtual bool insert_pdf_at(const QString& path, int index) = 0;
    // Moves a page so that it ends up at index `to`; the document is unchanged on failure.
    virtual bool move_page(int from, int to) = 0;
    // Makes `rect` (relative to the shown box, unrotated; see page_media_origin) the page's CropBox. With
    // CropBoxes::CropOnly the MediaBox stays, so the cut-away content is hidden, not lost; with CropAndMedia
    // the MediaBox becomes the same box, so other programs cannot show the cut-away content either. Either
    // way a second crop works inside the first. False, page unchanged, for a box under 1 x 1 point.
    virtual bool crop_page(int page, const QRectF& rect, CropBoxes boxes) = 0;
    // Writes one page cropped to `rect` (MediaBox-relative) to a new file.
    virtual bool extract_cropped_page(const QString& out_path, int page, const QRectF& rect) = 0;
    // Adds `words` to the page as text that is not drawn but is found, selected and copied like any text (a
    // recognised scan's text layer); each word is stretched over its box, given in pixels of the page drawn at
    // `scale`. False, page unchanged, when the bridge cannot add text; the base cannot.
    virtual bool add_invisible_text(int page, float scale, const QList<PlacedWord>& words);
    // The page drawn with its annotations (and form fields) in, as printed and exported pages show them; the
    // base draws the page alone.
    virtual QImage render_page_with_annotations(int page, float scale, const QRect& region = QRect());
    // The page as it goes to paper: as render_page_with_annotations, but with the annotations flagged for
    // printing (no-view ones included) and without those not flagged so. The base draws what
    // render_page_with_annotations draws.
    virtual QImage render_page_for_print(int page, float scale, const QRect& region = QRect());
    // The document's form fields, one record per field in page order; empty without a form or when the bridge
    // cannot read forms.
    virtual QList<FormFieldRecord> form_fields();
    // Gives field `name` the value `value` as a user filling it would: text for a text field, an option's label
    // for a choice, true/false (or the on-state's name) for a check box, an export value for a radio group.
    // The field's appearance is rebuilt. Fails with the reason (no such field, read-only, value refused) and
    // changes nothing then; the base cannot fill forms.
    virtual Status fill_form_field(const QString& name, const QVariant& value);
    // Draws the form fields into their pages so they no longer change and takes their widgets off the pages;
    // the pages' other annotations and links stay annotations. `pages` receives the pages changed.
    virtual Status flatten_form_fields(QList<int>* pages = nullptr);
    // The images placed on the page.
    virtual QList<PageImageRecord> page_images(int page);
    // The pixels of image `index` of the page at its own size; null when there is no such image.
    virtual QImage page_image(int page, int index);
    // Path given to the last successful open; empty after close.
    virtual QString current_path() const = 0;
    // Work on another thread (a lease's: printing, detection, recognition, a scan) uses the bridge from
    // begin_background_use until end_background_use: the document stays as it is meanwhile, not read afresh
    // to free memory. Calls nest; any thread. The base keeps no count.
    virtual void begin_background_use() {}
    virtual void end_background_use() {}
};

}  // namespace pelmar
