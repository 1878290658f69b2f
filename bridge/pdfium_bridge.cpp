#include "bridge/pdfium_bridge.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPainter>
#include <QTransform>
#include <algorithm>

#include <sys/stat.h>

#include "bridge/atomic_file.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/form_environment.h"
#include "bridge/detail/glyph_names.h"
#include "bridge/detail/own_appearance.h"
#include "bridge/detail/page_image_memory.h"
#include "bridge/detail/painting_thread.h"
#include "bridge/detail/photo_page.h"
#include "bridge/detail/repaired_copy.h"
#include "bridge/pdfium/engine.h"
#include "support/logging/log_categories.h"
#include "support/logging/render_trace.h"

namespace pelmar {

namespace {

// How long an open spends reading the first pages' sizes: a document of plain pages has a few hundred read in
// that time, a screenful at least, and one of a thousand pages is not held up for all of them.
constexpr qint64 kFirstSizesMs = 20;

Failure open_failure(unsigned long code) {
    switch (code) {
        case FPDF_ERR_FILE:
            return {FailureKind::Unreadable, QStringLiteral("cannot read the file")};
        case FPDF_ERR_FORMAT:
            return {FailureKind::NotPdf, QStringLiteral("not a PDF file or damaged")};
        case FPDF_ERR_PASSWORD:
            return {FailureKind::Password, QStringLiteral("password-protected")};
        case FPDF_ERR_SECURITY:
            return {FailureKind::Security, QStringLiteral("unsupported security scheme")};
        case FPDF_ERR_PAGE:
            return {FailureKind::NotPdf, QStringLiteral("page not found or content error")};
        default:
            return {FailureKind::Engine,
                    QStringLiteral("the engine cannot load the file (error %1)").arg(code)};
    }
}

}  // namespace

PdfiumBridge::PdfiumBridge() {
    ensure_init();
    styles_.set_late_arrival([this](const QList<int>& pages) { styles_arrived(pages); });
    // The pages whose annotations wait for a look are drawn again; which they are is known under the
    // document's lock, which a reset waiting for this call may hold: every page is named.
    looks_.set_arrival([this] { styles_arrived({-1}); });
    idle_reopen_id_ = detail::IdleReopen::add([this] { return reopen_if_unused(); });
}

PdfiumBridge::~PdfiumBridge() {
    // First, holding nothing: a reopening running now is waited for.
    detail::IdleReopen::remove(idle_reopen_id_);
    // A read still running must not tell a bridge that is going.
    styles_.reset(nullptr);
    looks_.reset(nullptr);
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    free_text_pages_locked();
    end_form_locked();
    file_drawing_.reset();
    if (document_) FPDF_CloseDocument(document_);
    document_ = nullptr;
    repaired_.reset();
}

void PdfiumBridge::ensure_init() { engine::ensure_initialised(); }

void PdfiumBridge::sanitize_page_boxes(void* document, int page_count) {
    if (!document) return;
    engine::EngineLock engine;
    auto* doc = static_cast<FPDF_DOCUMENT>(document);
    for (int i = 0; i < page_count; ++i) {
        detail::EnginePage page(doc, i);
        if (!page) continue;
        float left = 0, bottom = 0, right = 0, top = 0;
        if (!FPDFPage_GetMediaBox(page.get(), &left, &bottom, &right, &top)) continue;
        const float x0 = std::min(left, right), x1 = std::max(left, right);
        const float y0 = std::min(bottom, top), y1 = std::max(bottom, top);
        FPDFPage_SetCropBox(page.get(), x0, y0, x1, y1);
        FPDFPage_SetArtBox(page.get(), x0, y0, x1, y1);
        FPDFPage_SetBleedBox(page.get(), x0, y0, x1, y1);
        FPDFPage_SetTrimBox(page.get(), x0, y0, x1, y1);
        FPDFPage_GenerateContent(page.get());
    }
}

QString PdfiumBridge::name() const { return QStringLiteral("pdfium"); }

QString PdfiumBridge::version() const { return QStringLiteral("pdfium"); }

BridgeCapabilities PdfiumBridge::capabilities() const {
    BridgeCapabilities caps;
    caps.render = caps.text = caps.search = true;
    caps.edit = false;
    caps.annotate = true;
    caps.compare = false;
    caps.merge = caps.split = true;
    caps.extra_1 = caps.extra_2 = caps.extra_3 = true;
    return caps;
}

bool PdfiumBridge::is_thread_safe() const { return true; }

// These two take neither the engine lock nor the document mutex, which a render holds for its whole length.
bool PdfiumBridge::is_open() const { return facts_.is_open(); }

QString PdfiumBridge::current_path() const { return facts_.path(); }

bool PdfiumBridge::open(const QString& path) {
    return open_document(path).ok();
}

Status PdfiumBridge::open_document(const QString& path) {
    bool repairable = false;
    const Status opened = open_unrepaired(path, &repairable);
    if (opened || !repairable) return opened;
    std::unique_ptr<detail::RepairedCopy> copy = detail::RepairedCopy::make(path);
    if (!copy) return opened;
    const Status repaired = open_repaired(path, std::move(copy));
    // The engine's own refusal says more about the file than the copy's.
    return repaired ? repaired : opened;
}

Status PdfiumBridge::open_unrepaired(const QString& path, bool* repairable) {
    if (repairable) *repairable = false;
    // Copies left beside the file by a save that was killed are removed when the file is next opened.
    if (!path.isEmpty()) remove_abandoned_temporaries(path);
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    close_locked();
    if (path.isEmpty() || !QFile::exists(path)) {
        qCWarning(bridge_log()) << "[PdfiumBridge] open failed:" << path << "file not found";
        return Failure(FailureKind::NotFound, QStringLiteral("file not found"));
    }
    document_ = FPDF_LoadDocument(detail::engine_path(path).constData(), nullptr);
    if (!document_) {
        const unsigned long refusal = FPDF_GetLastError();
        // Whatever the engine refuses, qpdf may read: damage, an encryption the engine will not open, a PDF
        // behind bytes that are not its header (other viewers open those). qpdf decides, off this thread;
        // only a file that cannot be read at all it cannot read either.
        if (repairable) *repairable = refusal != FPDF_ERR_FILE;
        Failure failure = open_failure(refusal);
        qCWarning(bridge_log()) << "[PdfiumBridge] open failed:" << path << failure.reason();
        return failure;
    }
    opened_locked(path);
    return success();
}

Status PdfiumBridge::open_repaired(const QString& path, std::unique_ptr<detail::RepairedCopy> copy) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    close_locked();
    if (!copy) return Failure(FailureKind::NotPdf, QStringLiteral("not a PDF file or damaged"));
    document_ = FPDF_LoadDocument(detail::engine_path(copy->path()).constData(), nullptr);
    if (document_ && FPDF_GetPageCount(document_) < 1) {
        FPDF_CloseDocument(document_);
        document_ = nullptr;
    }
    if (!document_) {
        qCWarning(bridge_log()) << "[PdfiumBridge] the engine cannot read the repaired copy of" << path;
        return Failure(FailureKind::NotPdf, QStringLiteral("not a PDF file or damaged"));
    }
    qCWarning(bridge_log()) << "[PdfiumBridge] opened" << path << "from a repaired copy";
    repaired_ = std::move(copy);
    read_from_copy_ = true;
    opened_locked(path);
    return success();
}

