/*
 * Scans a whole PDF for paragraphs on a low-priority thread and sends the results back through
 * queued calls. The thread opens its own bridge, collects pages in a local map and passes copies
 * to the signals, so the cancel flag is what steers it from outside. A failed open leaves the page
 * total at 0, skips the loop and still ends in finished.
 */
#include "handlers/paragraph_highlight_job.h"

#include <QMetaObject>
#include <QThread>

#include "bridge/pdfium_bridge.h"
#include "handlers/paragraph_extractor.h"

namespace pelmar {

ParagraphHighlightJob::ParagraphHighlightJob(QString pdf_path, QObject* parent)
    : QObject(parent), path_(std::move(pdf_path)), cancel_(std::make_shared<std::atomic<int>>(0)) {}

ParagraphHighlightJob::~ParagraphHighlightJob() {
    // Set before the wait, so the wait ends at the next page test, not after the whole file.
    cancel();
    if (thread_) thread_->wait();
}

void ParagraphHighlightJob::cancel() {
    cancel_->store(1);
}

void ParagraphHighlightJob::start() {
    if (thread_) return;
    thread_ = QThread::create([this] {
        PdfiumBridge bridge;
        const Status opened = bridge.open_document(path_);
        Pages pages;
        bool ok = opened.ok();
        QString error = opened.reason();
        const int total = ok ? bridge.page_count() : 0;
        for (int p = 0; ok && p < total; ++p) {
            if (cancel_->load() != 0) break;
            const QList<QList<QRectF>> paragraphs = ParagraphExtractor::paragraph_lines(&bridge, p);
            // A page without paragraphs gets no key in the map.
            if (!paragraphs.isEmpty()) pages.insert(p, paragraphs);
            QMetaObject::invokeMethod(
                this, [this, p, total] { emit progress(p + 1, total); }, Qt::QueuedConnection);
        }
        const bool cancelled = cancel_->load() != 0;
        QMetaObject::invokeMethod(
            this,
            [this, ok, cancelled, error, pages] { emit finished(ok && !cancelled, cancelled, error, pages); },
            Qt::QueuedConnection);
    });
    thread_->setParent(this);
    thread_->setObjectName(QStringLiteral("PelmarParagraphs"));
    thread_->start(QThread::LowPriority);
}

}  // namespace pelmar
