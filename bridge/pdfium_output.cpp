// Saving, extraction, merging and splitting of PdfiumBridge. Every file is written to a temporary file in the
// target's folder and renamed into place, so no failed write leaves a half-written file over a good one.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTemporaryDir>
#include <limits>

#include "bridge/atomic_file.h"
#include "bridge/detail/document_writer.h"
#include "bridge/detail/engine_marks.h"
#include "bridge/detail/engine_util.h"
#include "bridge/detail/qpdf_rewrite.h"
#include "bridge/detail/saved_copy_check.h"
#include "bridge/detail/set_aside.h"
#include "bridge/detail/update_repair.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "support/logging/log_categories.h"

namespace pelmar {

namespace {

// Files this small hold no usable page.
constexpr qint64 kMinimumOutputBytes = 1024;

QByteArray page_range(const QList<int>& pages) {
    QStringList numbers;
    for (int page : pages) numbers << QString::number(page + 1);
    return numbers.join(QLatin1Char(',')).toLatin1();
}

// Imports `pages` of `source` into a new document, trying the engine's index import, then a page-range text,
// then one page at a time. A null document when none of them yields a page.
detail::EngineDocument import_pages_as_they_are(FPDF_DOCUMENT source, const QList<int>& pages) {
    {
        detail::EngineDocument target = detail::EngineDocument::create();
        if (target &&
            FPDF_ImportPagesByIndex(target.get(), source, pages.constData(),
                                    static_cast<unsigned long>(pages.size()), 0) &&
            target.page_count() > 0)
            return target;
    }
    {
        detail::EngineDocument target = detail::EngineDocument::create();
        if (target && FPDF_ImportPages(target.get(), source, page_range(pages).constData(), 0) &&
            target.page_count() > 0)
            return target;
    }
    detail::EngineDocument target = detail::EngineDocument::create();
    if (!target) return {};
    for (int page : pages)
        FPDF_ImportPages(target.get(), source, page_range({page}).constData(), target.page_count());
    return target.page_count() > 0 ? std::move(target) : detail::EngineDocument();
}

// `pages` of `source` in a new document as the user sees them: annotations deleted but kept for an undo are
// left out. `left_out`, when given, counts them.
detail::EngineDocument import_pages(FPDF_DOCUMENT source, const QList<int>& pages, int* left_out = nullptr) {
    detail::EngineDocument target = import_pages_as_they_are(source, pages);
    const int count = target ? detail::leave_out_set_aside(target.get(), 0, target.page_count()) : 0;
    if (left_out) *left_out = count;
    return target;
}

// What was left out of the pages written at `path` (import_pages; `left_out` of them) is still among the
// objects the engine wrote: qpdf's clean-up writes the file again without them. Called holding no lock, as
// qpdf takes its time.
void clean_copied_pages(const QString& path, int left_out) {
    if (left_out > 0 && !detail::drop_engine_marks(detail::qpdf_program(), path))
        qCWarning(bridge_log()) << "[PdfiumBridge] deleted annotations stay unlisted in" << path;
}

bool large_enough(const QString& path) {
    return QFileInfo(path).size() > kMinimumOutputBytes;
}

QPageSize page_size_in_points(const QSizeF& size) {
    return QPageSize(size, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
}

}  // namespace

bool PdfiumBridge::save(const QString& path) {
    return save_document(path).ok();
}

Status PdfiumBridge::save_document(const QString& path, const std::optional<detail::FileStamp>& expected) {
    // One save of any document at a time puts a file in place; a rewrite beside the window waits for it.
    // Taken before the engine, so a save waiting here holds nothing the window needs.
    QMutexLocker files(&detail::saved_files_mutex());
    std::optional<engine::EngineLock> engine(std::in_place);
    std::optional<QMutexLocker<QMutex>> doc(std::in_place, &doc_mutex_);
    if (!document_) return Failure(FailureKind::NoDocument, QStringLiteral("no document is open"));
    // A full save lays the file out anew, so a signature's byte ranges would no longer point at what it
    // signed; an update after the opened file's bytes keeps every signed revision as it was.
    const detail::WriteMode mode =
        has_signatures_locked() ? detail::WriteMode::Incremental : detail::WriteMode::Full;
    const int pages = page_count_locked();
    const QString opened = facts_.path();
    const qint64 kept = opened_size_;
    const bool settle = mode == detail::WriteMode::Incremental || engine_marks_ || opened_file_;
    const std::shared_ptr<const detail::OpenedFile> original = opened_file_;
    std::unique_ptr<AtomicFile> copy;
    const Status engine_wrote = detail::write_engine_copy(document_, path, mode, copy);
    // What follows reads and rewrites the copy only: the engine is free for the window and its painters.
    doc.reset();
    engine.reset();
    if (!engine_wrote) {
        qCWarning(bridge_log()) << "[PdfiumBridge] save failed:" << path << engine_wrote.reason();
        return engine_wrote;
    }
    // Before the copy replaces anything it becomes the file the user must get: the engine's update of an
    // encrypted file mended; the annotations deleted since the open out of their pages, the engine's drawing
    // marks and our own out, every annotation the user did not change as the opened file had it (in a
    // signed file, by one more update after the engine's, which leaves the signed bytes alone). Then it is
    // read back: the engine may report success for a copy no other reader opens, and such a copy replaces
    // nothing. So whenever the program stops, the file at `path` is either the old one or the clean new one.
    const QString numbered_as = original ? original->path() : QString();
    const auto settled = [&](const QString& written) {
        if (mode == detail::WriteMode::Incremental) detail::mend_appended_xref_stream(written, kept);
        // The engine's own copy is read back first: a copy qpdf cannot read is not the engine's to settle.
        const QString problem = detail::saved_copy_problem(written, opened, pages);
        if (!problem.isEmpty() || !settle) return problem;
        const QString program = detail::qpdf_program();
        const QString unsettled = mode == detail::WriteMode::Incremental
                                      ? detail::settle_written_update(program, written, kept)
                                      : detail::settle_written_copy(program, written, numbered_as);
        if (!unsettled.isEmpty()) return unsettled;
        // What the clean-up wrote is read back too: an update appended by hand, and a full copy, which our
        // write of qpdf's output may have left short (a disk that filled meanwhile) though it carries no mark.
        return detail::saved_copy_problem(written, opened, pages);
    };
    const auto last_look = [&](const QString& written) {
        const QString problem = settled(written);
        if (!problem.isEmpty()) return problem;
        // Another writer may have put its file at the path while this one was written (looked at last, right
        // before the rename): it is not replaced.
        if (expected && detail::FileStamp::of(path) != expected)
            return QStringLiteral("the file was changed by another program while it was being saved; it was left "
                                  "as that program wrote it");
        return QString();
    };
    const Status written = detail::commit_engine_copy(*copy, path, last_look);
    if (!written) qCWarning(bridge_log()) << "[PdfiumBridge] save failed:" << path << written.reason();
    return written;
}

bool PdfiumBridge::has_signatures() {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    return document_ && has_signatures_locked();
}

bool PdfiumBridge::has_signatures_locked() {
    if (FPDF_GetSignatureCount(document_) > 0) return true;
    if (!opened_file_signed_)
        opened_file_signed_ = opened_file_ && detail::file_is_signed(opened_file_->path());
    return *opened_file_signed_;
}

bool PdfiumBridge::extract_pages_impl(const QString& out_path, const QList<int>& pages, int& left_out) {
    if (pages.isEmpty() || !detail::is_file_path(out_path)) return false;
    detail::EngineDocument target = import_pages(document_, pages, &left_out);
    if (!target) return false;
    sanitize_page_boxes(target.get(), target.page_count());
    return detail::write_document(target.get(), out_path).ok() && large_enough(out_path);
}

bool PdfiumBridge::extract_pages(const QString& out_path, int first, int last) {
    int left_out = 0;
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        const int count = page_count_locked();
        if (count == 0) return false;
        last = std::min(last, count - 1);
        first = std::max(first, 0);
        if (last < first) return false;
        QList<int> pages;
        for (int page = first; page <= last; ++page) pages << page;
        if (!extract_pages_impl(out_path, pages, left_out)) return false;
    }
    clean_copied_pages(out_path, left_out);
    return true;
}

bool PdfiumBridge::extract_pages(const QString& out_path, const QList<int>& pages) {
    int left_out = 0;
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        const int count = page_count_locked();
        if (count == 0 || pages.isEmpty()) return false;
        QList<int> kept;
        for (int page : pages)
            if (page >= 0 && page < count) kept << page;
        if (!extract_pages_impl(out_path, kept, left_out)) return false;
    }
    clean_copied_pages(out_path, left_out);
    return true;
}

