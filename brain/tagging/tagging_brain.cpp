#include "brain/tagging/tagging_brain.h"

#include "app/logging/log_categories.h"
#include "brain/tagging/block_queries.h"
#include "brain/tagging/detection_pipeline.h"
#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "handlers/tool_command_ids.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointF>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr double kMinDrawnSide = 2.0;       // a clipped rectangle below this is not drawn
constexpr double kSameRectTolerance = 0.5;  // points; annotation rectangles are stored as floats
constexpr int kAltTextLength = 80;
const QString kSource = QStringLiteral("AutoDetect");
const QString kSquare = QStringLiteral("Square");

bool same_rect(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) <= kSameRectTolerance &&
           std::abs(a.top() - b.top()) <= kSameRectTolerance &&
           std::abs(a.right() - b.right()) <= kSameRectTolerance &&
           std::abs(a.bottom() - b.bottom()) <= kSameRectTolerance;
}

bool document_open(IPdfBridge* bridge) {
    return bridge && bridge->is_open();
}

}  // namespace

class TaggingBrain::DrawnRects {
public:
    explicit DrawnRects(IPdfBridge* bridge) : bridge_(document_open(bridge) ? bridge : nullptr) {}

    bool contains(int page, const QRectF& rect) {
        const QList<QRectF>& rects = on_page(page);
        return std::any_of(rects.cbegin(), rects.cend(), [&](const QRectF& r) { return same_rect(r, rect); });
    }
    void add(int page, const QRectF& rect) { on_page(page).append(rect); }

private:
    QList<QRectF>& on_page(int page) {
        auto it = pages_.find(page);
        if (it != pages_.end()) return it.value();
        QList<QRectF> rects;
        if (bridge_) {
            for (const Annotation& a : bridge_->get_annotations(page)) {
                if (a.type == kSquare) rects.append(a.rect.normalized());
            }
        }
        return pages_.insert(page, rects).value();
    }

    IPdfBridge* bridge_;
    QHash<int, QList<QRectF>> pages_;
};

TaggingBrain::TaggingBrain(CommandRouter* router, QObject* parent) : QObject(parent), router_(router) {}

TaggingBrain::~TaggingBrain() = default;

bool TaggingBrain::detect(IPdfBridge* bridge, int first, int last, QString* error) {
    PipelineContext ctx;
    ctx.bridge = bridge;
    ctx.pdf_path = bridge->current_path();
    ctx.options = options_;
    ctx.first_page = first;
    ctx.last_page = last;
    ctx.page_count = bridge->page_count();
    ctx.cancel = std::make_shared<std::atomic<int>>(0);
    ctx.on_progress = [this](PipelineStage, int current, int total, const QString& message) {
        emit auto_detect_progress(current, total, message);
    };
    DetectionPipeline pipeline;
    if (!pipeline.run(ctx)) {
        *error = ctx.error;
        return false;
    }
    replace_tags(ctx.tags);
    return true;
}

void TaggingBrain::replace_tags(const QList<TagNode>& tags) {
    if (!tags_.isEmpty()) {
        tags_.clear();
        emit tags_changed();
    }
    tags_.append(tags);
    emit tags_changed();
}

void TaggingBrain::auto_detect_full(IPdfBridge* bridge) {
    bridge_ = bridge;
    if (!document_open(bridge) || bridge->current_path().isEmpty()) return;
    qCInfo(ui_log()) << "[TaggingBrain] auto_detect_full (pipeline):" << bridge->current_path();
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!detect(bridge, 0, -1, &error)) {
        qCWarning(ui_log()) << "[TaggingBrain] Pipeline FAILED:" << error;
        emit auto_detect_progress(0, 0, QStringLiteral("Failed"));
        return;
    }
    auto_highlight();
    qCInfo(ui_log()) << "[TaggingBrain] Detection finished in" << timer.elapsed() << "ms with" << tags_.size()
                     << "tags.";
}