void PdfiumBridge::close_locked() {
    release_text_pages_locked();
    page_list_changed_locked();
    if (document_) {
        FPDF_CloseDocument(document_);
        document_ = nullptr;
    }
    repaired_.reset();
    read_from_copy_ = false;
    facts_.closed();
    opened_file_.reset();
    opened_file_signed_.reset();
    styles_.reset(nullptr);
    looks_.reset(nullptr);
    wanting_looks_.clear();
    from_file_.clear();
    file_drawing_.reset();
    source_files_.reset(QString());
    named_fonts_.reset();
    edited_ = false;
    pages_read_.clear();
    source_stamp_ = {};
    annotation_ids_.opened(0);
    annotation_changes_.clear();
}

void PdfiumBridge::opened_locked(const QString& path) {
    facts_.opened(path, FPDF_GetPageCount(document_));
    // The open holds the engine already: the sizes the window lays the document out with come with it.
    read_first_sizes_locked();
    annotation_ids_.opened(FPDF_GetPageCount(document_));
    annotation_changes_.clear();
    // A repaired copy is what the engine holds: its objects are the ones a save's clean-up compares with.
    opened_file_ = std::make_shared<const detail::OpenedFile>(engine_source_path());
    opened_size_ = QFileInfo(engine_source_path()).size();
    source_stamp_ = SourceStamp::of(engine_source_path());
    edited_ = false;
    pages_read_.clear();
    pages_moved_ = false;
    // Read from the very file opened, also once a save has put another at its path: one reading of its
    // objects serves every fact the view takes from the file.
    const QString opened = opened_file_->path().isEmpty() ? engine_source_path() : opened_file_->path();
    const auto objects = std::make_shared<detail::FileObjects>(opened, opened_file_);
    styles_.reset(objects);
    looks_.reset(objects);
    wanting_looks_.clear();
    from_file_.clear();
    file_drawing_ = std::make_unique<detail::FileDrawing>(opened);
    named_fonts_ = std::make_shared<detail::NamedCodeFonts>(objects);
    source_files_.reset(engine_source_path());
    own_drawn_cache_->clear();
}

