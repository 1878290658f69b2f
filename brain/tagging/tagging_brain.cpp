/*
 * Keeps a document's structure tags and the highlight boxes shown over its pages, and runs the
 * detection that fills both. A detection call passes through start_run(), which hands a request to
 * a DetectionJob; the outcome comes back by signal to on_run_finished(), which replaces the tags,
 * clears the overlay and highlights again. At most one job is current, the one in job_, and
 * signals from a replaced job are dropped. Editing tags leaves the overlay as it was: boxes are
 * added only by the highlight methods and go only through clear_overlay().
 */
#include "brain/tagging/tagging_brain.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/detection_pipeline.h"
#include "bridge/ipdf_bridge.h"
#include "brain/tagging/detection_job.h"
#include "brain/tagging/inspector_prewarmer.h"
#include "brain/tagging/inspector_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QPointF>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr double kMinDrawnSide = 2.0;       // a clipped box below this is not shown
constexpr double kSameRectTolerance = 0.5;  // points
constexpr int kPrewarmDelayMs = 3000;  // the document has been open and left alone this long

bool same_rect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) <= kSameRectTolerance &&
           std::abs(a.top() - b.top()) <= kSameRectTolerance &&
           std::abs(a.right() - b.right()) <= kSameRectTolerance &&
           std::abs(a.bottom() - b.bottom()) <= kSameRectTolerance;
}

bool document_open(IPdfBridge* bridge) {
    return bridge && bridge->is_open();
}

// The pipeline's failure in the user's words.
QString failure_words(const QString& error) {
    // A provider error with nothing after its prefix trims to "provider failed:", and that bare
    // colon is what is read as a document without text.
    if (error.startsWith(QStringLiteral("provider failed: ")) && error.trimmed().endsWith(QLatin1Char(':')))
        return QStringLiteral("no text found in the document");
    QString words = error;
    // The prefixes can be nested, so each is removed in turn: "inspector failed: Python error:
    // ValueError: bad page" comes out as "bad page". An error with none of them passes through
    // unchanged.
    words.remove(QStringLiteral("provider failed: "));
    words.remove(QStringLiteral("inspector failed: "));
    words.remove(QStringLiteral("Python error: ValueError: "));
    return words;
}

}  // namespace

TaggingBrain::TaggingBrain(CommandRouter* router, QObject* parent) : QObject(parent), router_(router) {}

// The job is also a QObject child, but children are deleted only after this class's own members
// are gone. Deleting it here ends the run while they still exist; with no job this deletes null,
// which does nothing.
TaggingBrain::~TaggingBrain() {
    // The job's own destructor cancels the run and waits for it; nothing it reports reaches this object.
    delete job_.data();
    prewarmer_.reset();
}

void TaggingBrain::prewarm(const QString& pdf_path, const QByteArray& key) {
    // Reading ahead is worth it only where the program has started its interpreter; it never starts one.
    if (pdf_path.isEmpty() || key.isEmpty() || !InspectorReader::interpreter_running()) return;
    // Created on first use and kept for later documents, so a session that never gets this far has
    // no prewarmer; start_run() therefore tests for null.
    if (!prewarmer_) {
        prewarmer_ = std::make_unique<InspectorPrewarmer>(nullptr, 1);
        prewarmer_->set_start_delay_ms(kPrewarmDelayMs);
    }
    prewarmer_->start(pdf_path, key);
}

