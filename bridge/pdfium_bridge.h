#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include <QHash>
#include <QMutex>
#include <QRectF>
#include <QSet>
#include <QString>

#include "bridge/detail/annotation_changes.h"
#include "bridge/detail/annotation_ids.h"
#include "bridge/detail/annotation_styles.h"
#include "bridge/detail/document_facts.h"
#include "bridge/detail/file_drawing.h"
#include "bridge/detail/file_looks.h"
#include "bridge/detail/idle_reopen.h"
#include "bridge/detail/own_appearance.h"
#include "bridge/detail/photo_page.h"
#include "bridge/detail/source_files.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine_api.h"

namespace pelmar {

namespace detail {
class FormEnvironment;
class NamedCodeFonts;
class OpenedFile;
class PageCopier;
class RepairedCopy;
}

// IPdfBridge on the PDFium engine.
//
// Threads: every engine call takes the process-wide engine lock (pelmar::engine::EngineLock) first, so calls
// on different bridges, character queries on text pages and pool-thread rendering never overlap inside the
// engine. Inside that lock `doc_mutex_` serialises this bridge's document-level calls and `text_mutex_` its
// whole-page text extraction (order: engine lock, text mutex, document mutex). The engine is initialised once
// per process and never shut down. A document with a form gets one engine form environment, made on first need
// (drawing, listing, filling or flattening fields), used and ended only under both locks, and ended before the
// document closes or its page list changes (the next use makes a new one).
//
// is_open, current_path, page_count and page_size answer from a copy of those facts (detail::DocumentFacts)
// without the engine lock once they are known, so the window never waits behind a render on another thread.
class PdfiumBridge : public IPdfBridge {
public:
    // An empty bridge; initialises the engine when this process has not done so yet.
    PdfiumBridge();
    // Closes the document. Text pages still open at this point are the caller's leak, not a crash.
    ~PdfiumBridge() override;
    PdfiumBridge(const PdfiumBridge&) = delete;
    PdfiumBridge& operator=(const PdfiumBridge&) = delete;

    // Initialises the engine once per process; later calls do nothing. Safe from any thread.
    static void ensure_init();
    // Sets CropBox, ArtBox, BleedBox and TrimBox of the first `page_count` pages of `document` (any engine
    // document, not necessarily an open bridge's) to the page's normalised MediaBox. Null does nothing. The
    // caller holds the engine lock.
    static void sanitize_page_boxes(void* document, int page_count);

    // Rewrites the PDF file at `path` in the process with the PDF library (detail::rewrite_with_qpdf): QDF
    // form, no object streams. The result replaces the file by rename; when the library cannot write it, or
    // warns, the file is left as it was. Works on files, not on the open document, and takes no bridge lock.
    void strip_adobe_problematic_metadata(const QString& path);

