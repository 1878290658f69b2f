#include "bridge/pdfium_bridge.h"

#include <QFile>
#include <QMutexLocker>
#include <algorithm>

#include "app/logging/log_categories.h"
#include "bridge/atomic_file.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/form_environment.h"
#include "bridge/pdfium/engine.h"

namespace pelmar {

namespace {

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

PdfiumBridge::PdfiumBridge() { ensure_init(); }

PdfiumBridge::~PdfiumBridge() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    release_text_pages_locked();
    end_form_locked();
    if (document_) FPDF_CloseDocument(document_);
    document_ = nullptr;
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

// These two take only the document mutex (never the engine lock): cheap, and still race-free against open/close.
bool PdfiumBridge::is_open() const {
    QMutexLocker doc(&doc_mutex_);
    return document_ != nullptr;
}

QString PdfiumBridge::current_path() const {
    QMutexLocker doc(&doc_mutex_);
    return path_;
}

bool PdfiumBridge::open(const QString& path) {
    return open_document(path).ok();
}

Status PdfiumBridge::open_document(const QString& path) {
    // Copies left beside the file by a save that was killed are removed when the file is next opened.
    if (!path.isEmpty()) remove_abandoned_temporaries(path);
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    release_text_pages_locked();
    page_list_changed_locked();
    if (document_) {
        FPDF_CloseDocument(document_);
        document_ = nullptr;
    }
    path_.clear();
    if (path.isEmpty() || !QFile::exists(path)) {
        qCWarning(bridge_log()) << "[PdfiumBridge] open failed:" << path << "file not found";
        return Failure(FailureKind::NotFound, QStringLiteral("file not found"));
    }
    document_ = FPDF_LoadDocument(detail::engine_path(path).constData(), nullptr);
    if (!document_) {
        Failure failure = open_failure(FPDF_GetLastError());
        qCWarning(bridge_log()) << "[PdfiumBridge] open failed:" << path << failure.reason();
        return failure;
    }
    path_ = path;
    return success();
}

void PdfiumBridge::close() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    release_text_pages_locked();
    page_list_changed_locked();
    if (document_) FPDF_CloseDocument(document_);
    document_ = nullptr;
    path_.clear();
}

int PdfiumBridge::page_count_locked() const { return document_ ? FPDF_GetPageCount(document_) : 0; }

bool PdfiumBridge::page_in_range_locked(int page) const {
    return document_ && page >= 0 && page < page_count_locked();
}

int PdfiumBridge::page_count() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    return page_count_locked();
}

QSizeF PdfiumBridge::page_size(int page) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {-1.0, -1.0};
    FS_SIZEF size{};
    if (!FPDF_GetPageSizeByIndexF(document_, page, &size)) return {-1.0, -1.0};
    return {double(size.width), double(size.height)};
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

QImage PdfiumBridge::render_page(int page, float scale) {
    return render_page_region(page, scale, QRect());
}

QImage PdfiumBridge::render_page_region(int page, float scale, const QRect& region) {
    // Flags 0: annotations are drawn by the viewer's own layer, not baked into the page image. Form fields
    // are not in that layer, so they are drawn here.
    return render_with_flags(page, scale, region, 0);
}

QImage PdfiumBridge::render_page_with_annotations(int page, float scale, const QRect& region) {
    return render_with_flags(page, scale, region, FPDF_ANNOT);
}

QImage PdfiumBridge::render_with_flags(int page, float scale, const QRect& region, int flags) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page)) return {};
    detail::EnginePage loaded(document_, page);
    if (!loaded) return {};
    note_page_rotation(page, loaded.get());
    const float width_pt = FPDF_GetPageWidthF(loaded.get());
    const float height_pt = FPDF_GetPageHeightF(loaded.get());
    const int width = int(width_pt * scale);
    const int height = int(height_pt * scale);
    if (width <= 0 || height <= 0) return {};
    // An empty region means the whole page; otherwise only the part on the page is drawn.
    const QRect whole(0, 0, width, height);
    const QRect part = region.isEmpty() ? whole : region & whole;
    if (part.isEmpty()) return {};

    // The engine draws straight into the image's own buffer (same BGRx layout as RGB32), so the result owns its
    // pixels and no engine bitmap outlives this call. The page is placed so that the part lands at (0, 0); the
    // engine clips the rest to the bitmap.
    QImage image(part.size(), QImage::Format_RGB32);
    if (image.isNull()) return {};
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(part.width(), part.height(), FPDFBitmap_BGRx, image.bits(),
                                             int(image.bytesPerLine()));
    if (!bitmap) return {};
    FPDFBitmap_FillRect(bitmap, 0, 0, part.width(), part.height(), 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bitmap, loaded.get(), -part.x(), -part.y(), width, height, 0, flags);
    if (!(flags & FPDF_ANNOT) && FPDF_GetFormType(document_) == FORMTYPE_ACRO_FORM) {
        // The page's own widget appearances come from the document's form layer.
        if (const detail::FormEnvironment* form = form_locked()) {
            detail::FormPage fields(*form, document_, page);
            if (fields) FPDF_FFLDraw(form->get(), bitmap, fields.get(), -part.x(), -part.y(), width, height, 0, 0);
        }
    }
    FPDFBitmap_Destroy(bitmap);
    return image;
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
