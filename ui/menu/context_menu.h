#pragma once

#include <QMenu>
#include <QPoint>
#include <QVariantMap>

#include <functional>

#include "bus/signal.h"

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::menu {

// A ready-made right-click menu for six situations. Each entry issues one command as
// issue_async(id, 0, "ContextMenu", payload) with the payload handed to show_for (no "tab_id" is added: a
// caller that wants a tab puts it in the payload). The router is not owned; null disables sending. GUI thread
// only; show_for blocks in the menu's own loop.
class ContextMenu : public QMenu {
    Q_OBJECT
public:
    enum Kind {
        KindViewer = 0,
        KindThumbnail = 1,
        KindComment = 2,
        KindTextSelection = 3,
        KindNoDocument = 4,
        KindAnnotation = 5,
    };

    ContextMenu(CommandRouter* router, QWidget* parent);

    // Rebuilds the entries of `kind` around `payload` and runs the menu at `global_pos` unless it is empty
    // (an annotation menu needs an "annotation_id" of 0 or more).
    void show_for(Kind kind, const QPoint& global_pos, const QVariantMap& payload);
    // Only builds the entries of `kind` around `payload` (what show_for shows).
    void build_for(Kind kind, const QVariantMap& payload);
    // An entry that issues `id` with the base payload merged with `extra` (extra wins), fixed now.
    QAction* add_action(const QString& text, CommandId id, const QVariantMap& extra);
    QAction* add_action_with_payload(const QString& text, CommandId id);
    void dispatch(CommandId id, const QVariantMap& payload);

    const QVariantMap& payload() const { return payload_; }

    // Entries the caller carries out itself: the interceptor answers true when it took `id` (with the entry's
    // payload), which is then not sent. An empty interceptor takes nothing.
    using Interceptor = std::function<bool(CommandId id, const QVariantMap& payload)>;
    void set_interceptor(Interceptor interceptor) { interceptor_ = std::move(interceptor); }

private:
    void add_rows(const QList<QPair<const char*, CommandId>>& rows);

    CommandRouter* router_;
    QVariantMap payload_;
    Interceptor interceptor_;
};

}  // namespace pelmar::ui::menu