Status PdfiumBridge::print_to_file(const QString& out_path, const QList<int>& pages) {
    if (!detail::is_file_path(out_path))
        return Failure(FailureKind::BadTarget, QStringLiteral("not a file name"));
    // The engine's own copy of pages leaves their crop box, the form and an annotation's /Parent behind: the
    // whole document goes to a private file, and qpdf takes the pages from there.
    QTemporaryDir work;
    if (!work.isValid()) return Failure(FailureKind::WriteFailed, QStringLiteral("no temporary folder"));
    const QString whole = work.filePath(QStringLiteral("document.pdf"));
    bool marks = false;
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        if (!document_) return Failure(FailureKind::NoDocument, QStringLiteral("no document is open"));
        const int count = page_count_locked();
        if (pages.isEmpty() ||
            std::any_of(pages.begin(), pages.end(), [count](int p) { return p < 0 || p >= count; }))
            return Failure(FailureKind::BadTarget, QStringLiteral("no such page"));
        const Status written = detail::write_document(document_, whole, detail::WriteMode::Full);
        if (!written) return written;
        marks = engine_marks_;
    }
    const QString program = detail::qpdf_program();
    if (marks && !detail::drop_engine_marks(program, whole))
        qCWarning(bridge_log()) << "[PdfiumBridge] the engine's drawing marks stay in the printed file";
    const QString problem = detail::copy_pages_with_qpdf(program, whole, pages, out_path);
    if (!problem.isEmpty()) return Failure(FailureKind::WriteFailed, problem);
    return success();
}

