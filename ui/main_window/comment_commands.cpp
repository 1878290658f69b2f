/*
 * Builds a comment's context menu from a fixed table and sends the chosen command through the
 * router. A chosen entry either opens the editor or, for a reply, first collects the text, and
 * what remains goes to issue_comment_command, which adds the comment's id to the payload.
 */
#include "ui/main_window/comment_commands.h"

#include <QCoreApplication>
#include <QMenu>

#include "bus/command_router.h"
#include "handlers/payload_keys.h"

namespace pelmar::ui::main_window {
namespace {

struct MenuEntry {
    const char* text;
    CommandId command;  // 0: a separator
};

constexpr MenuEntry kEntries[] = {
    {QT_TRANSLATE_NOOP("pelmar::ui::UiWireManager", "Reply"), 501},
    {QT_TRANSLATE_NOOP("pelmar::ui::UiWireManager", "Edit"), 502},
    {nullptr, 0},
    {QT_TRANSLATE_NOOP("pelmar::ui::UiWireManager", "Resolve"), 504},
    {nullptr, 0},
    {QT_TRANSLATE_NOOP("pelmar::ui::UiWireManager", "Delete"), 503},
};

}  // namespace

// The ids are inserted after `where` is copied, so they replace any entries of the same names in
// it.
void issue_comment_command(CommandRouter* router, CommandId command, int comment_id, const QVariantMap& where) {
    if (!router) return;
    QVariantMap payload = where;
    payload.insert(payload_keys::kId, comment_id);
    payload.insert(QStringLiteral("comment_id"), comment_id);
    router->issue_async(command, 0, QStringLiteral("CommentPanel"), payload);
}

QMenu* make_comment_menu(CommandRouter* router, int comment_id, const QVariantMap& where,
                         const CommentMenuActions& actions) {
    auto* menu = new QMenu();
    for (const MenuEntry& entry : kEntries) {
        if (!entry.text) {
            menu->addSeparator();
            continue;
        }
        QAction* action =
            menu->addAction(QCoreApplication::translate("pelmar::ui::UiWireManager", entry.text));
        const CommandId command = entry.command;
        // Everything is captured by value because the menu outlives this call; the router is held
        // as a plain pointer and must outlive the menu. With the action as context, the connection
        // ends when the action is deleted.
        QObject::connect(action, &QAction::triggered, action, [router, command, comment_id, where, actions] {
            if (command == 502 && actions.open_editor) {
                actions.open_editor();
                return;
            }
            QVariantMap payload = where;
            if (command == 501 && actions.ask_reply) {
                const std::optional<QString> reply = actions.ask_reply();
                // No value means the user cancelled, so no command is issued.
                if (!reply) return;
                payload.insert(payload_keys::kText, *reply);
            }
            issue_comment_command(router, command, comment_id, payload);
        });
    }
    return menu;
}

}  // namespace pelmar::ui::main_window