bool PdfiumBridge::read_from_repaired_copy() const { return read_from_copy_; }

PdfiumBridge::SourceStamp PdfiumBridge::SourceStamp::of(const QString& path) {
    struct stat facts {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0) return {};
    return {qint64(facts.st_dev), qint64(facts.st_ino), qint64(facts.st_size),
            qint64(facts.st_ctim.tv_sec) * 1000000000 + facts.st_ctim.tv_nsec};
}

void PdfiumBridge::begin_background_use() {
    ++background_uses_;
}

void PdfiumBridge::end_background_use() {
    --background_uses_;
}

detail::IdleReopen::Outcome PdfiumBridge::reopen_if_unused() {
    using Outcome = detail::IdleReopen::Outcome;
    if (edited_) return Outcome::Done;
    if (background_uses_ > 0) return Outcome::Busy;
    // The least urgent of the engine's users: never waits for it, never goes before a thread that waits.
    const engine::EngineUseScope background(engine::EngineUse::Background);
    std::unique_lock<engine::EngineMutex> engine(engine::engine_mutex(), std::try_to_lock);
    if (!engine.owns_lock()) return Outcome::Busy;
    QMutexLocker doc(&doc_mutex_);
    if (!document_ || edited_ || pages_moved_ || pages_read_.isEmpty()) return Outcome::Done;
    if (background_uses_ > 0) return Outcome::Busy;
    const QString source = engine_source_path();
    const SourceStamp stamp = SourceStamp::of(source);
    if (stamp.size < kLargeSourceBytes || !(stamp == source_stamp_)) return Outcome::Done;
    FPDF_DOCUMENT fresh = FPDF_LoadDocument(detail::engine_path(source).constData(), nullptr);
    if (!fresh) return Outcome::Done;
    if (FPDF_GetPageCount(fresh) != page_count_locked()) {
        FPDF_CloseDocument(fresh);
        return Outcome::Done;
    }
    reload_text_pages_locked(fresh);
    end_form_locked();
    FPDF_CloseDocument(document_);
    document_ = fresh;
    // What the window shows is read again now, while it is still, so the first thing done on it afterwards
    // (a search marking a hit there, a selection, a zoom) does not wait for its pictures to be read from the
    // file again. What that keeps is a page or two, not the document's.
    for (int page : viewed_pages_)
        if (page_in_range_locked(page)) detail::EnginePage warm(document_, page);
    pages_read_.clear();
    qCInfo(bridge_log()) << "[PdfiumBridge] read" << facts_.path() << "afresh to let go of its pages' memory";
    return Outcome::Reopened;
}

void PdfiumBridge::page_read_locked(int page) {
    if (edited_ || pages_read_.contains(page)) return;
    pages_read_.insert(page);
    const int pages = page_count_locked();
    if (pages <= 0 || opened_size_ < kLargeSourceBytes) return;
    if (opened_size_ / pages * pages_read_.size() >= kMostHeldBytes)
        detail::IdleReopen::reopen_soon(idle_reopen_id_);
}

QString PdfiumBridge::engine_source_path() const {
    return repaired_ ? repaired_->path() : facts_.path();
}

void PdfiumBridge::close() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    close_locked();
    own_drawn_cache_->clear();
}

int PdfiumBridge::page_count_locked() const { return document_ ? FPDF_GetPageCount(document_) : 0; }

bool PdfiumBridge::page_in_range_locked(int page) const {
    return document_ && page >= 0 && page < page_count_locked();
}

int PdfiumBridge::page_count() {
    if (const std::optional<int> known = facts_.page_count()) return *known;
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    const int count = page_count_locked();
    facts_.set_page_count(count);
    return count;
}

QSizeF PdfiumBridge::page_size(int page) {
    if (!facts_.is_open() || page < 0) return {-1.0, -1.0};
    if (const std::optional<QSizeF> known = facts_.page_size(page)) return *known;
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {-1.0, -1.0};
    FS_SIZEF size{};
    if (!FPDF_GetPageSizeByIndexF(document_, page, &size)) return {-1.0, -1.0};
    const QSizeF answer(double(size.width), double(size.height));
    facts_.set_page_size(page, answer);
    return answer;
}

