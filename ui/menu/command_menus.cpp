/*
 * Fills the Edit, View, Comments and Window menus from tables of rows, each tying a text, a
 * command id, a key and an icon together. Each constructor calls its build(), which hands the
 * table to add_command_rows and gets back a list of actions indexed by row. The actions needed
 * later are picked out of that list by position, so the table order and the index numbers have to
 * change together. The View menu goes on after its table with two submenus and Fullscreen, whose
 * place follows the order of the calls.
 */
#include "ui/menu/command_menus.h"

#include <QAction>
#include <QActionGroup>

#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/menu/menu_table.h"
#include "ui/viewer/viewer_command_ids.h"

namespace pelmar::ui::menu {
namespace {

using namespace pelmar::cmd;
using namespace menu_cmd;
using SK = QKeySequence::StandardKey;

// A row left at its defaults stands for a separator line. It still uses up an index in the list
// add_command_rows returns: in the Edit table the separator after Redo is row 2, so Cut is row 3.
constexpr MenuRow kSeparator{};

// One exclusive page-layout choice of the View menu. Its key is the keyboard policy's (Ctrl+3, Ctrl+4 and
// Ctrl+5), given by the shortcut synchronisation, so the shortcut editor lists and changes it. Ctrl+1, Ctrl+2
// and Ctrl+6 belong to Fit Page, Fit Width and Add Sticky Note; the other three layouts are reached through
// the menu and the layout toolbar.
struct LayoutRow {
    // Kept untranslated, because the table is a compile-time constant; build_layout_submenu passes
    // it to tr() when the menu is built. The marked context has to name ViewMenu, the class whose
    // tr() looks the text up, or no translation would be found.
    const char* text;
    CommandId id;
    const char* icon;
};
// The order here is the order in the submenu. A further layout needs only a row, since the loop in
// build_layout_submenu makes the action, its check mark and its place in the group.
constexpr LayoutRow kLayouts[] = {
    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ViewMenu", "&Single Page"), LAYOUT_SINGLE, "file"},
    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ViewMenu", "Single C&ontinuous"), LAYOUT_CONTINUOUS, "layout-list"},
    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ViewMenu", "&Two-Up Pages"), LAYOUT_TWO, "columns"},
    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ViewMenu", "Two-&Up Continuous"), LAYOUT_TWO_CONTINUOUS,
     "layout-grid"},
    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ViewMenu", "Two-Up Co&ver"), LAYOUT_TWO_COVER, "book"},
    {QT_TRANSLATE_NOOP("pelmar::ui::menu::ViewMenu", "Two-Up Cover Co&ntinuous"), LAYOUT_TWO_COVER_CONTINUOUS,
     "book-open"},
};

}  // namespace

// build() runs in the constructor's body, when the BaseMenu part is complete, so a virtual call
// such as source_name() made during the build already reaches EditMenu's version. The same holds
// for the other three menus.
EditMenu::EditMenu(CommandRouter* router, QWidget* parent) : BaseMenu(tr("&Edit"), router, parent) {
    build();
}

// A row is text, command, key text, icon and, where the platform defines the key, a standard key.
// Rows with a standard key leave the key text null; Find Next and Find Previous name their keys
// outright, and the last two rows have neither.
void EditMenu::build() {
    const char* c = "pelmar::ui::menu::EditMenu";
    const QList<QAction*> a = add_command_rows(
        this, c,
        {
            {QT_TRANSLATE_NOOP(c, "&Undo"), EDIT_UNDO, nullptr, "undo", SK::Undo},
            {QT_TRANSLATE_NOOP(c, "&Redo"), EDIT_REDO, nullptr, "redo", SK::Redo},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "Cu&t"), EDIT_CUT, nullptr, "scissors", SK::Cut},
            {QT_TRANSLATE_NOOP(c, "&Copy"), EDIT_COPY, nullptr, "copy", SK::Copy},
            {QT_TRANSLATE_NOOP(c, "&Paste"), EDIT_PASTE, nullptr, "clipboard", SK::Paste},
            {QT_TRANSLATE_NOOP(c, "&Delete"), EDIT_DELETE, nullptr, "trash-2", SK::Delete},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "Select &All"), EDIT_SELECT_ALL, nullptr, "check-square", SK::SelectAll},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "&Find…"), VIEW_SEARCH, nullptr, "search", SK::Find},
            {QT_TRANSLATE_NOOP(c, "Find &Next"), EDIT_FIND_NEXT, "F3", nullptr},
            {QT_TRANSLATE_NOOP(c, "Find Pre&vious"), EDIT_FIND_PREV, "Shift+F3", nullptr},
            {QT_TRANSLATE_NOOP(c, "R&eplace…"), viewer::viewer_cmd::TEXT_REPLACE, nullptr, nullptr},
            // Without a key of its own: Ctrl+H highlights the selection (Tools › Markup › Highlight).
            {QT_TRANSLATE_NOOP(c, "Find and Rep&lace Tags"), EDIT_FIND_REPLACE, nullptr, "search"},
        });
    undo_action = a[0];
    redo_action = a[1];
    // Positions count separators too: Find is row 10 because seven entries and three separators
    // (2, 7 and 9) stand above it. A row added or removed higher up shifts these numbers, and the
    // compiler cannot notice it.
    find_action = a[10];
    find_replace_action = a[14];
}

