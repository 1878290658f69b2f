/*
 * Lets callers that work with plain callbacks use a brain that reports by Qt signals. Requests go
 * down as direct calls, and news comes back through connections whose handles the caller receives.
 * Two paths do more than forward: replace requests are first converted to the brain's own options
 * type, and bookmark detection turns a signal into one callback made before the call returns.
 */
#include "ui/tagging/tagging_brain_access.h"

#include <QObject>

#include <memory>

#include "brain/tagging/tagging_brain.h"

namespace pelmar::brain::tagging {

namespace {

// The panel's request as the brain takes it, field by field.
ReplaceOptions brain_options(const ui::panels::ReplaceOptions& from) {
    // A field added to the panel's options has to be copied here as well, or the brain works with
    // its own default for it.
    ReplaceOptions to;
    to.replace_tag = from.replace_tag;
    to.find_tag = from.find_tag;
    to.new_tag = from.new_tag;
    to.set_size = from.set_size;
    to.size = from.size;
    to.set_family = from.set_family;
    to.family = from.family;
    to.set_color = from.set_color;
    to.color = from.color;
    to.set_bold = from.set_bold;
    to.bold = from.bold;
    to.set_italic = from.set_italic;
    to.italic = from.italic;
    return to;
}

}  // namespace

void TaggingBrainAccess::detect_full(IPdfBridge* bridge) {
    brain_->auto_detect_full(bridge);
}

void TaggingBrainAccess::detect_range(IPdfBridge* bridge, int first, int last) {
    brain_->auto_detect_full_range(bridge, first, last);
}

void TaggingBrainAccess::detect_from_bookmarks(IPdfBridge* bridge,
                                               const std::function<void(bool success)>& finished) {
    // The brain announces its one result synchronously; the connection lives for this call only.
    bool reported = false;
    // The brain is also the receiver, so on its own thread the lambda runs inside the emit. It
    // holds references to locals of this call.
    const QMetaObject::Connection once = QObject::connect(brain_, &TaggingBrain::auto_detect_finished, brain_,
                                                          [&](const BookmarkDetectionResult& result) {
                                                              // A second result during the same call is dropped,
                                                              // so `finished` is not called twice.
                                                              if (reported) return;
                                                              reported = true;
                                                              finished(result.success);
                                                          });
    brain_->auto_detect_from_bookmarks(bridge);
    // Must come before returning: a later detection would otherwise run the lambda on locals that
    // are gone.
    QObject::disconnect(once);
    // A run that announced nothing counts as failed, so a caller waiting for the answer still gets
    // one.
    if (!reported) finished(false);
}

const QList<TagNode>& TaggingBrainAccess::tag_list() const {
    return brain_->tags();
}

void TaggingBrainAccess::add_tag(const TagNode& tag) {
    brain_->add_tag(tag);
}

void TaggingBrainAccess::remove_tag(int index) {
    brain_->remove_tag(index);
}

int TaggingBrainAccess::replace_first(const ui::panels::ReplaceOptions& options) {
    return brain_->replace_first(brain_options(options));
}

int TaggingBrainAccess::replace_all(const ui::panels::ReplaceOptions& options) {
    return brain_->replace_all(brain_options(options));
}

void TaggingBrainAccess::replace_all_types(const QString& from, const QString& to) {
    brain_->replace_all_types(from, to);
}

// The connection ends by itself when `context` or the brain is destroyed; the returned handle lets
// the caller end it sooner.
QMetaObject::Connection TaggingBrainAccess::on_tags_changed(QObject* context,
                                                            const std::function<void()>& changed) {
    return QObject::connect(brain_, &TaggingBrain::tags_changed, context, changed);
}

QMetaObject::Connection TaggingBrainAccess::on_detection_finished(
    QObject* context, const std::function<void(bool ok, bool cancelled, const QString& message)>& finished) {
    return QObject::connect(brain_, &TaggingBrain::detection_finished, context, finished);
}

QList<QRectF> TaggingBrainAccess::overlay_boxes(int page) const {
    return brain_->overlay_boxes(page);
}

QMetaObject::Connection TaggingBrainAccess::on_overlay_changed(QObject* context,
                                                               const std::function<void()>& changed) {
    return QObject::connect(brain_, &TaggingBrain::overlay_changed, context, changed);
}

}  // namespace pelmar::brain::tagging