std::optional<QSizeF> PdfiumBridge::known_page_size(int page) {
    if (!facts_.is_open() || page < 0) return QSizeF(-1.0, -1.0);
    return facts_.page_size(page);
}

void PdfiumBridge::read_first_sizes_locked() {
    QElapsedTimer spent;
    spent.start();
    const int pages = page_count_locked();
    for (int page = 0; page < pages && (page == 0 || spent.elapsed() < kFirstSizesMs); ++page) {
        FS_SIZEF size{};
        if (!FPDF_GetPageSizeByIndexF(document_, page, &size)) return;
        facts_.set_page_size(page, QSizeF(double(size.width), double(size.height)));
    }
}

QPointF PdfiumBridge::page_media_origin(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {0, 0};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {0, 0};
    const FS_RECTF shown = detail::shown_box(loaded.get());
    return {double(shown.left), double(shown.bottom)};
}

struct PdfiumBridge::EngineDrawn {
    QImage image;                       // null when nothing was drawn
    QList<detail::OwnDrawn> own;        // for our own painter
    QList<detail::OwnDrawn> undecided;  // AnnotationPass::undecided
    QTransform to_device;               // page space to the image's pixels
    bool pages_as_read = false;         // the document's pages are in the file's order
    // `own` with the file's styles, begun while the engine drew (the styles were read already); null when
    // `own` is painted after the engine.
    std::unique_ptr<detail::OwnLayers> layers;
    // The page is nothing but photographs, to be drawn from them (detail::PhotoPage): nothing else was done.
    std::optional<detail::PhotoPage> photographs;
};

QImage PdfiumBridge::render_page(int page, float scale) {
    return render_page_region(page, scale, QRect());
}

QImage PdfiumBridge::render_page_region(int page, float scale, const QRect& region) {
    return render_page_unless(page, scale, region, {});
}

QImage PdfiumBridge::render_page_unless(int page, float scale, const QRect& region,
                                        const std::function<bool()>& give_up) {
    Prepared prepared = prepare_with_flags(page, scale, region, FPDF_ANNOT, StyleWait::Brief, give_up,
                                           source_files_.pictures_known_unmasked());
    if (!prepared.draw) return prepared.image;
    const QImage drawn = prepared.draw();
    if (!drawn.isNull() || (give_up && give_up())) return drawn;
    // A picture that does not decode is the engine's to draw.
    return render_with_flags(page, scale, region, FPDF_ANNOT, StyleWait::Brief, give_up);
}

IPdfBridge::Prepared PdfiumBridge::prepare_page_unless(int page, float scale, const QRect& region,
                                                       const std::function<bool()>& give_up) {
    // Only an answer known already: the caller may hold the engine, and the first ask reads the document's
    // files (the load's own ask does, right after the open).
    if (!source_files_.pictures_known_unmasked())
        return {render_page_unless(page, scale, region, give_up), {}};
    return prepare_with_flags(page, scale, region, FPDF_ANNOT, StyleWait::Brief, give_up, true);
}

IPdfBridge::Thumbnail PdfiumBridge::prepare_thumbnail(int page, float scale,
                                                      const std::function<bool()>& before_render) {
    const detail::UndecodedPhotographs::Mark mark = undecoded_->mark(page);
    // Asked before the locks: the first ask searches the document's files.
    if (source_files_.pictures_unmasked() && !undecoded_->known(page)) {
        EngineDrawn read = draw_with_engine(page, scale, QRect(), 0, nullptr, {}, Photographs::Only);
        // Decoded and drawn with neither lock held: a page on screen renders meanwhile.
        if (read.photographs) {
            render_trace::step(page, -1, "thumbnail", "photographs read");
            return {QImage(), photograph_drawing(mark, std::move(*read.photographs), {})};
        }
    }
    if (before_render && !before_render()) return {};
    return {render_page(page, scale), {}};
}

std::function<QImage()> PdfiumBridge::photograph_drawing(const detail::UndecodedPhotographs::Mark& mark,
                                                         detail::PhotoPage photographs,
                                                         std::function<bool()> give_up) const {
    return
        [mark, photographs = std::move(photographs), give_up = std::move(give_up), undecoded = undecoded_] {
            bool gave_up = false;
            const QImage drawn = photographs.draw([&] { return gave_up = give_up && give_up(); });
            if (drawn.isNull() && !gave_up) undecoded->failed(mark);
            return drawn;
        };
}

QImage PdfiumBridge::render_page_with_annotations(int page, float scale, const QRect& region) {
    return render_with_flags(page, scale, region, FPDF_ANNOT, StyleWait::Full);
}

QImage PdfiumBridge::render_page_for_print(int page, float scale, const QRect& region) {
    return render_with_flags(page, scale, region, FPDF_ANNOT | FPDF_PRINTING, StyleWait::Full);
}