    QString name() const override;
    QString version() const override;
    BridgeCapabilities capabilities() const override;
    // Calls open_document.
    bool open(const QString& path) override;
    // Reasons: "file not found", "cannot read the file", "not a PDF file or damaged", "password-protected",
    // "unsupported security scheme", or the engine's error code.
    // A file the engine refuses but qpdf reads (without a password or with the empty one) is opened from
    // a repaired copy (detail::RepairedCopy): read_from_repaired_copy() then answers true, and current_path()
    // is still the file the caller named.
    Status open_document(const QString& path) override;
    bool read_from_repaired_copy() const override;
    Status open_unrepaired(const QString& path, bool* repairable) override;
    Status open_repaired(const QString& path, std::unique_ptr<detail::RepairedCopy> copy) override;
    void close() override;
    bool is_open() const override;
    QImage render_page(int page, float scale) override;
    // The page with its annotations and form fields, as every viewer shows it: each annotation from its
    // appearance stream, one without from our own painter where the engine draws none (own_appearance.h);
    // hidden and no-view annotations are left out.
    QImage render_page_region(int page, float scale, const QRect& region) override;
    QImage render_page_unless(int page, float scale, const QRect& region,
                              const std::function<bool()>& give_up) override;
    // A page of nothing but JPEG photographs (detail::PhotoPage) is drawn from them, each decoded no larger
    // than it shows, holding the engine only to read their bytes; any other page by the engine. So are the
    // page images above (render_page and the region renders), once the document's files are known to mask
    // no picture: their pictures then decode side by side on the threads that draw them.
    Prepared prepare_page_unless(int page, float scale, const QRect& region,
                                 const std::function<bool()>& give_up) override;
    Thumbnail prepare_thumbnail(int page, float scale, const std::function<bool()>& before_render = {}) override;
    quint64 annotation_revision(int page) const override;
    void set_revision_listener(std::function<void()> listener) override;
    bool draws_annotations() const override { return true; }
    int page_count() override;
    QSizeF page_size(int page) override;
    std::optional<QSizeF> known_page_size(int page) override;
    QPointF page_media_origin(int page) override;
    QString extract_text(int page) override;
    QString searchable_page_text(int page) override;
    QList<SearchHit> search(const QString& query) override;
    QString document_title() override;
    QString document_author() override;
    QString document_info(const QString& key) override;
    // Calls save_document.
    bool save(const QString& path) override;
    // "no document is open", or the writer's reason (detail::write_document).
    Status save_document(const QString& path,
                         const std::optional<detail::FileStamp>& expected = std::nullopt) override;
    bool has_signatures() override;
    bool edit_text(int page, const QString& old_text, const QString& new_text) override;
    // add_annotation, answering whether the document took it.
    bool annotate(int page, const Annotation& annotation) override;
    bool insert_page(int index, int width, int height) override;
    bool delete_page(int index) override;
    bool delete_pages(const QList<int>& pages) override;
    bool rotate_page(int page, int degrees) override;
    int page_rotation(int page) override;
    int known_page_rotation(int page) const override;
    bool copy_page(int page, int to) override;
    bool extract_pages(const QString& out_path, int first, int last) override;
    bool extract_pages(const QString& out_path, const QList<int>& pages) override;
    // write_page_files: the whole document is settled once for all the files.
    QList<bool> extract_page_files(const QList<PageFile>& files,
                                   const std::function<void(int tried)>& tried = {},
                                   const std::function<bool()>& given_up = {}) override;
    // write_page_files: the pages as the user sees them, copied by the PDF library from the settled document.
    Status print_to_file(const QString& out_path, const QList<int>& pages,
                         const std::function<bool()>& given_up = {}) override;
    bool merge_from(const QString& path) override;
    bool merge_files(const QStringList& paths, const QString& out_path) override;
    bool split_to_files(const QString& out_dir, const QString& base_name,
                        const std::function<bool()>& given_up = {}) override;
    bool extract_pages_raster(const QString& out_path, const QList<int>& pages, float scale) override;
    QList<Annotation> get_annotations(int page) override;
    bool annotations_absent() override;
    QList<Annotation> get_all_annotations() override;
    bool apply_annotation(int page, const Annotation& annotation) override;
    // The id the bridge gives the new annotation as it makes it.
    std::optional<int> add_annotation(int page, const Annotation& annotation) override;
    bool clear_annotations(int page) override;
    bool clear_all_annotations() override;
    bool delete_annotation_at(int page, const QRectF& rect, const QString& type) override;
    bool delete_annotations_by_type(int page, const QString& type) override;
    bool update_annotation(int page, int id, const AnnotationChange& change) override;
    bool delete_annotation(int page, int id) override;
    std::optional<qint64> set_aside_annotation(int page, int id) override;
    bool bring_back_annotation(int page, qint64 token) override;
    QList<Bookmark> get_bookmarks() override;
    bool set_bookmark(const Bookmark& bookmark) override;
    bool remove_bookmark(int index) override;
    bool clear_bookmarks() override;
    QList<Link> get_links(int page) override;
    QList<Link> get_all_links() override;
    CompareResult compare(const QString& other_path, CompareMode mode) override;
    bool is_thread_safe() const override;
    TextPageHandle load_text_page(int page) override;
    bool text_page_complete(TextPageHandle handle) override;
    void close_text_page(TextPageHandle handle) override;
    int text_char_count(TextPageHandle handle) override;
    QString text_extract(TextPageHandle handle) override;
    QString text_extract_range(TextPageHandle handle, int start, int count) override;
    QRectF char_box(TextPageHandle handle, int index) override;
    quint32 char_unicode(TextPageHandle handle, int index) override;
    int char_index_at(TextPageHandle handle, double x, double y, double x_tolerance,
                      double y_tolerance) override;
    QString char_font_family(TextPageHandle handle, int index) override;
    double char_font_size(TextPageHandle handle, int index) override;
    int char_font_flags(TextPageHandle handle, int index) override;
    QColor char_color(TextPageHandle handle, int index) override;
    bool insert_text(int page, double x, double y, const QString& text, const QString& font, double size,
                     bool bold, bool italic) override;
    bool delete_text_range(int page, int start, int count) override;
    bool replace_text_range(int page, int start, int count, const QString& text, const QString& font,
                            double size) override;
    bool insert_char(int page, int index, quint16 code) override;
    bool insert_pdf_at(const QString& path, int index) override;
    bool move_page(int from, int to) override;
    bool crop_page(int page, const QRectF& rect, CropBoxes boxes) override;
    bool extract_cropped_page(const QString& out_path, int page, const QRectF& rect) override;
    QString current_path() const override;
    // Standard Helvetica words in text render mode 3, one text object per word; the page's content is
    // regenerated once for the whole list.
    bool add_invisible_text(int page, float scale, const QList<PlacedWord>& words) override;