bool PdfiumBridge::import_file_at(const QString& path, int index) {
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        edited_locked();
        if (!document_) return false;
        detail::EngineDocument source = detail::EngineDocument::load(path);
        if (!source) return false;
        const int at = std::clamp(index, 0, page_count_locked());
        page_list_changed_locked();
        if (!FPDF_ImportPagesByIndex(document_, source.get(), nullptr, 0, at)) return false;
    }
    // The imported pages' annotations keep the widths, endings and dashes their own file gives them. Told
    // holding nothing: a read of the old table may be telling its arrival, which takes the bridge's locks.
    styles_.imported(path);
    source_files_.add(path);
    return true;
}

// Any index past the end is clamped to the page count, so the pages are appended.
bool PdfiumBridge::merge_from(const QString& path) {
    return import_file_at(path, std::numeric_limits<int>::max());
}

bool PdfiumBridge::insert_pdf_at(const QString& path, int index) {
    return import_file_at(path, index);
}

bool PdfiumBridge::merge_files(const QStringList& paths, const QString& out_path) {
    if (paths.isEmpty() || !detail::is_file_path(out_path)) return false;
    engine::EngineLock engine;
    detail::EngineDocument target = detail::EngineDocument::create();
    if (!target) return false;
    for (const QString& path : paths) {
        detail::EngineDocument source = detail::EngineDocument::load(path);
        if (!source) continue;  // missing or unreadable inputs are skipped
        FPDF_ImportPagesByIndex(target.get(), source.get(), nullptr, 0, target.page_count());
    }
    // With no usable input there is nothing to write.
    if (target.page_count() == 0) return false;
    return detail::write_document(target.get(), out_path).ok();
}