quint64 PdfiumBridge::annotation_revision(int page) const {
    QMutexLocker lock(&revision_mutex_);
    return std::max(all_pages_revision_, page_revisions_.value(page, 0));
}

void PdfiumBridge::set_revision_listener(std::function<void()> listener) {
    QMutexLocker lock(&listener_mutex_);
    revision_listener_ = std::move(listener);
}

void PdfiumBridge::styles_arrived(const QList<int>& pages) {
    for (int page : pages) annotations_changed(page);
    QMutexLocker lock(&listener_mutex_);
    if (revision_listener_) revision_listener_();
}

void PdfiumBridge::annotations_changed(int page) const {
    QMutexLocker lock(&revision_mutex_);
    ++revision_counter_;
    if (page < 0) {
        all_pages_revision_ = revision_counter_;
        page_revisions_.clear();
    } else {
        page_revisions_.insert(page, revision_counter_);
    }
}

namespace {

// What an annotation is found by among the file's styles, beside its page, subtype and /NM: its /Rect, or an
// ink's the bounds of its strokes (the engine grows an ink's /Rect when it makes up an appearance for it).
QRectF style_key_rect(const detail::OwnDrawn& a) {
    return detail::style_key_rect(a.subtype, a.rect, a.strokes);
}

// Gives `a` the width, line endings and dashes the file's styles have for it, if any.
void apply_file_style(detail::OwnDrawn& a, const detail::AnnotationStyles& styles, int page, bool pages_as_read) {
    if (!a.styled_in_file) return;
    if (const std::optional<detail::AnnotationStyle> style =
            styles.find(page, a.subtype, style_key_rect(a), a.unique_name, pages_as_read))
        detail::apply_style(a, *style);
}

// The page's annotations around one engine render. The engine draws each annotation from its appearance
// stream; the ones without that it would draw nothing for (or, a text box, draw unlike other viewers) are
// read here for our own painter and kept from the engine for the render, and so are squares, circles and inks
// without appearance whose stroke the file's styles say is dashed (the engine would start or leave out their
// dashes unlike other viewers). For paper, the engine's view of the flags is turned into the printed one
// (print flag set, no-view ignored). Every flag changed is put back before the render call returns, so the
// document is as it was. Engine lock held throughout.
class AnnotationPass {
public:
    // `styles`: the file's own reading of styles, null while it runs; `page_index` and `pages_as_read` find
    // an annotation in it. `placed_from` tells the rectangle the points of the annotation at an index belong
    // to, when they moved.
    using PlacedFrom = std::function<std::optional<QRectF>(int index)>;
    AnnotationPass(FPDF_PAGE page, bool printing, const detail::AnnotationStyles* styles, int page_index,
                   bool pages_as_read, const QList<int>& drawn_elsewhere, const PlacedFrom& placed_from)
        : page_(page), styles_(styles), page_index_(page_index), pages_as_read_(pages_as_read) {
        const int count = FPDFPage_GetAnnotCount(page);
        for (int i = 0; i < count; ++i) {
            detail::EngineAnnot annot(FPDFPage_GetAnnot(page, i));
            if (!annot) continue;
            const int subtype = FPDFAnnot_GetSubtype(annot.get());
            // Form fields are the form layer's; popups open and close with their parent.
            if (subtype == FPDF_ANNOT_WIDGET || subtype == FPDF_ANNOT_POPUP) continue;
            const int flags = FPDFAnnot_GetFlags(annot.get());
            const bool shown = detail::annotation_shows(flags, printing);
            // An appearance the engine made up at an earlier render is not the file's.
            const bool has_appearance = FPDFAnnot_HasKey(annot.get(), "AP") &&
                                        !FPDFAnnot_HasKey(annot.get(), detail::kEngineAppearanceKey);
            int engine_flags = flags;
            if (drawn_elsewhere.contains(i)) {
                // Drawn from the file after the engine's render.
                engine_flags |= detail::kAnnotHidden;
            } else if (detail::painted_without_appearance(subtype) && !has_appearance) {
                if (shown) {
                    if (std::optional<detail::OwnDrawn> own =
                            detail::read_own_drawn(annot.get(), subtype, placed_from(i)))
                        own_.append(*own);
                }
                engine_flags |= detail::kAnnotHidden;
            } else if (std::optional<detail::OwnDrawn> own =
                           shown && !has_appearance ? dashed_in_file(annot.get(), subtype) : std::nullopt) {
                own_.append(*own);
                engine_flags |= detail::kAnnotHidden;
            } else {
                if (printing)
                    engine_flags = shown ? (flags & ~detail::kAnnotNoView) : (flags | detail::kAnnotHidden);
            }
            if (engine_flags == flags) continue;
            if (FPDFAnnot_SetFlags(annot.get(), engine_flags)) changed_.append({i, flags});
        }
    }
    ~AnnotationPass() {
        for (const Changed& change : changed_) {
            detail::EngineAnnot annot(FPDFPage_GetAnnot(page_, change.index));
            if (!annot) continue;
            FPDFAnnot_SetFlags(annot.get(), change.flags);
        }
    }
    AnnotationPass(const AnnotationPass&) = delete;
    AnnotationPass& operator=(const AnnotationPass&) = delete;

