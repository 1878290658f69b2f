#include "ui/main_window/unavailable_entries.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "ui/base/disabled_reason.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/viewer/viewer_command_ids.h"

namespace pelmar::ui::main_window {
namespace {

struct Unavailable {
    CommandId id;
    const char* reason;
};

// Each entry with the reason the user reads.
constexpr Unavailable kUnavailable[] = {
    {cmd::WINDOW_TILE, QT_TRANSLATE_NOOP("UnavailableEntries",
                                         "Documents open as tabs of one window: there is nothing to tile")},
    {cmd::WINDOW_CASCADE,
     QT_TRANSLATE_NOOP("UnavailableEntries",
                       "Documents open as tabs of one window: there is nothing to cascade")},
    {menu::menu_cmd::TEXT_ADD,
     QT_TRANSLATE_NOOP("UnavailableEntries", "Adding text is not available yet; use a Text Box comment")},
    {menu::menu_cmd::STAMP_ADD, QT_TRANSLATE_NOOP("UnavailableEntries", "Stamps are not available yet")},
    {viewer::viewer_cmd::TEXT_REPLACE,
     QT_TRANSLATE_NOOP("UnavailableEntries", "Replacing text in the document is not available yet")},
    {menu::menu_cmd::COMMENT_CALLOUT, QT_TRANSLATE_NOOP("UnavailableEntries", "Callouts are not available yet")},
    {menu::menu_cmd::COMMENT_UNRESOLVE, QT_TRANSLATE_NOOP("UnavailableEntries", "Comments cannot be reopened yet")},
};

void disable(QAction* action, const QString& reason) {
    base::set_enabled_with_reason(action, false, reason);
}

}  // namespace

void disable_unavailable_entries(menu::MainMenu& menus) {
    // A menu shows an entry's tool tip on hover only when asked to; that is where a disabled entry's reason
    // is read (the status bar's tip is far from the pointer and empty while a menu is open on some desktops).
    for (QMenu* menu : menus.findChildren<QMenu*>()) menu->setToolTipsVisible(true);
    const QList<QAction*> actions = menus.findChildren<QAction*>();
    for (const Unavailable& entry : kUnavailable) {
        const QString reason = QCoreApplication::translate("UnavailableEntries", entry.reason);
        for (QAction* action : actions)
            if (action->data().isValid() && action->data().toUInt() == entry.id) disable(action, reason);
    }
}

}  // namespace pelmar::ui::main_window
