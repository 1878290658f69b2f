#pragma once

#include "brain/tagging/brain_options.h"
#include "brain/tagging/document_source.h"
#include "brain/tagging/char_style.h"
#include "brain/tagging/formatted_document.h"
#include "brain/tagging/tag_node.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar

// The facade of structure detection: runs the detection pipeline over the document of a bridge in the
// background, keeps the resulting tag list, lets the tag sidebar edit it, and keeps one box per tag for the
// viewer to draw over the pages. Detection never writes into the document. Holds no document and owns no
// widget.
//
// Threads: GUI thread only. Detection runs as a DetectionJob on a thread of its own: auto_detect_* return at
// once, progress comes as auto_detect_progress, and the result replaces the tag list in one step on the GUI
// thread (detection_finished then tells how it ended). Only one run at a time: a new request, a document or
// tab change and the destructor cancel the run in progress. The router and bridges are not owned.
namespace pelmar::brain::tagging {

class DetectionJob;
class InspectorPrewarmer;
struct DetectionOutcome;

struct BookmarkDetectionResult {
    bool success = false;
    qint32 bookmark_count = 0;
    qint64 elapsed_ms = 0;
    QString message;
};

struct ReplaceOptions {
    bool replace_tag = false;
    QString find_tag;
    QString new_tag;
    bool set_size = false;
    qint32 size = 0;  // points
    bool set_family = false;
    QString family;
    bool set_color = false;
    QColor color;
    bool set_bold = false;
    bool bold = false;
    bool set_italic = false;
    bool italic = false;
};

class TaggingBrain : public QObject {
    Q_OBJECT
public:
    TaggingBrain(CommandRouter* router, QObject* parent);
    ~TaggingBrain() override;

    // Starts detection over the whole document, or pages first..last (0-based inclusive, clamped by the
    // pipeline), of the document the bridge shows as it is now (DocumentSource), cancelling a run in progress. Without a bridge, an open
    // document or a path only the stored bridge changes. On success the tag list is replaced and the tags'
    // boxes are shown; on failure or cancel the tags stay.
    void auto_detect_full(IPdfBridge* bridge);
    void auto_detect_full_range(IPdfBridge* bridge, int first, int last);
    // Stops the run in progress (its results are dropped); nothing without one.
    void cancel_detection();
    bool is_detecting() const;
    // Waits (blocking; for tests and shutdown) until the run in progress ended and its result was applied;
    // false when it has not after `ms`.
    bool wait_for_detection(int ms);
    // The document, or the tab, changed: the run in progress is cancelled and the tags and boxes go.
    void reset_for_document_change();
    // Where a run gets the document's cache key (empty: no caches); asked on the GUI thread at each start.
    void set_cache_key_source(std::function<QByteArray(IPdfBridge*)> source) { key_source_ = std::move(source); }
    // The tabs' state, which tells whether a document holds unsaved changes and which file it was saved to
    // (not owned; may be null, then the bridge's own file is read).
    void set_document_state(const ui_state::UIStateManager* state) { source_ = DocumentSource(state); }
    // Reads the document's text into the inspector cache ahead of a detection once it has been open for a
    // while (the prewarmer's start delay); needs the document's cache key. A run that starts meanwhile
    // stops it. Nothing for an empty path or key, or when no interpreter runs in the process.
    void prewarm(const QString& pdf_path, const QByteArray& key);
    InspectorPrewarmer* prewarmer() const { return prewarmer_.get(); }
    // The time one page's text read may take before it is left out (milliseconds).
    void set_page_time_limit(int ms) { page_time_limit_ms_ = ms; }
    // Always reports failure with "Bookmark detection disabled".
    void auto_detect_from_bookmarks(IPdfBridge* bridge);

    void clear_tags();
    void add_tag(const TagNode& tag);
    // Out of range: nothing happens.
    void remove_tag(int index);
    // Index of the changed tag, or -1.
    int replace_first(const ReplaceOptions& options);
    // Number of changed tags.
    int replace_all(const ReplaceOptions& options);
    void replace_all_types(const QString& from, const QString& to);

    // Shows one box per tag with a page and an area, clipped to its page (a box below 2 points on a side is
    // left out, and so is a second box over the same rectangle), as the viewer's overlay: nothing is written
    // into the document. Emits overlay_changed and highlight_emitted with the number of usable tags.
    void auto_highlight();
    void auto_highlight_range(int first, int last);
    void emit_highlight_for_tag(const TagNode& tag);
    // The overlay's boxes of a page (PDF points, y up), in tag order.
    QList<QRectF> overlay_boxes(int page) const { return overlay_.value(page); }
    int overlay_box_count() const;
    void clear_overlay();

    // One rectangle per text line of the characters, top of the page first.
    QList<QRectF> build_line_rects_from_chars(const QList<CharStyle>& chars) const;
    // Replaces the tags (without a signal) by one per usable node of the document.
    void build_tags_from_formatted(const FormattedDocument& doc);

    const QList<TagNode>& tags() const { return tags_; }
    const BrainOptions& options() const { return options_; }
    IPdfBridge* bridge() const { return bridge_; }

signals:
    void tags_changed();
    void auto_detect_finished(const pelmar::brain::tagging::BookmarkDetectionResult& result);
    void highlight_emitted(int tag_count);
    void highlight_failed(const QString& reason);
    void auto_detect_progress(int current_page, int total_pages, const QString& message);
    void detection_started();
    // How the run ended: ok, or cancelled, or failed with a reason in the user's words.
    void detection_finished(bool ok, bool cancelled, const QString& message);
    void overlay_changed();

private:
    void start_run(IPdfBridge* bridge, int first, int last);
    void on_run_finished(const DetectionOutcome& outcome, int first, int last);
    void replace_tags(const QList<TagNode>& tags);
    bool usable_for_highlight(const TagNode& tag) const;
    void highlight_tag(const TagNode& tag);
    static bool apply_replace(TagNode& tag, const ReplaceOptions& options, bool* qualifies);

    CommandRouter* router_;
    IPdfBridge* bridge_ = nullptr;
    BrainOptions options_;
    QList<TagNode> tags_;
    QHash<int, QList<QRectF>> overlay_;
    QHash<int, QSizeF> page_sizes_;  // of bridge_, read once per page while the overlay is built
    std::function<QByteArray(IPdfBridge*)> key_source_;
    DocumentSource source_;
    int page_time_limit_ms_ = 30000;
    QPointer<DetectionJob> job_;
    std::unique_ptr<InspectorPrewarmer> prewarmer_;
};

}  // namespace pelmar::brain::tagging

Q_DECLARE_METATYPE(pelmar::brain::tagging::BookmarkDetectionResult)
