#pragma once

#include "brain/tagging/brain_options.h"
#include "brain/tagging/tag_node.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QTemporaryDir;
class QThread;

namespace pelmar {
class BridgeLease;
}

// One structure-detection run off the GUI thread: the copy of an edited document written first where one is
// asked for, then the detection pipeline over the file at `pdf_path`, read through a document of the run's
// own (the tab's document is touched only to write that copy, through a lease its closing waits for). Progress
// and the outcome come back as signals on the thread that owns the job.
//
// Threads: construct, start, cancel and destroy on the owning (GUI) thread. The run's thread reads only the
// request (a copy) and the shared cancel flag, and reports through queued calls that die with the job. The
// destructor sets the cancel flag and waits for the run to end, which every stage allows within moments
// (page loops and the text read test the flag; the parallel text read ends its workers at once). With a
// cache key, a whole-document run over an unchanged document with the same options reads its tags back
// from the result cache (detection_result_cache.h); otherwise the structure cache (and, for a whole run,
// the result cache) are written after the outcome was reported, unless cancelled first.
namespace pelmar::brain::tagging {

class StructureStore;

struct DetectionRequest {
    QString pdf_path;
    std::shared_ptr<QTemporaryDir> document_copy;  // the folder of a copy at pdf_path; removed with the job
    // The tab's bridge lent for writing that copy, on the run's thread before the run reads it; null when the
    // file at pdf_path is there already. Dropped with the job, on the GUI thread.
    std::shared_ptr<BridgeLease> copy_from;
    int first_page = 0;
    int last_page = -1;    // -1: to the last page
    QByteArray cache_key;  // empty: no caches
    BrainOptions options;
    int page_time_limit_ms = 30000;
};

struct DetectionOutcome {
    bool ok = false;
    bool cancelled = false;
    QString error;
    QList<TagNode> tags;
    QList<int> slow_pages;  // 0-based pages whose text read was given up
    int page_count = 0;
    qint64 elapsed_ms = 0;
};

class DetectionJob : public QObject {
    Q_OBJECT
public:
    explicit DetectionJob(DetectionRequest request, QObject* parent = nullptr);
    ~DetectionJob() override;

    // Starts the run once; later calls do nothing. The job deletes itself (deleteLater) once its thread
    // ended.
    void start();
    // Asks the run to stop; it then reports finished() with `cancelled` set.
    void cancel();
    bool is_running() const;
    // Waits for the run's thread to end; false when it is still running after `ms`.
    bool wait(int ms);
    const DetectionRequest& request() const { return request_; }

signals:
    void progress(int current, int total, const QString& message);
    void finished(const pelmar::brain::tagging::DetectionOutcome& outcome);

private:
    // `doc_hash` empty: no caches. Sets `from_cache` when the tags were read back from the result cache.
    DetectionOutcome run(const QString& doc_hash, const QByteArray& fingerprint,
                         std::shared_ptr<StructureStore>* store_to_save, bool* from_cache) const;

    // The newest progress report not yet delivered, and whether a delivery is queued.
    struct LatestProgress {
        QMutex mutex;
        int current = 0;
        int total = 0;
        QString text;
        bool posted = false;
    };

    const DetectionRequest request_;
    std::shared_ptr<std::atomic<int>> cancel_;
    const std::shared_ptr<LatestProgress> latest_progress_ = std::make_shared<LatestProgress>();
    QThread* thread_ = nullptr;  // child of this
};

}  // namespace pelmar::brain::tagging