    // Draws with the engine's annotation flag, so each annotation's appearance stream is in the image.
    QImage render_page_with_annotations(int page, float scale, const QRect& region = QRect()) override;
    QImage render_page_for_print(int page, float scale, const QRect& region = QRect()) override;
    // Through the document's form environment (pdfium_forms.cpp).
    QList<FormFieldRecord> form_fields() override;
    Status fill_form_field(const QString& name, const QVariant& value) override;
    Status flatten_form_fields(QList<int>* pages = nullptr) override;
    QList<PageImageRecord> page_images(int page) override;
    QImage page_image(int page, int index) override;
    void begin_background_use() override;
    void end_background_use() override;

    // A file at least this large may leave much of itself in the engine's memory once its pages were read.
    static constexpr qint64 kLargeSourceBytes = 16LL << 20;
    // What the pages read may leave in the engine's memory, reckoned at the file's mean bytes per page,
    // before the document is read afresh without waiting for the window to be still (IdleReopen::
    // reopen_soon).
    static constexpr qint64 kMostHeldBytes = 48LL << 20;

    // Reads the open document afresh from its file, so the engine lets go of what it kept of the pages read
    // (their pictures' bytes above all), when that is safe and worth it: the document was never changed in
    // the engine (its edits live nowhere else), its file is large and still the very one it was read from
    // (same device, inode, size and time of change), some page was read since, no background work holds the
    // bridge (begin_background_use) and the engine has lain unused a moment (IdleReopen). Text pages handed
    // out are read again from the fresh document; the form environment is made again on its next use. Busy
    // when the document is in use; Reopened when it was read afresh; Done otherwise, the old document kept
    // whenever the file does not open as before. Any thread; never waits for the engine lock. The still
    // window's release asks this of every open bridge.
    detail::IdleReopen::Outcome reopen_if_unused();

private:
    // Page count of the open document; the caller holds the engine lock and doc_mutex_.
    int page_count_locked() const;
    // Whether the document holds a signature: one the engine counts, or one qpdf finds in the file the
    // document was opened from (the engine counts none in a form written in the catalog itself).
    bool has_signatures_locked();
    // Reads, with no lock held while reading, whether the opened file holds a signature, for
    // has_signatures_locked to answer at once. Takes doc_mutex_ only for a moment; never the engine lock.
    void learn_whether_signed();
    // True when a document is open and 0 <= page < page count; same locking as page_count_locked.
    bool page_in_range_locked(int page) const;
    // Index on the loaded `page` (number `page_index`) of the listed annotation `id`, and its subtype when
    // asked; nullopt when the id names no listed annotation. Engine lock and doc_mutex held.
    std::optional<int> listed_annotation_locked(FPDF_PAGE page, int page_index, int id, int* subtype);
    // Takes the annotation at `index` off the loaded `page` (number `page_index`), its id with it, so the ids of
    // the page's others stay theirs. Engine lock and doc_mutex held.
    bool remove_annotation_locked(FPDF_PAGE page, int page_index, int index);
    // Inserts every page of the file at `path` at `index` (clamped); shared by merge_from and insert_pdf_at.
    bool import_file_at(const QString& path, int index);
    // The one way the open document becomes a PDF file a user gets (save_document, and through
    // write_page_files every copy of pages): the engine's copy goes into a new file beside `path` holding
    // the locks, and then, holding none, it is settled against the opened file (the engine's drawing marks
    // and ours out, what the user did not change as the file has it: engine_marks.h), read back, refused
    // when a mark is left, and only then renamed over `path`. `whole_for_pages`: a copy to take pages from,
    // always written in full (a signature cannot cover a copy of some pages); otherwise a signed file is
    // written as an update after its signed bytes. `pages`, when given, receives the copy's page count. A
    // refusal leaves `path` byte for byte and says why. With `expected`, `path` is replaced only while it is
    // still that very file.
    Status write_settled_copy(const QString& path, bool whole_for_pages, int* pages = nullptr,
                              const std::optional<detail::FileStamp>& expected = std::nullopt);
    // Writes each of `files` from one settled copy of the whole document (write_settled_copy) with qpdf's
    // copy of pages, which keeps their boxes and their annotations key for key and carries along the form
    // with the fields of those pages, and reads the settled copy once for all of them (detail::PageCopier);
    // each file is read back before it replaces anything. Every file is tried, and `tried` (when given)
    // told, holding no lock, the index of each and whether it was written; the first failure's reason is
    // answered ("no such page" for a page outside the document). A target that is no file name, or a copy
    // that cannot be settled, refuses every file before any is tried. `given_up` (when given) is asked before
    // the copy of the document and before each file: true stops the writing there, with a Cancelled failure ("cancelled") unless one came
    // before; the files written stay, and the others are not tried (a file is never left half-written).
    Status write_page_files(const QList<PageFile>& files,
                            const std::function<void(int index, bool written)>& tried = {},
                            const std::function<bool()>& given_up = {});
    // One of write_page_files' files, copied by `copier` from the settled copy `whole` of `count` pages.
    Status write_page_file(detail::PageCopier& copier, const QString& whole, const PageFile& file, int count);