bool PdfiumBridge::split_to_files(const QString& out_dir, const QString& base_name) {
    if (!detail::is_plain_file_name(base_name) || out_dir.isEmpty()) return false;
    bool all_written = true;
    QList<std::pair<QString, int>> written;
    {
        engine::EngineLock engine;
        QMutexLocker doc(&doc_mutex_);
        if (!document_) return false;
        if (!QDir().mkpath(out_dir)) return false;
        const QDir dir(out_dir);
        const int count = page_count_locked();
        for (int number = 1; number <= count; ++number) {
            const QString name =
                dir.filePath(QStringLiteral("%1_%2.pdf").arg(base_name).arg(number, 4, 10, QLatin1Char('0')));
            int left_out = 0;
            detail::EngineDocument single = import_pages(document_, {number - 1}, &left_out);
            if (single && detail::write_document(single.get(), name).ok()) {
                written.append({name, left_out});
                continue;
            }
            qCWarning(bridge_log()) << "[PdfiumBridge] split: page" << number << "not written";
            all_written = false;
        }
    }
    for (const auto& [name, left_out] : written) clean_copied_pages(name, left_out);
    return all_written;
}

bool PdfiumBridge::extract_cropped_page(const QString& out_path, int page, const QRectF& rect) {
    engine::EngineLock engine;
    QMutexLocker doc(&doc_mutex_);
    if (!page_in_range_locked(page) || !detail::is_file_path(out_path)) return false;
    if (!(rect.width() > 0) || !(rect.height() > 0) || rect.width() < 1 || rect.height() < 1) return false;
    detail::EngineDocument target = detail::EngineDocument::create();
    if (!target || !FPDF_ImportPages(target.get(), document_, QByteArray::number(page + 1).constData(), 0))
        return false;
    {
        detail::EnginePage copy(target.get(), 0);
        if (!copy) return false;
        for (int i = FPDFPage_GetAnnotCount(copy.get()) - 1; i >= 0; --i) FPDFPage_RemoveAnnot(copy.get(), i);
        const FS_RECTF media = detail::media_box(copy.get());
        const float left = float(rect.x() + media.left), right = float(rect.x() + rect.width() + media.left);
        const float bottom = float(rect.y() + media.bottom),
                    top = float(rect.y() + rect.height() + media.bottom);
        if (right - left < 1 || top - bottom < 1) return false;
        FPDFPage_SetCropBox(copy.get(), left, bottom, right, top);
        FPDFPage_SetTrimBox(copy.get(), left, bottom, right, top);
        FPDFPage_SetBleedBox(copy.get(), left, bottom, right, top);
        FPDFPage_SetArtBox(copy.get(), left, bottom, right, top);
        FPDFPage_GenerateContent(copy.get());
    }
    return detail::write_document(target.get(), out_path).ok() && large_enough(out_path);
}

bool PdfiumBridge::extract_pages_raster(const QString& out_path, const QList<int>& pages, float scale) {
    if (!is_open() || pages.isEmpty() || !detail::is_file_path(out_path)) return false;
    if (scale <= 0) scale = 2.0f;
    const QSizeF first = page_size(pages.first());
    if (first.width() <= 0 || first.height() <= 0) return false;

    // Drawn in memory, then written in one checked step beside the target.
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    int drawn = 0;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(page_size_in_points(first));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setResolution(int(72 * scale));
        writer.setTitle(QFileInfo(out_path).baseName());
        writer.setCreator(QStringLiteral("Pelmar PDF Editor"));
        QPainter painter;
        if (!painter.begin(&writer)) return false;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                const QSizeF size = page_size(pages.at(i));
                if (size.width() > 0 && size.height() > 0) writer.setPageSize(page_size_in_points(size));
                writer.newPage();
            }
            const QImage image = render_page_with_annotations(pages.at(i), scale);
            if (image.isNull()) continue;  // the page stays blank
            painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), image, QRectF(image.rect()));
            ++drawn;
        }
        painter.end();
    }
    if (drawn == 0 || file.size() < kMinimumOutputBytes) return false;
    return write_file_atomically(out_path, file.data());
}

void PdfiumBridge::strip_adobe_problematic_metadata(const QString& path) {
    detail::rewrite_with_qpdf(detail::qpdf_program(), path);
}

}  // namespace pelmar
