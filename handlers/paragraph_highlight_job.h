#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

namespace pelmar {

// The paragraphs of every page of a PDF file as text-line rectangles (ParagraphExtractor::paragraph_lines),
// found off the GUI thread through a document of the job's own, so the tab's document is never touched from
// the job and may close at any time. Progress and the outcome arrive as signals on the owning thread.
//
// Threads: construct, start, cancel and destroy on the owning (GUI) thread; the destructor cancels and waits
// (the job tests the cancel flag before every page).
class ParagraphHighlightJob : public QObject {
    Q_OBJECT
public:
    // Page -> its paragraphs -> their line rectangles.
    using Pages = QHash<int, QList<QList<QRectF>>>;

    explicit ParagraphHighlightJob(QString pdf_path, QObject* parent = nullptr);
    ~ParagraphHighlightJob() override;

    void start();
    void cancel();

signals:
    void progress(int done, int total);
    // `ok` false with the reason, or because the job was cancelled (`cancelled`).
    void finished(bool ok, bool cancelled, const QString& error,
                  const pelmar::ParagraphHighlightJob::Pages& pages);

private:
    const QString path_;
    std::shared_ptr<std::atomic<int>> cancel_;
    QThread* thread_ = nullptr;
};

}  // namespace pelmar