// The bridge must be non-null, which both callers check first. Pages count from 0, and a negative
// last means up to the end of the document.
void TaggingBrain::start_run(IPdfBridge* bridge, int first, int last) {
    // Comes first so that listeners hear the old run end as cancelled before anything is reported
    // about the new one.
    cancel_detection();
    // The run reads for itself; a read ahead of time would only compete with it.
    if (prewarmer_ && !prewarmer_->is_ready(bridge->current_path())) prewarmer_->cancel(bridge->current_path());
    DocumentFile file = source_.file_for(bridge);
    if (file.path.isEmpty()) {
        qCWarning(ui_log()) << "[TaggingBrain] no file to read:" << file.error;
        // This exit comes before detection_started, so a listener can receive detection_finished
        // without a start before it.
        emit detection_finished(false, false, QStringLiteral("Structure detection failed: %1").arg(file.error));
        return;
    }
    DetectionRequest request;
    request.pdf_path = file.path;
    request.document_copy = file.folder;
    request.copy_from = file.copy_from;  // written on the run's thread, not here
    request.first_page = first;
    request.last_page = last;
    // The caches are kept by the bytes of the file read; a copy made for one run is not worth keeping.
    request.cache_key = key_source_ && !file.is_copy() ? key_source_(bridge) : QByteArray();
    request.options = options_;
    request.page_time_limit_ms = page_time_limit_ms_;
    auto* job = new DetectionJob(std::move(request), this);
    // Set before start(), because both handlers below compare the sender with job_ and would drop
    // the signals of a job not yet recorded there.
    job_ = job;
    connect(job, &DetectionJob::progress, this, [this, job](int current, int total, const QString& message) {
        if (job == job_) emit auto_detect_progress(current, total, message);
    });
    connect(job, &DetectionJob::finished, this, [this, job, first, last](const DetectionOutcome& outcome) {
        // Tested before job_ is cleared, since the comparison would fail afterwards. Clearing
        // comes before on_run_finished() so that a listener to detection_finished sees
        // is_detecting() as false and can start another run without cancelling this one.
        const bool current = job == job_;
        if (current) job_.clear();
        if (current) on_run_finished(outcome, first, last);
    });
    qCInfo(ui_log()) << "[TaggingBrain] detection started:" << first << "->" << last;
    job->start();
    emit detection_started();
    emit auto_detect_progress(0, 0, QStringLiteral("Detecting structure…"));
}

// Each way out emits detection_finished once. A cancelled or failed run returns before the tags
// and overlay are touched, so the earlier result stays in place.
void TaggingBrain::on_run_finished(const DetectionOutcome& outcome, int first, int last) {
    if (outcome.cancelled) {
        emit detection_finished(false, true, QStringLiteral("Structure detection cancelled"));
        return;
    }
    if (!outcome.ok) {
        qCWarning(ui_log()) << "[TaggingBrain] Pipeline FAILED:" << outcome.error;
        emit auto_detect_progress(0, 0, QStringLiteral("Failed"));
        emit detection_finished(false, false,
                                QStringLiteral("Structure detection failed: %1").arg(failure_words(outcome.error)));
        return;
    }
    replace_tags(outcome.tags);
    // Highlighting only adds boxes, so those of the previous tags have to go first. This also
    // drops the remembered page sizes.
    clear_overlay();
    // Only a run over the whole document takes the unbounded path. For first 3 and last -1 in a
    // document of 10 pages, the range highlighted is 3 to 9.
    if (last < 0 && first <= 0)
        auto_highlight();
    else
        auto_highlight_range(first, last < 0 ? outcome.page_count - 1 : last);
    // A run that found nothing says so, rather than counting tags that are only page furniture.
    QString message = holds_content(tags_) ? QStringLiteral("Found %1 tags in %2 s")
                                                 .arg(tags_.size())
                                                 .arg(double(outcome.elapsed_ms) / 1000.0, 0, 'f', 1)
                                           : QStringLiteral("Structure detection found no text to tag");
    if (!outcome.slow_pages.isEmpty()) {
        QStringList pages;
        // Page numbers are held from 0 and shown from 1, so slow pages 0 and 4 are reported as "1,
        // 5".
        for (int p : outcome.slow_pages) pages << QString::number(p + 1);
        message += QStringLiteral("; page %1 took too long to read and was left out").arg(pages.join(QStringLiteral(", ")));
    }
    emit detection_finished(true, false, message);
}

