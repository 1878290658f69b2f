#pragma once

#include <QList>
#include <QMetaObject>
#include <functional>

#include "brain/tagging/tag_node.h"
#include "brain/tagging/ui/tag_find_replace_panel.h"

class QObject;

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::brain::tagging {

// What the tag sidebar controller asks of the tagging brain: structure detection over a document (whole, a
// page range, or from the bookmarks), the tag list with its edits, and the notice that the list changed.
// Everything runs synchronously on the GUI thread; detection returns when the list is replaced. The
// implementation forwards to the tagging brain; tests supply their own.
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
};

}  // namespace pelmar::brain::tagging