    // Draws the page (or `region` of it) at `scale` with the engine's render `flags`. A screen image waits
    // only briefly for the file's own reading of annotation styles (and is drawn again when it arrives);
    // paper and exported images wait for it. A null image once `give_up` (when given) answered true between
    // two pieces of the engine's drawing.
    enum class StyleWait { Brief, Full };
    QImage render_with_flags(int page, float scale, const QRect& region, int flags, StyleWait wait,
                             const std::function<bool()>& give_up = {});
    // The same in two steps: with `photographs`, a page of nothing but photographs comes back as what draws
    // it from them without the engine (detail::PhotoPage), read holding the engine only.
    Prepared prepare_with_flags(int page, float scale, const QRect& region, int flags, StyleWait wait,
                                const std::function<bool()>& give_up, bool photographs);
    // What draws `photographs` of the page `mark` names (taken before they were read), with neither lock
    // held; a drawing that fails other than by `give_up` leaves the page to the engine from then on.
    std::function<QImage()> photograph_drawing(const detail::UndecodedPhotographs::Mark& mark,
                                               detail::PhotoPage photographs,
                                               std::function<bool()> give_up) const;
    // The engine's part of render_with_flags, under the engine lock: the page image with what the engine
    // draws, and the annotations left to our own painter. `styles` (null while the file's reading runs)
    // says which squares, circles and inks are dashed. A page PhotoPage can draw is only read for it, when
    // `photographs` asks; with Photographs::Only any other page is left undrawn, for a caller that must not
    // render before it has let go of everything (a thumbnail's).
    enum class Photographs { Never, First, Only };
    struct EngineDrawn;
    EngineDrawn draw_with_engine(int page, float scale, const QRect& region, int flags,
                                 const detail::AnnotationStyles* styles, const std::function<bool()>& give_up,
                                 Photographs photographs);

    // Releases the engine objects of every text page still handed out; the caller holds the engine lock and
    // doc_mutex_. Runs before the document closes.
    void release_text_pages_locked();
    // The same, and frees the handles themselves; for the bridge's end.
    void free_text_pages_locked();

