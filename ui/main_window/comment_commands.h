#pragma once

#include <QPoint>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "bus/signal.h"

class QMenu;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::main_window {

// The comment panel's commands (reply, edit, resolve, delete) for one comment, issued from the source
// "CommentPanel" with tab 0 (the active tab). The comment's id goes under "id", the key the comment handler
// reads, and under "comment_id" as the panel names it. An edit carries no "text": the handler refuses such
// an edit instead of emptying the comment, so a double click opens the comment rather than wiping it. Nothing
// without a router. GUI thread only.
// `where` adds the comment's "page" and "rect", by which the handler finds a comment that came with the
// file.
void issue_comment_command(CommandRouter* router, CommandId command, int comment_id,
                           const QVariantMap& where = {});

// What the comment menu asks of the window: the text of a reply (nothing when the user cancels) and the
// opening of the comment's editor. Unset parts leave the entry issuing its bare command.
struct CommentMenuActions {
    std::function<std::optional<QString>()> ask_reply;
    std::function<void()> open_editor;
};

// The panel's context menu for one comment: "Reply", "Edit", a separator, "Resolve", a separator, "Delete",
// each issuing its command for `comment_id` (with `where`). The caller owns the menu and runs it
// (QMenu::exec at the global position the panel reports).
QMenu* make_comment_menu(CommandRouter* router, int comment_id, const QVariantMap& where = {},
                         const CommentMenuActions& actions = {});

}  // namespace pelmar::ui::main_window
