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
#include "bridge/detail/update_repair.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "support/logging/log_categories.h"

namespace pelmar {

namespace {

// Files this small hold no usable page.
constexpr qint64 kMinimumOutputBytes = 1024;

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
    learn_whether_signed();
    return write_settled_copy(path, false, nullptr, expected);
}

Status PdfiumBridge::write_settled_copy(const QString& path, bool whole_for_pages, int* page_count,
                                        const std::optional<detail::FileStamp>& expected) {
    std::optional<engine::EngineLock> engine(std::in_place);
    std::optional<QMutexLocker<QMutex>> doc(std::in_place, &doc_mutex_);
    if (!document_) return Failure(FailureKind::NoDocument, QStringLiteral("no document is open"));
    // A full save lays the file out anew, so a signature's byte ranges would no longer point at what it
    // signed; an update after the opened file's bytes keeps every signed revision as it was.
    const detail::WriteMode mode = !whole_for_pages && has_signatures_locked()
                                       ? detail::WriteMode::Incremental
                                       : detail::WriteMode::Full;
    const int pages = page_count_locked();
    if (page_count) *page_count = pages;
    const QString opened = facts_.path();
    const qint64 kept = opened_size_;
    const std::shared_ptr<const detail::OpenedFile> original = opened_file_;
    // Where the annotations that carry a change of the user's stand in the copy: any other annotation of the
    // file is written as the file has it.
    QList<detail::ChangedAnnotation> changed;
    for (const int id : annotation_changes_.noted_ids()) {
        const std::optional<std::pair<int, int>> place = annotation_ids_.place_of(id);
        if (!place) continue;
        detail::ChangedAnnotation one{{place->first, place->second},
                                      annotation_changes_.changed_now(id),
                                      annotation_changes_.placed_from(id),
                                      annotation_changes_.is_set_aside(id),
                                      std::nullopt,
                                      std::nullopt};
        if (const std::optional<int> from = annotation_changes_.derived_from(id))
            if (const std::optional<std::pair<int, int>> source = annotation_ids_.place_of(*from))
                one.derived_from = detail::AnnotationPlace{source->first, source->second};
        if (const std::optional<detail::CopyOf<int>> of = annotation_changes_.copy_of(id))
            if (const std::optional<std::pair<int, int>> source = annotation_ids_.place_of(of->source))
                one.copy_of = detail::CopyOf<detail::AnnotationPlace>{
                    {source->first, source->second}, of->shift, of->kind, of->page};
        changed.append(one);
    }
    std::unique_ptr<AtomicFile> copy;
    // The engine writes what changed since the opening as an update after the opened file's bytes, a short
    // write while it is held (writing the whole book took a quarter of a second). A signed file keeps that
    // form; any other copy is laid out anew by the clean-up's rewrite. The engine copies those bytes from the
    // file it read (a file renamed over it since leaves that one as it was): one another program wrote over in
    // place is no ground for an update, and the engine then writes the whole document as it holds it.
    const bool source_as_read = original && SourceStamp::of(original->path()) == source_stamp_;
    const detail::WriteMode engine_mode = mode == detail::WriteMode::Incremental || (kept > 0 && source_as_read)
                                              ? detail::WriteMode::Incremental
                                              : detail::WriteMode::Full;
    const Status engine_wrote = detail::write_engine_copy(document_, path, engine_mode, copy);
    // What follows reads and rewrites the copy only: the engine is free for the window and its painters.
    doc.reset();
    engine.reset();
    if (!engine_wrote) {
        qCWarning(bridge_log()) << "[PdfiumBridge] save failed:" << path << engine_wrote.reason();
        return engine_wrote;
    }
    // Before the copy replaces anything it becomes the file the user must get: the engine's update of an
    // encrypted file mended; the annotations deleted since the open out of their pages, the engine's drawing
    // marks out, every annotation the user did not change as the opened file had it (in a signed file, by an
    // update of the clean-up's own in place of the engine's, holding only what differs from the signed bytes,
    // which stay as they were). Then it is read back: the engine may report success for a copy no other
    // reader opens, and such a copy replaces nothing; nor does one whose clean-up could not be done, or a
    // full copy that still names a mark. So whenever the program stops, the file at `path` is either the old
    // one or the clean new one.
    const QString numbered_as = original ? original->path() : QString();
    const auto settled = [&](const QString& written) {
        if (engine_mode == detail::WriteMode::Incremental) detail::mend_appended_xref_stream(written, kept);
        const QString unsettled =
            mode == detail::WriteMode::Incremental
                ? detail::settle_written_update(written, kept, changed)
                : detail::settle_written_copy(written, numbered_as, changed,
                                              engine_mode == detail::WriteMode::Incremental ? kept : 0);
        if (!unsettled.isEmpty()) return unsettled;
        // What the clean-up wrote is read back: the update it wrote by hand in place of the engine's (whose
        // objects it copies are read there), and a full copy, which our write of qpdf's output may have left
        // short (a disk that filled meanwhile).
        const QString unread = detail::saved_copy_problem(
            written, opened, pages, mode == detail::WriteMode::Incremental ? kept : 0);
        if (!unread.isEmpty() || mode == detail::WriteMode::Incremental) return unread;
        return detail::file_carries_marks(written)
                   ? QStringLiteral(
                         "the written copy still carries editing marks; the file was left as it was")
                   : QString();
    };
    const auto last_look = [&](const QString& written) {
        const QString problem = settled(written);
        if (!problem.isEmpty()) return problem;
        // Another writer may have put its file at the path while this one was written (looked at last, right
        // before the rename): it is not replaced.
        if (expected && detail::FileStamp::of(path) != expected)
            return QStringLiteral(
                "the file was changed by another program while it was being saved; it was left "
                "as that program wrote it");
        return QString();
    };
    const Status written = detail::commit_engine_copy(*copy, path, last_look);
    if (!written) qCWarning(bridge_log()) << "[PdfiumBridge] save failed:" << path << written.reason();
    return written;
}

Status PdfiumBridge::write_page_files(const QList<PageFile>& files,
                                      const std::function<void(int, bool)>& tried,
                                      const std::function<bool()>& given_up) {
    for (const PageFile& file : files)
        if (!detail::is_file_path(file.path) || file.pages.isEmpty())
            return Failure(FailureKind::BadTarget, QStringLiteral("not a file name"));
    if (given_up && given_up()) return Failure(FailureKind::Cancelled, QStringLiteral("cancelled"));
    // The pages are taken from a settled copy of the whole document in a private folder: the engine's own
    // copy of pages would leave their crop box, the form and an annotation's /Parent behind, and would give
    // the user the engine's drawing marks and ours.
    // The copy bears the document's file name, so that the PDF library's words about it name the user's file.
    QTemporaryDir work;
    if (!work.isValid()) return Failure(FailureKind::WriteFailed, QStringLiteral("no temporary folder"));
    const QString name = QFileInfo(facts_.path()).fileName();
    const QString whole = work.filePath(name.isEmpty() ? QStringLiteral("document.pdf") : name);
    int count = 0;
    const Status settled = write_settled_copy(whole, true, &count);
    if (!settled) return settled;
    // Declared after the folder: the library lets go of the copy before the folder goes.
    detail::PageCopier copier(whole);
    Status outcome = success();
    for (int index = 0; index < files.size(); ++index) {
        // The library's writing of one file cannot be stopped inside; a file given up is not begun.
        if (given_up && given_up()) {
            if (outcome) outcome = Failure(FailureKind::Cancelled, QStringLiteral("cancelled"));
            break;
        }
        const Status written = write_page_file(copier, whole, files[index], count);
        if (!written && outcome) outcome = written;
        if (tried) tried(index, written.ok());
    }
    return outcome;
}

Status PdfiumBridge::write_page_file(detail::PageCopier& copier, const QString& whole, const PageFile& file,
                                     int count) {
    if (std::any_of(file.pages.begin(), file.pages.end(), [count](int p) { return p < 0 || p >= count; }))
        return Failure(FailureKind::BadTarget, QStringLiteral("no such page"));
    const int wanted = int(file.pages.size());
    const auto last_look = [&](const QString& written) {
        const QString problem = detail::saved_copy_problem(written, whole, wanted);
        if (!problem.isEmpty()) return problem;
        return detail::file_carries_marks(written)
                   ? QStringLiteral("the written copy still carries editing marks; nothing was written")
                   : QString();
    };
    const QString problem = copier.copy(file.pages, file.path, last_look);
    if (problem.isEmpty()) return success();
    qCWarning(bridge_log()) << "[PdfiumBridge] pages not written to" << file.path << ":" << problem;
    return Failure(FailureKind::WriteFailed, problem);
}

bool PdfiumBridge::has_signatures() {
    learn_whether_signed();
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

void PdfiumBridge::learn_whether_signed() {
    // Reading the file for its signatures takes a while on a large file (a quarter of a second on a book):
    // done before the engine is taken, so the window's pages are not held up by it.
    std::shared_ptr<const detail::OpenedFile> original;
    {
        QMutexLocker doc(&doc_mutex_);
        if (opened_file_signed_ || !opened_file_) return;
        original = opened_file_;
    }
    const bool found = detail::file_is_signed(original->path());
    QMutexLocker doc(&doc_mutex_);
    if (opened_file_ == original && !opened_file_signed_) opened_file_signed_ = found;
}

bool PdfiumBridge::extract_pages(const QString& out_path, int first, int last) {
    const int count = page_count();
    last = std::min(last, count - 1);
    first = std::max(first, 0);
    if (count == 0 || last < first) return false;
    QList<int> pages;
    for (int page = first; page <= last; ++page) pages << page;
    return write_page_files({{out_path, pages}}).ok();
}

bool PdfiumBridge::extract_pages(const QString& out_path, const QList<int>& pages) {
    const int count = page_count();
    QList<int> kept;
    for (int page : pages)
        if (page >= 0 && page < count) kept << page;
    if (kept.isEmpty()) return false;
    return write_page_files({{out_path, kept}}).ok();
}

QList<bool> PdfiumBridge::extract_page_files(const QList<PageFile>& files,
                                             const std::function<void(int)>& tried,
                                             const std::function<bool()>& given_up) {
    QList<bool> written(files.size(), false);
    write_page_files(
        files,
        [&](int index, bool ok) {
            written[index] = ok;
            if (tried) tried(index + 1);
        },
        given_up);
    return written;
}

Status PdfiumBridge::print_to_file(const QString& out_path, const QList<int>& pages,
                                   const std::function<bool()>& given_up) {
    if (!detail::is_file_path(out_path))
        return Failure(FailureKind::BadTarget, QStringLiteral("not a file name"));
    if (pages.isEmpty()) return Failure(FailureKind::BadTarget, QStringLiteral("no such page"));
    return write_page_files({{out_path, pages}}, {}, given_up);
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
        const int before = page_count_locked();
        if (!FPDF_ImportPagesByIndex(document_, source.get(), nullptr, 0, at)) return false;
        annotation_ids_.pages_inserted(at, page_count_locked() - before);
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
    // The files' pages are copied by the PDF library, as the qpdf program merges them: their annotations and
    // forms come along as the files have them, and the engine stays free to draw the open document's pages
    // however large the files. Missing or unreadable inputs are left out; with none usable nothing is
    // written.
    const QString problem = detail::merge_pages(paths, out_path);
    if (!problem.isEmpty())
        qCWarning(bridge_log()) << "[PdfiumBridge] merge into" << out_path << ":" << problem;
    return problem.isEmpty();
}

bool PdfiumBridge::split_to_files(const QString& out_dir, const QString& base_name,
                                  const std::function<bool()>& given_up) {
    if (!detail::is_plain_file_name(base_name) || out_dir.isEmpty()) return false;
    const int count = page_count();
    if (count == 0 || !QDir().mkpath(out_dir)) return false;
    const QDir dir(out_dir);
    QList<PageFile> files;
    for (int number = 1; number <= count; ++number)
        files.append(
            {dir.filePath(QStringLiteral("%1_%2.pdf").arg(base_name).arg(number, 4, 10, QLatin1Char('0'))),
             {number - 1}});
    const Status written = write_page_files(files, {}, given_up);
    if (!written) qCWarning(bridge_log()) << "[PdfiumBridge] split:" << written.reason();
    return written.ok();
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
    detail::rewrite_with_qpdf(path);
}

}  // namespace pelmar