ViewMenu::ViewMenu(CommandRouter* router, QWidget* parent) : BaseMenu(tr("&View"), router, parent) {
    build();
}

// The table covers only the top of the menu; what the later calls add lands below it. Its last row
// is a separator for that reason, dividing the rotate entries from the Page Layout submenu.
void ViewMenu::build() {
    const char* c = "pelmar::ui::menu::ViewMenu";
    const QList<QAction*> a = add_command_rows(
        this, c,
        {
            {QT_TRANSLATE_NOOP(c, "Zoom &In"), VIEW_ZOOM_IN, "Ctrl+=", "zoom-in"},
            {QT_TRANSLATE_NOOP(c, "Zoom &Out"), VIEW_ZOOM_OUT, "Ctrl+-", "zoom-out"},
            {QT_TRANSLATE_NOOP(c, "&Actual Size"), VIEW_ACTUAL_SIZE, "Ctrl+0", nullptr},
            {QT_TRANSLATE_NOOP(c, "Fit &Width"), VIEW_FIT_WIDTH, "Ctrl+2", nullptr},
            {QT_TRANSLATE_NOOP(c, "Fit Pa&ge"), LAYOUT_FIT_PAGE, "Ctrl+1", nullptr},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "Pre&vious Page"), VIEW_PREV_PAGE, "PgUp", "chevron-left"},
            {QT_TRANSLATE_NOOP(c, "&Next Page"), VIEW_NEXT_PAGE, "PgDown", "chevron-right"},
            {QT_TRANSLATE_NOOP(c, "&First Page"), NAV_FIRST_PAGE, "Home", "chevrons-left"},
            {QT_TRANSLATE_NOOP(c, "&Last Page"), NAV_LAST_PAGE, "End", "chevrons-right"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "Rotate Lef&t"), VIEW_ROTATE_L, "Ctrl+Shift+-", "rotate-ccw"},
            {QT_TRANSLATE_NOOP(c, "Rotate &Right"), VIEW_ROTATE_R, "Ctrl+Shift++", "rotate-cw"},
            kSeparator,
        });
    zoom_in_action = a[0];
    zoom_out_action = a[1];
    // Row 5 is the separator after Fit Page, which puts Previous Page at 6 and Next Page at 7.
    prev_page_action = a[6];
    next_page_action = a[7];
    build_layout_submenu();
    build_panels_submenu();
    add_separator();
    fullscreen_action = add_command(tr("F&ullscreen"), VIEW_FULLSCREEN,
                                    QKeySequence(QStringLiteral("Ctrl+L")), QStringLiteral("maximize"));
}

void ViewMenu::build_layout_submenu() {
    layout_menu = addMenu(tr("Page La&yout"));
    layout_group = new QActionGroup(this);
    // Checking one layout unchecks the one marked before, so at most one carries the mark.
    layout_group->setExclusive(true);
    for (const LayoutRow& row : kLayouts) {
        QAction* action =
            add_plain_command(this, layout_menu, tr(row.text), row.id, {}, QString::fromLatin1(row.icon));
        action->setCheckable(true);
        layout_group->addAction(action);
        // Single Continuous starts out marked. setChecked() emits toggled but not triggered, so
        // this sets the mark without acting as a click on the entry.
        if (row.id == LAYOUT_CONTINUOUS) action->setChecked(true);
    }
}