    const QList<detail::OwnDrawn>& own() const { return own_; }
    // The squares, circles and inks left to the engine only because the file's styles were not read yet:
    // any of them may be dashed.
    const QList<detail::OwnDrawn>& undecided() const { return undecided_; }

private:
    // A square, circle or ink (shown, without appearance) as our painter draws it when the file's styles
    // dash its stroke; nothing when they do not, or (noted as undecided) when they are not read yet. Only an
    // annotation with /BS or /Border can be dashed.
    std::optional<detail::OwnDrawn> dashed_in_file(FPDF_ANNOTATION annot, int subtype) {
        if (!detail::engine_draws_unless_dashed(subtype)) return std::nullopt;
        if (!FPDFAnnot_HasKey(annot, "BS") && !FPDFAnnot_HasKey(annot, "Border")) return std::nullopt;
        std::optional<detail::OwnDrawn> own = detail::read_own_drawn(annot, subtype);
        if (!own) return std::nullopt;
        if (!styles_) {
            undecided_.append(*own);
            return std::nullopt;
        }
        const std::optional<detail::AnnotationStyle> style =
            styles_->find(page_index_, subtype, style_key_rect(*own), own->unique_name, pages_as_read_);
        if (!style || style->dashes.isEmpty()) return std::nullopt;
        detail::apply_style(*own, *style);
        return own;
    }

    struct Changed {
        int index;       // the annotation's index on the page
        int flags;  // its own flags (written back as /F 0 where the file has none: a save's clean-up leaves
                    // that out)
    };
    FPDF_PAGE page_;
    const detail::AnnotationStyles* styles_;
    int page_index_;
    bool pages_as_read_;
    QList<Changed> changed_;
    QList<detail::OwnDrawn> own_;
    QList<detail::OwnDrawn> undecided_;
};

// Draws the page into the bitmap as FPDF_RenderPageBitmap does. With `give_up`, the engine's progressive render
// asks it between pieces of the drawing, so a render nobody waits for any more ends early; false then (the
// bitmap is half drawn). Engine lock held.
bool draw_page(FPDF_BITMAP bitmap, FPDF_PAGE page, int x, int y, int width, int height, int flags,
               const std::function<bool()>& give_up) {
    if (!give_up) {
        FPDF_RenderPageBitmap(bitmap, page, x, y, width, height, 0, flags);
        return true;
    }
    if (give_up()) return false;
    IFSDK_PAUSE pause{};
    pause.version = 1;
    pause.user = const_cast<std::function<bool()>*>(&give_up);
    pause.NeedToPauseNow = [](IFSDK_PAUSE* self) -> FPDF_BOOL {
        return (*static_cast<const std::function<bool()>*>(self->user))() ? 1 : 0;
    };
    int status = FPDF_RenderPageBitmap_Start(bitmap, page, x, y, width, height, 0, flags, &pause);
    // The engine pauses only when `give_up` said so; if it thinks better of it, the drawing goes on.
    while (status == FPDF_RENDER_TOBECONTINUED && !give_up()) status = FPDF_RenderPage_Continue(page, &pause);
    FPDF_RenderPage_Close(page);
    return status != FPDF_RENDER_TOBECONTINUED;
}

}  // namespace