void TaggingBrain::cancel_detection() {
    DetectionJob* job = job_.data();
    if (!job) return;
    // Cleared before cancel(), so whatever the job still emits no longer matches job_ and is
    // ignored. The cancelled signal is sent from here instead, without waiting for the thread;
    // with no job, nothing is emitted.
    job_.clear();
    job->cancel();
    // The job ends by itself and deletes itself; its result no longer reaches the tags.
    emit detection_finished(false, true, QStringLiteral("Structure detection cancelled"));
}

// Turns false as soon as a run is cancelled, even if its thread is still winding down.
bool TaggingBrain::is_detecting() const {
    return !job_.isNull();
}

// Returns true at once when nothing runs. The result arrives through events, so blocking alone
// would never clear job_; each turn waits briefly and then delivers them. Call it on this object's
// thread. Handlers run inside the loop, and if one starts a new run, that run is waited for too.
// Time is checked between turns, so the wait can exceed ms somewhat.
bool TaggingBrain::wait_for_detection(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (job_) {
        if (timer.elapsed() > ms) return false;
        job_->wait(10);
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::sendPostedEvents(job_.data());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void TaggingBrain::reset_for_document_change() {
    cancel_detection();
    // From here highlight_tag() no longer asks the old document for page sizes; until a new bridge
    // is set, boxes are kept unclipped.
    bridge_ = nullptr;
    clear_overlay();
    clear_tags();
}

// Emits even when the new list is empty or equal to the old one, unlike clear_tags().
void TaggingBrain::replace_tags(const QList<TagNode>& tags) {
    tags_ = tags;
    emit tags_changed();
}

void TaggingBrain::auto_detect_full(IPdfBridge* bridge) {
    bridge_ = bridge;
    // Sizes remembered from another document would clip boxes to the wrong page. Without an open
    // document that has a path, the call then ends with no signal.
    page_sizes_.clear();
    if (!document_open(bridge) || bridge->current_path().isEmpty()) return;
    qCInfo(ui_log()) << "[TaggingBrain] auto_detect_full (pipeline):" << bridge->current_path();
    start_run(bridge, 0, -1);
}

void TaggingBrain::auto_detect_full_range(IPdfBridge* bridge, int first, int last) {
    bridge_ = bridge;
    page_sizes_.clear();
    if (!document_open(bridge) || bridge->current_path().isEmpty()) return;
    start_run(bridge, first, last);
}

// Ignores the bridge and leaves the tags alone, but still emits the finished signal so that a
// waiting caller gets an answer.
void TaggingBrain::auto_detect_from_bookmarks(IPdfBridge*) {
    BookmarkDetectionResult result;
    result.message = QStringLiteral("Bookmark detection disabled");
    emit auto_detect_finished(result);
}

void TaggingBrain::clear_tags() {
    if (tags_.isEmpty()) return;
    tags_.clear();
    emit tags_changed();
}

void TaggingBrain::add_tag(const TagNode& tag) {
    tags_.append(tag);
    emit tags_changed();
}

// An index out of range is ignored without a signal. Later tags move down by one, so indexes held
// elsewhere must be refreshed.
void TaggingBrain::remove_tag(int index) {
    if (index < 0 || index >= tags_.size()) return;
    tags_.removeAt(index);
    emit tags_changed();
}

// The type filter applies only when replace_tag is set and find_tag is not empty; otherwise each
// tag qualifies and keeps its type. With find_tag "P", new_tag "H2" and a size set, a "P" becomes
// a resized "H2" while an "H3" is left untouched. The result says whether an option was written,
// even if the value was already the same; qualifies says only whether the filter let the tag
// through.
bool TaggingBrain::apply_replace(TagNode& tag, const ReplaceOptions& o, bool* qualifies) {
    const bool filtered = o.replace_tag && !o.find_tag.isEmpty();
    *qualifies = !filtered || tag.type == o.find_tag;
    if (!*qualifies) return false;
    if (filtered) tag.type = o.new_tag;
    if (o.set_size) tag.font_size = o.size;
    if (o.set_family) tag.font_family = o.family;
    if (o.set_color) tag.color = o.color;
    if (o.set_bold) tag.bold = o.bold;
    if (o.set_italic) tag.italic = o.italic;
    return filtered || o.set_size || o.set_family || o.set_color || o.set_bold || o.set_italic;
}

// Stops at the first tag that qualifies and returns its index, or -1. With a filter, repeated
// calls move forward because the changed tag no longer matches, provided the new type differs;
// without one, the first tag qualifies each time.
int TaggingBrain::replace_first(const ReplaceOptions& options) {
    for (int i = 0; i < tags_.size(); ++i) {
        bool qualifies = false;
        apply_replace(tags_[i], options, &qualifies);
        if (!qualifies) continue;
        emit tags_changed();
        return i;
    }
    return -1;
}

// Counts the tags that had an option written and emits once after the loop, so listeners never see
// a half-replaced list.
int TaggingBrain::replace_all(const ReplaceOptions& options) {
    int changed = 0;
    for (TagNode& tag : tags_) {
        bool qualifies = false;
        changed += apply_replace(tag, options, &qualifies) ? 1 : 0;
    }
    if (changed > 0) emit tags_changed();
    return changed;
}

void TaggingBrain::replace_all_types(const QString& from, const QString& to) {
    bool changed = false;
    for (TagNode& tag : tags_) {
        if (tag.type != from) continue;
        tag.type = to;
        changed = true;
    }
    if (changed) emit tags_changed();
}

bool TaggingBrain::usable_for_highlight(const TagNode& tag) const {
    return tag.page >= 0 && has_area(tag.bbox);
}

// The count reported is of usable tags, not of boxes: two tags with the same rectangle count as 2
// but leave one box, and a tag clipped away still counts. With no tags, neither signal is sent.
void TaggingBrain::auto_highlight() {
    if (tags_.isEmpty()) return;
    int count = 0;
    for (const TagNode& tag : std::as_const(tags_)) {
        if (!usable_for_highlight(tag)) continue;
        highlight_tag(tag);
        ++count;
    }
    emit overlay_changed();
    emit highlight_emitted(count);
}

// Both ends are inclusive, and a negative last matches no page, so callers turn it into a real
// page number first.
void TaggingBrain::auto_highlight_range(int first, int last) {
    if (tags_.isEmpty()) return;
    int count = 0;
    for (const TagNode& tag : std::as_const(tags_)) {
        if (!usable_for_highlight(tag) || tag.page < first || tag.page > last) continue;
        highlight_tag(tag);
        ++count;
    }
    emit overlay_changed();
    emit highlight_emitted(count);
}

void TaggingBrain::emit_highlight_for_tag(const TagNode& tag) {
    highlight_tag(tag);
    emit overlay_changed();
}

int TaggingBrain::overlay_box_count() const {
    int n = 0;
    for (const QList<QRectF>& boxes : overlay_) n += int(boxes.size());
    return n;
}

void TaggingBrain::clear_overlay() {
    // Done before the early return, so page sizes are read afresh even when no box was shown.
    page_sizes_.clear();
    if (overlay_.isEmpty()) return;
    overlay_.clear();
    emit overlay_changed();
}

void TaggingBrain::highlight_tag(const TagNode& tag) {
    if (!has_area(tag.bbox) || tag.page < 0) return;
    QRectF r = tag.bbox;
    if (document_open(bridge_)) {
        auto known = page_sizes_.constFind(tag.page);
        // The bridge is asked once per page; later tags on that page reuse the size.
        if (known == page_sizes_.cend()) known = page_sizes_.insert(tag.page, bridge_->page_size(tag.page));
        const QSizeF size = known.value();
        // A size without area cannot clip, so the box is kept whole. On a page 612 points wide, a
        // box from 600 to 700 is cut to 600 to 612, while one starting at 611 keeps a single point
        // and is dropped.
        if (size.width() > 0 && size.height() > 0) {
            r = r.intersected(QRectF(QPointF(0, 0), size));
            if (r.width() < kMinDrawnSide || r.height() < kMinDrawnSide) return;
        }
    }
    // Reached only with a box worth drawing, so a page whose boxes were all rejected gets no entry
    // and clear_overlay() can rely on isEmpty().
    QList<QRectF>& boxes = overlay_[tag.page];
    // Compared after clipping, so boxes that differ only beyond the page edge count as the same
    // one.
    if (std::any_of(boxes.cbegin(), boxes.cend(), [&r](const QRectF& b) { return same_rect(b, r); })) return;
    boxes.append(r);
}

QList<QRectF> TaggingBrain::build_line_rects_from_chars(const QList<CharStyle>& chars) const {
    QMap<int, QRectF> by_key;
    for (const CharStyle& c : chars) {
        if (!has_area(c.bbox)) continue;
        // Characters are grouped by their vertical centre in bands of 3 points: centres at 699 and
        // 700 both round to key 233 and share a rectangle, while 706 gives 235 and another one.
        const int key = int(std::round((c.bbox.y() + c.bbox.height() / 2) / 3));
        auto it = by_key.find(key);
        if (it == by_key.end()) {
            by_key.insert(key, c.bbox);
        } else {
            it.value() = it.value().united(c.bbox);
        }
    }
    QList<QRectF> out = by_key.values();
    std::reverse(out.begin(), out.end());  // largest key (top of the page) first
    return out;
}

// Builds the tags straight from formatted nodes, one per node kept and in their order, without a
// job. The old tags are dropped first, even if no node qualifies, and no signal is emitted.
void TaggingBrain::build_tags_from_formatted(const FormattedDocument& doc) {
    tags_.clear();
    for (const FormattedNode& node : doc.nodes) {
        if (node.page < 0 || node.text.isEmpty() || node.excluded) continue;
        TagNode tag;
        tag.page = node.page;
        tag.bbox = node.bbox;
        tag.text = node.text;
        tag.alt_text = node.text.left(kAltTextLength);
        // Pages count from 0, so the first ten pages are "front" and page index 10 is the first
        // "body" page.
        tag.section = node.page <= 9 ? QStringLiteral("front") : QStringLiteral("body");
        switch (node.block_hint) {
            case 2:
                tag.type = QStringLiteral("H2");
                break;
            case 3:
                tag.type = QStringLiteral("List"), tag.is_list = true;
                break;
            case 4:
                tag.type = QStringLiteral("Caption"), tag.is_caption = true;
                break;
            case 5:
                tag.type = QStringLiteral("Footnote"), tag.is_footnote = true;
                break;
            case 6:
                tag.type = QStringLiteral("Table");
                break;
            default:
                tag.type = QStringLiteral("P");
                break;
        }
        tag.font_family = node.dominant_font_family;
        // The fraction is cut off, not rounded: 11.9 becomes 11.
        tag.font_size = int(node.dominant_font_size);
        // One bold character is enough to mark the whole tag bold; italic works the same way.
        tag.bold = node.any_bold;
        tag.italic = node.any_italic;
        tag.color = node.dominant_color.isValid() ? node.dominant_color : QColor(Qt::black);
        // A node with characters gets a single run over its whole text in the tag's own style, so
        // style changes inside the node are not kept apart.
        if (!node.chars.isEmpty()) {
            TagNode::Run run;
            run.text = node.text;
            run.bold = tag.bold;
            run.italic = tag.italic;
            run.font_size = tag.font_size;
            run.color = tag.color;
            tag.runs.append(run);
        }
        tags_.append(tag);
    }
}

}  // namespace pelmar::brain::tagging