    // What page images of `page` show has changed (every page for -1): annotation_revision moves on. Called
    // under the engine lock before the change, so a render that reads the old number is known to be old.
    void annotations_changed(int page) const;
    // The file's own reading of annotation styles arrived after `pages` were drawn without it: they are out
    // of date, and the revision listener hears of it. On the reading thread.
    void styles_arrived(const QList<int>& pages);
    // Our own change moved `annot` on `page` from where `before` read it (its /Rect, an ink's strokes): the
    // file's styles find it at its new place. Engine lock and doc_mutex_ held.
    void note_style_move_locked(int page, FPDF_ANNOTATION annot, const detail::OwnDrawn& before);
    // Which annotation's file appearance the annotation at `index` of `page` (loaded as `loaded`) shows: its
    // own, as the file has it, once the user's changes on it are all undone; or, a duplicate's stand-in, its
    // original's. -1 for any other (a change of the user's on it asks for its own drawing).
    int file_look_source_locked(FPDF_PAGE loaded, int page, int index);
    // The annotation at `index` on `page` is to show the appearance the opened file gives its original (a
    // duplicate's stand-in) or itself (one an undo gave back all it had): given now when the file's looks
    // are read, else at the page's first drawing after they are. Engine lock and doc_mutex_ held.
    void want_file_look_locked(FPDF_PAGE loaded, int page, int index);
    // Gives the annotations of `page` waiting for their file's look that look, once the looks are read.
    // Engine lock and doc_mutex_ held.
    void give_file_looks_locked(FPDF_PAGE loaded, int page);
    // An annotation of `page` drawn from the opened file (detail::FileDrawing): where it is in the page's
    // list, what it is in the file, and where its appearance goes.
    struct DrawnFromFile {
        int index = 0;
        int subtype = 0;
        QRectF rect;
        QString name;
        QRectF onto;
    };
    // Those of `page` to draw now (shown, and still as the file has them or a copy of it); forgets those that
    // changed since. Engine lock and doc_mutex_ held.
    QList<DrawnFromFile> drawn_from_file_locked(FPDF_PAGE loaded, int page, bool printing);

    // Records the loaded page's rotation for known_page_rotation.
    void note_page_rotation(int page, FPDF_PAGE loaded);
    // Page indices change meaning (open, close, insert, delete, copy, move, import): the known rotations are
    // dropped and the form environment is ended. Engine lock and doc_mutex_ held.
    void page_list_changed_locked();

    // The open document's form environment, made on first need; null without a document, for a document
    // without a form, or when the engine refuses one. Engine lock and doc_mutex_ held; valid until
    // end_form_locked or the next page-list change.
    detail::FormEnvironment* form_locked();
    // Ends the form environment, if any. Engine lock and doc_mutex_ held.
    void end_form_locked();
    // The file the engine reads the open document from: the repaired copy, else the opened path.
    QString engine_source_path() const;
    // Closes the open document, if any, and forgets what was known of it. Engine lock and doc_mutex_ held.
    void close_locked();
    // Records the document just loaded as `path`'s. Engine lock and doc_mutex_ held.
    void opened_locked(const QString& path);
    // Reads the sizes of the first pages into the facts, for as long as kFirstSizesMs allows (the first page's
    // always), so the window lays a document out when it opens without waiting for the engine.
    void read_first_sizes_locked();
    // The document is changed by the call that says so: from now on it is never read afresh.
    void edited_locked() { edited_ = true; }
    // `page` was loaded: once the pages read hold much of a large file, the document is to be read afresh
    // soon. Engine lock and doc_mutex_ held.
    void page_read_locked(int page);
    // Gives every text page handed out (and not emptied by a close) its engine objects again from `fresh`, a
    // second reading of the same file, and lets go of the ones from the open document. Engine lock and
    // doc_mutex_ held.
    void reload_text_pages_locked(FPDF_DOCUMENT fresh);

    // Which file, as it was, the document was read from: a reopening reads it only while it is the same.
    struct SourceStamp {
        qint64 device = -1, inode = -1, size = -1, changed_ns = -1;
        static SourceStamp of(const QString& path);
        bool operator==(const SourceStamp&) const = default;
    };

