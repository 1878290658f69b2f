#pragma once

#include <QPoint>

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
void issue_comment_command(CommandRouter* router, CommandId command, int comment_id);

// The panel's context menu for one comment: "Reply", "Edit", a separator, "Resolve", a separator, "Delete",
// each issuing its command for `comment_id`. The caller owns the menu and runs it (QMenu::exec at the global
// position the panel reports).
QMenu* make_comment_menu(CommandRouter* router, int comment_id);

}  // namespace pelmar::ui::main_window
