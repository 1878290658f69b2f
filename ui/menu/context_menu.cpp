/*
 * Builds a right-click menu for one of several situations and turns the chosen entry into a
 * command. rows_for gives the fixed text and command pairs of a kind; build_for stores the
 * payload, empties the menu and makes the entries, and show_for does the same and then runs the
 * menu. Every action carries its own copy of the payload, so a click reaches dispatch with the
 * data it was built with. There the interceptor is asked first, and only what it leaves goes to
 * the router.
 */
#include "ui/menu/context_menu.h"

#include <QAction>
#include <QCoreApplication>

#include "bus/command_router.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/viewer/viewer_command_ids.h"

namespace pelmar::ui::menu {
namespace {

using namespace pelmar::cmd;
using namespace menu_cmd;
using namespace viewer::viewer_cmd;

using Rows = QList<QPair<const char*, CommandId>>;
// A null text marks a separator. add_rows tests the text alone, so the 0 beside it is never used
// as a command.
constexpr const char* kRule = nullptr;
// Has to equal the context written in the QT_TRANSLATE_NOOP marks below letter for letter, or
// translate() finds nothing and returns the source text.
constexpr const char* kContext = "pelmar::ui::menu::ContextMenu";

// The rows point to string literals, which live as long as the program, so the list stays valid
// after the call.
Rows rows_for(ContextMenu::Kind kind) {
    switch (kind) {
        case ContextMenu::KindViewer:
            return {{QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Copy"), EDIT_COPY},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Cut"), EDIT_CUT},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Paste"), EDIT_PASTE},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Select All"), EDIT_SELECT_ALL},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Highlight"), MARKUP_HIGHLIGHT},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Underline"), MARKUP_UNDERLINE},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Strikeout"), MARKUP_STRIKEOUT},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Zoom In"), VIEW_ZOOM_IN},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Zoom Out"), VIEW_ZOOM_OUT},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Actual Size"), VIEW_ACTUAL_SIZE},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Rotate Left"), VIEW_ROTATE_L},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Rotate Right"), VIEW_ROTATE_R},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Fullscreen"), VIEW_FULLSCREEN}};
        case ContextMenu::KindThumbnail:
            return {{QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Go to Page"), NAV_GOTO_PAGE},
                    {kRule, 0},
                    // The page named in the payload turns, not the one the viewer happens to show.
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Rotate Left"), PAGE_ROTATE_L},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Rotate Right"), PAGE_ROTATE_R},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Duplicate"), PAGE_DUPLICATE},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Delete"), PAGE_DELETE}};
        case ContextMenu::KindComment:
            return {{QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Reply"), COMMENT_REPLY},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Edit"), COMMENT_EDIT},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Resolve"), COMMENT_RESOLVE},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Delete"), COMMENT_DELETE}};
        case ContextMenu::KindTextSelection:
            return {{QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Copy"), EDIT_COPY},
                    {kRule, 0},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Highlight"), MARKUP_HIGHLIGHT},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Underline"), MARKUP_UNDERLINE},
                    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Strikeout"), MARKUP_STRIKEOUT}};
        case ContextMenu::KindNoDocument:
            return {{QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Open…"), DOC_OPEN}};
        // Edit… and Properties… issue the same id, so neither the interceptor nor the router can
        // tell which of the two was picked.
        case ContextMenu::KindAnnotation:
            return {
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Edit…"), ANNOTATION_PROPERTIES},
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Resize"), ANNOTATION_RESIZE},
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Change Color…"), ANNOTATION_COLOR},
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Properties…"), ANNOTATION_PROPERTIES},
                {kRule, 0},
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Bring to Front"), BRING_TO_FRONT},
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Send to Back"), SEND_TO_BACK},
                {kRule, 0},
                {QT_TRANSLATE_NOOP("pelmar::ui::menu::ContextMenu", "Delete"), ANNOTATION_DELETE}};
    }
    // Reached only for a value outside the enum, since every kind returns above. The empty list
    // makes an empty menu, which show_for does not open.
    return {};
}

}  // namespace

ContextMenu::ContextMenu(CommandRouter* router, QWidget* parent) : QMenu(parent), router_(router) {
    // QMenu does not show the tooltips of its actions unless told to.
    setToolTipsVisible(true);
    setSeparatorsCollapsible(true);
}

// clear() also removes entries a caller put in with add_action. As show_for rebuilds through here
// too, extra entries have to be added after build_for, and the caller then runs the menu itself.
void ContextMenu::build_for(Kind kind, const QVariantMap& payload) {
    payload_ = payload;
    clear();
    if (kind == KindAnnotation) {
        bool ok = false;
        // A missing id becomes -1 and fails the range test. Text such as "abc" converts to 0,
        // which only ok tells apart from a real 0. Either way the menu stays empty, though
        // payload_ already holds the new payload.
        const int id = payload_.value(QStringLiteral("annotation_id"), -1).toInt(&ok);
        if (!ok || id < 0) return;
    }
    add_rows(rows_for(kind));
}

void ContextMenu::show_for(Kind kind, const QPoint& global_pos, const QVariantMap& payload) {
    build_for(kind, payload);
    if (!isEmpty()) exec(global_pos);
}

void ContextMenu::add_rows(const Rows& rows) {
    for (const auto& [text, id] : rows) {
        if (!text) {
            addSeparator();
            continue;
        }
        // Translated at each build, so a change of language shows the next time the menu is built.
        add_action_with_payload(QCoreApplication::translate(kContext, text), id);
    }
}

// Copies the base payload and writes extra over it: {page: 2, tab_id: 1} with extra {page: 5}
// gives {page: 5, tab_id: 1}.
QAction* ContextMenu::add_action(const QString& text, CommandId id, const QVariantMap& extra) {
    QVariantMap merged = payload_;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) merged.insert(it.key(), it.value());
    QAction* action = addAction(text);
    // The lambda holds the id and the merged map by value, so a later build_for with another
    // payload cannot change what an existing action sends.
    connect(action, &QAction::triggered, this, [this, id, merged] { dispatch(id, merged); });
    return action;
}

QAction* ContextMenu::add_action_with_payload(const QString& text, CommandId id) {
    return add_action(text, id, {});
}

// The interceptor is asked even when the router is null, so entries the caller carries out itself
// still work then.
void ContextMenu::dispatch(CommandId id, const QVariantMap& payload) {
    if (interceptor_ && interceptor_(id, payload)) return;
    if (router_) router_->issue_async(id, 0, QStringLiteral("ContextMenu"), payload);
}

}  // namespace pelmar::ui::menu