PdfiumBridge::EngineDrawn PdfiumBridge::draw_with_engine(int page, float scale, const QRect& region,
                                                         int flags, const detail::AnnotationStyles* styles,
                                                         const std::function<bool()>& give_up,
                                                         Photographs photographs) {
    EngineDrawn out;
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {};
    page_read_locked(page);
    if (engine::this_thread_use() == engine::EngineUse::View && viewed_pages_[0] != page)
        viewed_pages_ = {page, viewed_pages_[0]};
    note_page_rotation(page, loaded.get());
    out.pages_as_read = !pages_moved_;
    const float width_pt = FPDF_GetPageWidthF(loaded.get());
    const float height_pt = FPDF_GetPageHeightF(loaded.get());
    const int width = int(width_pt * scale);
    const int height = int(height_pt * scale);
    if (width <= 0 || height <= 0) return {};
    // An empty region means the whole page; otherwise only the part on the page is drawn.
    const QRect whole(0, 0, width, height);
    const QRect part = region.isEmpty() ? whole : region & whole;
    if (part.isEmpty()) return {};
    if (photographs != Photographs::Never) {
        out.photographs = detail::PhotoPage::read(loaded.get(), scale, part);
        if (out.photographs || photographs == Photographs::Only) return out;
    }

    // The engine draws straight into the image's own buffer (same BGRx layout as RGB32), so the result owns
    // its pixels and no engine bitmap outlives this call. The page is placed so that the part lands at (0,
    // 0); the engine clips the rest to the bitmap.
    QImage image = detail::PageImageMemory::shared().image(part.size());
    if (image.isNull()) return {};
    // Paper white, filled by Qt's block fill: the engine's own fill walks the pixels one at a time.
    image.fill(0xFFFFFFFFu);
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(part.width(), part.height(), FPDFBitmap_BGRx, image.bits(),
                                             int(image.bytesPerLine()));
    if (!bitmap) return {};
    bool drawn = false;
    {
        std::optional<AnnotationPass> annotations;
        QList<DrawnFromFile> from_file;
        QList<int> drawn_elsewhere;
        if (flags & FPDF_ANNOT) {
            give_file_looks_locked(loaded.get(), page);
            from_file = drawn_from_file_locked(loaded.get(), page, (flags & FPDF_PRINTING) != 0);
            for (const DrawnFromFile& d : std::as_const(from_file)) drawn_elsewhere.append(d.index);
            const int listed = FPDFPage_GetAnnotCount(loaded.get());
            annotations.emplace(
                loaded.get(), (flags & FPDF_PRINTING) != 0, styles, page, out.pages_as_read, drawn_elsewhere,
                [this, page, listed](int index) -> std::optional<QRectF> {
                    if (!annotation_changes_.any_placed()) return std::nullopt;
                    return annotation_changes_.placed_from(annotation_ids_.id_at(page, index, listed));
                });
        }
        if (annotations && styles && !annotations->own().isEmpty()) {
            // Our own painting goes on beside the engine's drawing of the page.
            QList<detail::OwnDrawn> own = annotations->own();
            for (detail::OwnDrawn& annotation : own) apply_file_style(annotation, *styles, page, out.pages_as_read);
            out.to_device = detail::page_to_device(loaded.get(), -part.x(), -part.y(), width, height);
            out.layers = std::make_unique<detail::OwnLayers>(own_drawn_cache_, std::move(own), out.to_device,
                                                             part.size(), &detail::PaintingThread::shared());
        }
        drawn = draw_page(bitmap, loaded.get(), -part.x(), -part.y(), width, height, flags, give_up);
        if (drawn && !from_file.isEmpty() && file_drawing_) {
            const QTransform to_device =
                detail::page_to_device(loaded.get(), -part.x(), -part.y(), width, height);
            for (const DrawnFromFile& d : std::as_const(from_file))
                file_drawing_->draw(bitmap, part.size(), page, d.subtype, d.rect, d.name, d.onto, to_device,
                                    flags & (FPDF_ANNOT | FPDF_PRINTING));
        }
        if (annotations) {
            out.own = annotations->own();
            out.undecided = annotations->undecided();
        }
    }
    if (!drawn) {
        FPDFBitmap_Destroy(bitmap);
        return {};
    }
    if (FPDF_GetFormType(document_) != FORMTYPE_NONE) {
        // Form fields (their values and states included) come from the document's form layer; the page
        // render leaves them out. A form that also carries /XFA is drawn as the AcroForm it is: this engine
        // has no XFA, and other viewers show those fields.
        if (const detail::FormEnvironment* form = form_locked()) {
            detail::FormPage fields(*form, document_, page);
            if (fields) FPDF_FFLDraw(form->get(), bitmap, fields.get(), -part.x(), -part.y(), width, height, 0, 0);
        }
    }
    FPDFBitmap_Destroy(bitmap);
    if (!out.own.isEmpty() && !out.layers)
        out.to_device = detail::page_to_device(loaded.get(), -part.x(), -part.y(), width, height);
    out.image = std::move(image);
    return out;
}

QImage PdfiumBridge::render_with_flags(int page, float scale, const QRect& region, int flags,
                                       StyleWait wait, const std::function<bool()>& give_up) {
    return prepare_with_flags(page, scale, region, flags, wait, give_up, false).image;
}