void TaggingBrain::auto_detect_full_range(IPdfBridge* bridge, int first, int last) {
    bridge_ = bridge;
    if (!document_open(bridge) || bridge->current_path().isEmpty()) return;
    QString error;
    if (!detect(bridge, first, last, &error)) return;
    if (!tags_.isEmpty() && router_) auto_highlight_range(first, last);
}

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

void TaggingBrain::remove_tag(int index) {
    if (index < 0 || index >= tags_.size()) return;
    tags_.removeAt(index);
    emit tags_changed();
}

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

void TaggingBrain::auto_highlight() {
    if (highlighting_ || tags_.isEmpty() || !router_) return;
    highlighting_ = true;
    qCInfo(ui_log()) << "[TaggingBrain] auto_highlight:" << tags_.size() << "tags";
    DrawnRects drawn(bridge_);
    int count = 0;
    // A copy: a receiver of a signal emitted while drawing may change the list.
    const QList<TagNode> tags = tags_;
    for (const TagNode& tag : tags) {
        if (!usable_for_highlight(tag)) continue;
        highlight_tag(tag, drawn);
        ++count;
    }
    highlighting_ = false;
    emit highlight_emitted(count);
}

void TaggingBrain::auto_highlight_range(int first, int last) {
    if (tags_.isEmpty() || !router_) return;
    DrawnRects drawn(bridge_);
    int count = 0;
    const QList<TagNode> tags = tags_;
    for (const TagNode& tag : tags) {
        if (!usable_for_highlight(tag) || tag.page < first || tag.page > last) continue;
        highlight_tag(tag, drawn);
        ++count;
    }
    emit highlight_emitted(count);
}

void TaggingBrain::emit_highlight_for_tag(const TagNode& tag) {
    DrawnRects drawn(bridge_);
    highlight_tag(tag, drawn);
}

void TaggingBrain::highlight_tag(const TagNode& tag, DrawnRects& drawn) {
    if (!router_ || !has_area(tag.bbox)) return;
    QRectF r = tag.bbox;
    if (document_open(bridge_)) {
        const QSizeF size = bridge_->page_size(tag.page);
        if (size.width() > 0 && size.height() > 0) {
            r = r.intersected(QRectF(QPointF(0, 0), size));
            if (r.width() < kMinDrawnSide || r.height() < kMinDrawnSide) return;
        }
    }
    if (drawn.contains(tag.page, r)) return;
    QVariantMap payload{{QStringLiteral("page"), tag.page},
                        {QStringLiteral("action"), QStringLiteral("begin")},
                        {QStringLiteral("point"), QPointF(r.x(), r.y())}};
    router_->issue_async(cmd::SHAPE_RECTANGLE, 0, kSource, payload);
    payload.insert(QStringLiteral("action"), QStringLiteral("extend"));
    payload.insert(QStringLiteral("point"), QPointF(r.x() + r.width(), r.y() + r.height()));
    router_->issue_async(cmd::SHAPE_RECTANGLE, 0, kSource, payload);
    payload.insert(QStringLiteral("action"), QStringLiteral("end"));
    router_->issue_async(cmd::SHAPE_RECTANGLE, 0, kSource, payload);
    drawn.add(tag.page, r);
}

QList<QRectF> TaggingBrain::build_line_rects_from_chars(const QList<CharStyle>& chars) const {
    QMap<int, QRectF> by_key;
    for (const CharStyle& c : chars) {
        if (!has_area(c.bbox)) continue;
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

void TaggingBrain::build_tags_from_formatted(const FormattedDocument& doc) {
    tags_.clear();
    for (const FormattedNode& node : doc.nodes) {
        if (node.page < 0 || node.text.isEmpty() || node.excluded) continue;
        TagNode tag;
        tag.page = node.page;
        tag.bbox = node.bbox;
        tag.text = node.text;
        tag.alt_text = node.text.left(kAltTextLength);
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
        tag.font_size = int(node.dominant_font_size);
        tag.bold = node.any_bold;
        tag.italic = node.any_italic;
        tag.color = node.dominant_color.isValid() ? node.dominant_color : QColor(Qt::black);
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
