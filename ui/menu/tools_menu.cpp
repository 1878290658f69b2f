/*
 * Fills the Tools menu, mostly with submenus. Entries made by add_tool send a command id through
 * this menu, whereas the tag detection entries are wired to the menu's own requested members and
 * carry no id. Several actions are kept in members so that other code can reach them after the
 * build.
 */
#include "ui/menu/tools_menu.h"

#include <QAction>

#include "ui/menu/menu_command_ids.h"
#include "ui/menu/menu_table.h"
#include "ui/viewer/viewer_command_ids.h"

namespace pelmar::ui::menu {

using namespace menu_cmd;
using namespace viewer::viewer_cmd;

ToolsMenu::ToolsMenu(CommandRouter* router, QWidget* parent) : BaseMenu(tr("&Tools"), router, parent) {
    build();
}

// The order of these calls is the order on screen, so moving a line moves its entry or submenu.
void ToolsMenu::build() {
    build_auto_detect_submenu();
    add_separator();
    build_markup_submenu();
    build_draw_submenu();
    build_shapes_submenu();
    add_separator();
    add_command(tr("Add &Text"), TEXT_ADD, QKeySequence(QStringLiteral("Ctrl+T")), QStringLiteral("type"));
    add_command(tr("Add Stam&p"), STAMP_ADD, {}, QStringLiteral("sticker"));
    add_separator();
    build_ocr_submenu();
    add_command(tr("&Compare PDF…"), COMPARE_PDF, QKeySequence(QStringLiteral("Ctrl+Shift+C")),
                QStringLiteral("file-check"));
    add_separator();
    build_sign_submenu();
}

QMenu* ToolsMenu::add_submenu(const QString& title, const QString& icon) {
    QMenu* submenu = addMenu(title);
    submenu->setIcon(base::menu_icon(icon));
    return submenu;
}

// The submenu is a plain QMenu that cannot issue commands, so this menu is passed as the owner and
// its issue_entry sends the id. The action itself belongs to the submenu.
QAction* ToolsMenu::add_tool(QMenu* submenu, const QString& text, const QString& icon, unsigned id,
                             const QKeySequence& key) {
    return add_plain_command(this, submenu, text, id, key, icon);
}

// These entries have no action data, so the shortcut synchronisation does not treat them as
// commands. The first four connect to triggered and fire once per click; the overlay entry is a
// check box and is handled differently.
void ToolsMenu::build_auto_detect_submenu() {
    QMenu* m = add_submenu(tr("Auto-Detect T&ags"), QStringLiteral("wand-2"));
    QAction* body = m->addAction(tr("Detect from Body Text"));
    body->setStatusTip(tr("Analyze text layer → tags in sidebar (no visual change)"));
    connect(body, &QAction::triggered, this, &ToolsMenu::auto_detect_body_requested);
    QAction* highlight = m->addAction(tr("Detect + Highlight Paragraphs"));
    highlight->setStatusTip(tr("Detect structure AND highlight paragraphs as PDF annotations"));
    highlight->setToolTip(tr("Automatically detect paragraphs and draw rects around them"));
    connect(highlight, &QAction::triggered, this, &ToolsMenu::auto_highlight_requested);
    m->addSeparator();
    QAction* fallback = m->addAction(tr("From Bookmarks → Body Fallback"));
    fallback->setStatusTip(tr("Try bookmarks first; use body if none found"));
    connect(fallback, &QAction::triggered, this, &ToolsMenu::auto_detect_fallback_requested);
    QAction* range = m->addAction(tr("Select Pages Range…"));
    range->setStatusTip(tr("Choose a page range and detect tags for those pages"));
    connect(range, &QAction::triggered, this, &ToolsMenu::auto_detect_range_requested);
    m->addSeparator();
    overlay_action = m->addAction(tr("Show Structure Overlay"));
    overlay_action->setStatusTip(tr("Show colored boxes around detected blocks (visual only)"));
    overlay_action->setCheckable(true);
    // toggled passes the new checked state, and it also fires when code changes the state with
    // setChecked, not only on a click. Setting the state it already has emits nothing.
    connect(overlay_action, &QAction::toggled, this, &ToolsMenu::toggle_overlay_requested);
}

void ToolsMenu::build_markup_submenu() {
    QMenu* m = add_submenu(tr("&Markup"), QStringLiteral("highlighter"));
    // Ctrl+H, the keyboard policy's key for highlighting, comes from the shortcut synchronisation.
    highlight_action = add_tool(m, tr("&Highlight"), QStringLiteral("highlighter"), MARKUP_HIGHLIGHT);
    // Ctrl+U is only the starting key: if the keyboard policy binds this command at menu scope,
    // the synchronisation replaces it with the registry's key. If the policy does not bind it, the
    // key given here stays unless another command holds it. Strikeout below works the same way.
    underline_action =
        add_tool(m, tr("&Underline"), {}, MARKUP_UNDERLINE, QKeySequence(QStringLiteral("Ctrl+U")));
    strikeout_action =
        add_tool(m, tr("&Strikeout"), {}, MARKUP_STRIKEOUT, QKeySequence(QStringLiteral("Ctrl+Shift+X")));
}

void ToolsMenu::build_draw_submenu() {
    QMenu* m = add_submenu(tr("&Draw"), QStringLiteral("pen"));
    pen_action = add_tool(m, tr("&Pen"), QStringLiteral("pen"), DRAW_PEN);
    draw_highlighter_action =
        add_tool(m, tr("&Highlighter"), QStringLiteral("highlighter"), DRAW_HIGHLIGHTER);
    eraser_action = add_tool(m, tr("&Eraser"), QStringLiteral("eraser"), DRAW_ERASER);
}

void ToolsMenu::build_shapes_submenu() {
    QMenu* m = add_submenu(tr("S&hapes"), QStringLiteral("square"));
    rectangle_action = add_tool(m, tr("&Rectangle"), QStringLiteral("rect"), SHAPE_RECTANGLE);
    // The command table has no square shape: a square is drawn with the rectangle tool.
    square_action = add_tool(m, tr("&Square"), QStringLiteral("square"), SHAPE_RECTANGLE);
    circle_action = add_tool(m, tr("&Circle"), QStringLiteral("circle"), SHAPE_CIRCLE);
    ellipse_action = add_tool(m, tr("&Ellipse"), QStringLiteral("ellipse"), SHAPE_ELLIPSE);
    line_action = add_tool(m, tr("&Line"), QStringLiteral("line"), SHAPE_LINE);
    arrow_action = add_tool(m, tr("&Arrow"), QStringLiteral("arrow-shape"), SHAPE_ARROW);
}

void ToolsMenu::build_ocr_submenu() {
    QMenu* m = add_submenu(tr("&OCR"), QStringLiteral("scan"));
    add_tool(m, tr("OCR &Image…"), QStringLiteral("scan"), OCR_IMAGE);
    add_tool(m, tr("OCR &Page"), QStringLiteral("scan-line"), OCR_PAGE);
    add_tool(m, tr("OCR &Document…"), QStringLiteral("file-search"), OCR_DOCUMENT);
}

void ToolsMenu::build_sign_submenu() {
    QMenu* m = add_submenu(tr("&Sign"), QStringLiteral("pen-tool"));
    // The action that stands for the whole submenu in the Tools menu: hiding or disabling it takes
    // both signature entries out of reach at once.
    sign_menu_action = m->menuAction();
    add_tool(m, tr("&Add Signature…"), QStringLiteral("pen-tool"), SIGN_ADD);
    add_tool(m, tr("&Verify Signature…"), QStringLiteral("file-check"), SIGN_VERIFY);
}

}  // namespace pelmar::ui::menu