    FPDF_DOCUMENT document_ = nullptr;
    // This bridge's reopening, asked when the window is still (detail::IdleReopen).
    int idle_reopen_id_ = 0;
    // Background work between begin_background_use and end_background_use.
    std::atomic<int> background_uses_{0};
    // A call changed the document since it was opened. Under doc_mutex_.
    std::atomic<bool> edited_{false};
    // The pages read since the document was loaded: the engine may hold their pictures. Under doc_mutex_.
    QSet<int> pages_read_;
    // The last two pages drawn for the view (the newest first, -1 for none): a document read afresh reads
    // them again at once. Under doc_mutex_.
    std::array<int, 2> viewed_pages_{-1, -1};
    // The file the document was read from as it was then. Under doc_mutex_.
    SourceStamp source_stamp_;
    // The repaired copy the document was read from; null for a file the engine read itself. Removed only
    // after the document closes.
    std::unique_ptr<detail::RepairedCopy> repaired_;
    std::atomic<bool> read_from_copy_{false};
    // The size of the file the document was read from: an update after signed bytes starts there. Under
    // doc_mutex_.
    qint64 opened_size_ = 0;
    // The file the document was opened from, held open: a save's clean-up compares with it.
    std::shared_ptr<const detail::OpenedFile> opened_file_;
    // Whether qpdf finds a signed signature field in that file; read on first need. Under doc_mutex_.
    std::optional<bool> opened_file_signed_;
    // The last token handed out to an annotation set aside (set_aside_annotation). Under doc_mutex_.
    qint64 set_aside_count_ = 0;
    // The ids get_annotations names each page's annotations by, kept through every change the bridge makes to
    // a page's annotations or to the page list. Under doc_mutex_.
    detail::AnnotationIds annotation_ids_;
    // Which annotations carry a change of the user's. Under doc_mutex_.
    detail::AnnotationChanges annotation_changes_;
    // Line endings and border styles of the file's annotations, read from the file on first need.
    detail::AnnotationStyleSource styles_;
    // The appearances the opened file's annotations draw by their own operators, read on first need; and the
    // annotations (page, index) still to be given theirs. The list is under doc_mutex_.
    detail::FileLookSource looks_;
    QList<std::pair<int, int>> wanting_looks_;
    // The annotations (by page) whose file appearance needs the file's resources: drawn from the opened file
    // itself, loaded a second time on first need. Under doc_mutex_ (and the engine lock).
    QList<std::pair<int, DrawnFromFile>> from_file_;
    std::unique_ptr<detail::FileDrawing> file_drawing_;
    // Whether any page may hold an annotation, and whether thumbnails of photograph pages may skip the
    // engine: the files the pages came from, and the annotations made since.
    detail::SourceFiles source_files_;
    // Pages whose photographs did not decode: drawn by the engine from then on. Shared with the drawings.
    std::shared_ptr<detail::UndecodedPhotographs> undecoded_ =
        std::make_shared<detail::UndecodedPhotographs>();
    // Our own painting of annotations, kept for page images drawn again at the same scale.
    // Shared with a page's painting on another thread, which may end after the bridge.
    std::shared_ptr<detail::OwnDrawnCache> own_drawn_cache_ = std::make_shared<detail::OwnDrawnCache>();
    // The page list changed since the file was opened, so page indices no longer name the file's pages.
    // Under doc_mutex_.
    bool pages_moved_ = false;
    // The glyph names of the opened file's fonts whose codes are not Unicode, read from the file's own objects
    // on first need, outside the engine lock; null without a document. The pointer is under doc_mutex_.
    std::shared_ptr<detail::NamedCodeFonts> named_fonts_;
    std::unique_ptr<detail::FormEnvironment> form_;  // guarded by doc_mutex_ (and the engine lock)
    QSet<void*> live_text_pages_;  // handles from load_text_page not yet given back, emptied or not
    // Open state, path, page count and known page sizes; written with doc_mutex_ held, read without it.
    detail::DocumentFacts facts_;
    mutable QMutex doc_mutex_;
    QMutex text_mutex_;
    // Guards known_rotations_ only, and is never held while the engine works.
    mutable QMutex rotation_mutex_;
    QHash<int, int> known_rotations_;
    // Guards the three revision members only; never held while the engine works.
    mutable QMutex revision_mutex_;
    mutable quint64 revision_counter_ = 0;
    mutable quint64 all_pages_revision_ = 0;
    mutable QHash<int, quint64> page_revisions_;
    // Guards revision_listener_; held while it is called.
    QMutex listener_mutex_;
    std::function<void()> revision_listener_;
};

}  // namespace pelmar
