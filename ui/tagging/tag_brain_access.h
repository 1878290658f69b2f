#pragma once

#include <QList>
#include <QMetaObject>
#include <QRectF>
#include <functional>

#include "brain/tagging/tag_node.h"
#include "ui/tagging/tag_find_replace_panel.h"

class QObject;

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::brain::tagging {

// What the tag sidebar controller asks of the tagging brain: structure detection over a document (whole, a
// page range, or from the bookmarks), the tag list with its edits, and the notice that the list changed.
// Everything is called on the GUI thread; detection may run in the background and replace the list when it
// ends (tags changed then tells). The implementation forwards to the tagging brain; tests supply their own.
class TagBrainAccess {
public:
    virtual ~TagBrainAccess() = default;

    virtual void detect_full(IPdfBridge* bridge) = 0;
    // Pages first..last, 0-based and inclusive, passed on unchecked.
    virtual void detect_range(IPdfBridge* bridge, int first, int last) = 0;
    // Calls `finished` once with whether the bookmarks gave tags, before it returns.
    virtual void detect_from_bookmarks(IPdfBridge* bridge,
                                       const std::function<void(bool success)>& finished) = 0;

    virtual const QList<TagNode>& tag_list() const = 0;
    virtual void add_tag(const TagNode& tag) = 0;
    // An index outside the list changes nothing.
    virtual void remove_tag(int index) = 0;
    // The index of the changed tag, or a negative number when none matched.
    virtual int replace_first(const ui::panels::ReplaceOptions& options) = 0;
    // The number of changed tags.
    virtual int replace_all(const ui::panels::ReplaceOptions& options) = 0;
    virtual void replace_all_types(const QString& from, const QString& to) = 0;

    // Calls `changed` (with `context` as the connection's context object) whenever the tag list changed.
    virtual QMetaObject::Connection on_tags_changed(QObject* context,
                                                    const std::function<void()>& changed) = 0;

    // Calls `finished` (with `context` as the connection's context object) when a detection run ended:
    // whether it did its work, whether it was cancelled, and how it ended in the user's words; no connection
    // by default.
    virtual QMetaObject::Connection on_detection_finished(
        QObject* context,
        const std::function<void(bool ok, bool cancelled, const QString& message)>& finished) {
        Q_UNUSED(context);
        Q_UNUSED(finished);
        return {};
    }

    // The boxes the viewer shows over a page for the detected tags (PDF points, y up); none by default.
    virtual QList<QRectF> overlay_boxes(int page) const {
        Q_UNUSED(page);
        return {};
    }
    // Calls `changed` whenever the boxes changed; no connection by default.
    virtual QMetaObject::Connection on_overlay_changed(QObject* context, const std::function<void()>& changed) {
        Q_UNUSED(context);
        Q_UNUSED(changed);
        return {};
    }
};

}  // namespace pelmar::brain::tagging
