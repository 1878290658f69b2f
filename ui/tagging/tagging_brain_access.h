#pragma once

#include "ui/tagging/tag_brain_access.h"

namespace pelmar::brain::tagging {

class TaggingBrain;

// The tag sidebar controller's view of the tagging brain: every call forwards to the brain, the panel's
// replace options are copied field by field into the brain's. The brain is not owned and must outlive this.
// GUI thread only.
class TaggingBrainAccess : public TagBrainAccess {
public:
    explicit TaggingBrainAccess(TaggingBrain* brain) : brain_(brain) {}

    void detect_full(IPdfBridge* bridge) override;
    void detect_range(IPdfBridge* bridge, int first, int last) override;
    void detect_from_bookmarks(IPdfBridge* bridge,
                               const std::function<void(bool success)>& finished) override;
    const QList<TagNode>& tag_list() const override;
    void add_tag(const TagNode& tag) override;
    void remove_tag(int index) override;
    int replace_first(const ui::panels::ReplaceOptions& options) override;
    int replace_all(const ui::panels::ReplaceOptions& options) override;
    void replace_all_types(const QString& from, const QString& to) override;
    QMetaObject::Connection on_tags_changed(QObject* context, const std::function<void()>& changed) override;
    QMetaObject::Connection on_detection_finished(
        QObject* context,
        const std::function<void(bool ok, bool cancelled, const QString& message)>& finished) override;
    QList<QRectF> overlay_boxes(int page) const override;
    QMetaObject::Connection on_overlay_changed(QObject* context, const std::function<void()>& changed) override;

private:
    TaggingBrain* brain_;
};

}  // namespace pelmar::brain::tagging