IPdfBridge::Prepared PdfiumBridge::prepare_with_flags(int page, float scale, const QRect& region, int flags,
                                                      StyleWait wait, const std::function<bool()>& give_up,
                                                      bool photographs) {
    const int wait_ms = wait == StyleWait::Full ? detail::AnnotationStyleSource::kWaitForRead
                                                : detail::AnnotationStyleSource::kBriefWaitMs;
    // The file's styles, when already read, go into the engine's part: they say which squares, circles and
    // inks our own painter draws dashed in the engine's place.
    std::shared_ptr<const detail::AnnotationStyles> styles = styles_.ready();
    const detail::UndecodedPhotographs::Mark mark = undecoded_->mark(page);
    EngineDrawn drawn =
        draw_with_engine(page, scale, region, flags, styles.get(), give_up,
                         photographs && !undecoded_->known(page) ? Photographs::First : Photographs::Never);
    if (drawn.photographs) {
        render_trace::step(page, -1, "page", "photographs read");
        return {QImage(), photograph_drawing(mark, std::move(*drawn.photographs), give_up)};
    }
    if (!drawn.undecided.isEmpty()) {
        // The engine drew them solid for want of the styles. Waited for (holding nothing) as long as this
        // image may wait, the styles may dash one: the page is drawn again with them. When they take longer,
        // the page is noted as drawn without them and drawn again on their arrival (styles_arrived).
        styles = styles_.table(wait_ms, page);
        const bool dashed = styles && std::any_of(drawn.undecided.cbegin(), drawn.undecided.cend(),
                                                  [&](const detail::OwnDrawn& a) {
                                                      const std::optional<detail::AnnotationStyle> style =
                                                          styles->find(page, a.subtype, style_key_rect(a), a.unique_name,
                                                                       drawn.pages_as_read);
                                                      return style && !style->dashes.isEmpty();
                                                  });
        if (dashed)
            drawn = draw_with_engine(page, scale, region, flags, styles.get(), give_up, Photographs::Never);
    }
    if (drawn.image.isNull()) return {};
    if (drawn.layers) {
        {
            QPainter painter(&drawn.image);
            drawn.layers->finish(painter);
        }
        return {drawn.image, {}};
    }
    // Our own painting needs neither the engine nor the document: other renders go on meanwhile, and the
    // file's own reading of styles (a background thread's) is waited for here, holding nothing.
    if (!drawn.own.isEmpty()) {
        for (detail::OwnDrawn& annotation : drawn.own) {
            if (!annotation.styled_in_file) continue;
            if (!styles) styles = styles_.table(wait_ms, page);
            if (!styles) break;
            apply_file_style(annotation, *styles, page, drawn.pages_as_read);
        }
        QPainter painter(&drawn.image);
        for (const detail::OwnDrawn& annotation : drawn.own)
            own_drawn_cache_->paint(painter, drawn.to_device, annotation);
    }
    return {drawn.image, {}};
}

detail::FormEnvironment* PdfiumBridge::form_locked() {
    if (!form_ && document_ && FPDF_GetFormType(document_) != FORMTYPE_NONE) {
        auto made = std::make_unique<detail::FormEnvironment>(document_);
        if (*made) form_ = std::move(made);
    }
    return form_.get();
}

void PdfiumBridge::end_form_locked() {
    form_.reset();
}

QString PdfiumBridge::document_title() {
    return document_info(QStringLiteral("Title"));
}

QString PdfiumBridge::document_author() {
    return document_info(QStringLiteral("Author"));
}

QString PdfiumBridge::document_info(const QString& key) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!document_ || key.isEmpty()) return {};
    const QByteArray tag = key.toLatin1();
    return detail::read_utf16([this, &tag](void* buffer, unsigned long bytes) {
        return FPDF_GetMetaText(document_, tag.constData(), buffer, bytes);
    });
}

QList<SearchHit> PdfiumBridge::search(const QString&) { return {}; }

CompareResult PdfiumBridge::compare(const QString&, CompareMode) { return {}; }

// The engine cannot edit page text in place: these report failure, matching capabilities().edit == false.
bool PdfiumBridge::edit_text(int, const QString&, const QString&) { return false; }

bool PdfiumBridge::insert_text(int, double, double, const QString&, const QString&, double, bool, bool) {
    return false;
}

bool PdfiumBridge::delete_text_range(int, int, int) { return false; }

bool PdfiumBridge::replace_text_range(int, int, int, const QString&, const QString&, double) { return false; }

bool PdfiumBridge::insert_char(int, int, quint16) { return false; }

}  // namespace pelmar
