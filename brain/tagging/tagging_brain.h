#pragma once

#include "brain/tagging/brain_options.h"
#include "brain/tagging/char_style.h"
#include "brain/tagging/formatted_document.h"
#include "brain/tagging/tag_node.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QString>

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar

// The facade of structure detection: runs the detection pipeline over the document of a bridge, keeps the
// resulting tag list, lets the tag sidebar edit it, and draws one rectangle per tag through the command bus
// (command 440 begin/extend/end, source "AutoDetect", which the "draw" handler turns into a Square
// annotation). Holds no document and owns no widget.
//
// Threads: GUI thread only; every operation returns when it is done, and detection blocks the event loop
// for the whole run. Progress signals are emitted from inside the run. The router and bridges are not owned.
namespace pelmar::brain::tagging {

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

    // Detection over the whole document (first..last, 0-based inclusive, clamped by the pipeline). Without a
    // bridge, an open document or a path only the stored bridge changes. On success the tag list is replaced
    // and the tags are drawn; on failure the tags stay (whole-document detection reports "Failed").
    void auto_detect_full(IPdfBridge* bridge);
    void auto_detect_full_range(IPdfBridge* bridge, int first, int last);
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

    // Draw one rectangle per tag with a page and a box. A rectangle the bridge's document already carries as
    // a Square annotation (or that this run has drawn) is not drawn again, so repeated runs add nothing.
    void auto_highlight();
    void auto_highlight_range(int first, int last);
    void emit_highlight_for_tag(const TagNode& tag);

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

private:
    // Rectangles already on the pages during one highlighting pass: the Square annotations the bridge's
    // document carries (read once per page) and those the pass has drawn.
    class DrawnRects;

    bool detect(IPdfBridge* bridge, int first, int last, QString* error);
    void replace_tags(const QList<TagNode>& tags);
    bool usable_for_highlight(const TagNode& tag) const;
    void highlight_tag(const TagNode& tag, DrawnRects& drawn);
    static bool apply_replace(TagNode& tag, const ReplaceOptions& options, bool* qualifies);

    CommandRouter* router_;
    IPdfBridge* bridge_ = nullptr;
    BrainOptions options_;
    QList<TagNode> tags_;
    bool highlighting_ = false;
};

}  // namespace pelmar::brain::tagging

Q_DECLARE_METATYPE(pelmar::brain::tagging::BookmarkDetectionResult)