void ViewMenu::build_panels_submenu() {
    panels_menu = addMenu(base::menu_icon(QStringLiteral("panel-left")), tr("&Show/Hide"));
    sidebar_action = add_plain_command(this, panels_menu, tr("&Sidebar"), VIEW_SHOW_SIDEBAR,
                                       QKeySequence(Qt::Key_F4), QStringLiteral("panel-left"));
    QAction* toolbar = toolbar_action = add_plain_command(this, panels_menu, tr("&Toolbar"),
                                                          VIEW_SHOW_TOOLBAR, {}, QStringLiteral("panel-top"));
    QAction* status = statusbar_action = add_plain_command(
        this, panels_menu, tr("Status &Bar"), VIEW_SHOW_STATUSBAR, {}, QStringLiteral("panel-bottom"));
    // Made checkable before the marks are set below, as an action that is not checkable shows no
    // mark.
    for (QAction* action : {sidebar_action, toolbar, status}) action->setCheckable(true);
    // Toolbar and status bar start marked and the sidebar unmarked. These are opening marks only;
    // nothing here asks the window what is visible.
    toolbar->setChecked(true);
    status->setChecked(true);
}

CommentsMenu::CommentsMenu(CommandRouter* router, QWidget* parent)
    : BaseMenu(tr("C&omments"), router, parent) {
    build();
}

void CommentsMenu::build() {
    const char* c = "pelmar::ui::menu::CommentsMenu";
    const QList<QAction*> a = add_command_rows(
        this, c,
        {
            {QT_TRANSLATE_NOOP(c, "Add &Sticky Note"), COMMENT_STICKY_NOTE, "Ctrl+6", "message-square"},
            {QT_TRANSLATE_NOOP(c, "Add &Callout"), COMMENT_CALLOUT, nullptr, "message-circle"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "&Reply"), COMMENT_REPLY, "Ctrl+R", "message-square"},
            {QT_TRANSLATE_NOOP(c, "&Edit"), viewer::viewer_cmd::COMMENT_EDIT, nullptr, "pencil"},
            {QT_TRANSLATE_NOOP(c, "&Delete"), COMMENT_DELETE, "Del", "trash"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "Res&olve"), COMMENT_RESOLVE, nullptr, "check"},
            {QT_TRANSLATE_NOOP(c, "&Unresolve"), COMMENT_UNRESOLVE, nullptr, "refresh-ccw"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "&Next Comment"), COMMENT_NEXT, "Ctrl+]", "chevron-down"},
            {QT_TRANSLATE_NOOP(c, "&Previous Comment"), COMMENT_PREV, "Ctrl+[", "chevron-up"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "Sho&w Comments Panel"), COMMENT_SHOW, "F5", "panel-right"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "E&xport Comments…"), COMMENT_EXPORT, nullptr, "file-output"},
            {QT_TRANSLATE_NOOP(c, "&Import Comments…"), COMMENT_IMPORT, nullptr, "file-input"},
        });
    // Row 13 is Show Comments Panel, with nine entries and four separators above it. It is the one
    // toggle of this menu and starts marked; a row added higher up would make a different entry
    // checkable.
    a[13]->setCheckable(true);
    a[13]->setChecked(true);
}

WindowMenu::WindowMenu(CommandRouter* router, QWidget* parent) : BaseMenu(tr("&Window"), router, parent) {
    build();
}

// The returned list is dropped, since no Window entry is kept by name or given a mark. These rows
// can therefore change order without any index to adjust.
void WindowMenu::build() {
    const char* c = "pelmar::ui::menu::WindowMenu";
    add_command_rows(
        this, c,
        {
            {QT_TRANSLATE_NOOP(c, "&Minimize"), WINDOW_MINIMIZE, "Ctrl+M", "minimize"},
            {QT_TRANSLATE_NOOP(c, "&Zoom"), WINDOW_ZOOM, nullptr, "maximize"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "&Tile"), WINDOW_TILE, nullptr, "layout-grid"},
            {QT_TRANSLATE_NOOP(c, "&Cascade"), WINDOW_CASCADE, nullptr, "layers"},
            kSeparator,
            {QT_TRANSLATE_NOOP(c, "&Reset Layout"), WINDOW_RESET_LAYOUT, "Ctrl+Shift+R", "refresh-ccw"},
            {QT_TRANSLATE_NOOP(c, "&Save Layout…"), WINDOW_SAVE_LAYOUT, nullptr, "save"},
            {QT_TRANSLATE_NOOP(c, "&Load Layout…"), WINDOW_LOAD_LAYOUT, nullptr, "folder-open"},
        });
}

}  // namespace pelmar::ui::menu
