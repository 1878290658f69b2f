/*
 * Fills two choice toolbars from tables, one of tools and one of page layouts. Each constructor
 * runs build, which makes the dispatcher, appends one button per row and stores the returned
 * actions by index. A click then goes through ChoiceToolbar to the dispatcher and on to chosen(),
 * which emits the toolbar's signal. Row order is the contract: a row's position is its button
 * number, the value emitted and the index of its named action.
 */
#include "ui/toolbar/mode_toolbars.h"

#include <QAction>
#include <QDebug>

#include "handlers/command_ids.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/toolbar/dispatchers.h"

namespace pelmar::ui::toolbar {

using namespace pelmar::ui::menu::menu_cmd;

ModeToolbar::ModeToolbar(CommandRouter* router, QWidget* parent)
    : ChoiceToolbar(tr("Mode"), parent), router_(router) {
    build();
}

void ModeToolbar::build() {
    setIconSize(QSize(18, 18));
    // Made before add_choices, because the click handlers copy this pointer.
    dispatcher_ = new ModeDispatcher(router_, this);
    const char* c = "pelmar::ui::toolbar::ModeToolbar";
    const QList<QAction*> a =
        add_choices(dispatcher_, c,
                    {
                        {QT_TRANSLATE_NOOP(c, "Hand Tool"), "hand", "H", MODE_HAND},
                        {QT_TRANSLATE_NOOP(c, "Select Tool"), "mouse-pointer", "V", MODE_SELECT},
                        {QT_TRANSLATE_NOOP(c, "Text Tool"), "type", "T", MODE_TEXT},
                        {QT_TRANSLATE_NOOP(c, "Draw Tool"), "pencil", "D", MODE_PEN},
                        {QT_TRANSLATE_NOOP(c, "Shape Tool"), "square", "S", MODE_MARQUEE},
                        {QT_TRANSLATE_NOOP(c, "Comment Tool"), "sticker", "C", MODE_COMMENT},
                    });
    // These indices follow the rows above and the ModeId values, so moving a row means changing
    // all three. Row 3, Draw, is ModeDraw = 3 and sends MODE_PEN.
    hand_action = a[0];
    select_action = a[1];
    text_action = a[2];
    draw_action = a[3];
    shape_action = a[4];
    comment_action = a[5];
    // Checking from code does not emit triggered, so the start choice sends no command and emits
    // no mode_selected.
    hand_action->setChecked(true);
}

NavigationToolbar::NavigationToolbar(CommandRouter* router, QWidget* parent)
    : ChoiceToolbar(tr("Layout"), parent), router_(router) {
    if (!router_) qWarning() << "[NavigationToolbar] null router";
    build();
}

void NavigationToolbar::build() {
    setIconSize(QSize(16, 16));
    dispatcher_ = new NavigationDispatcher(router_, this);
    const char* c = "pelmar::ui::toolbar::NavigationToolbar";
    const QList<QAction*> a = add_choices(
        dispatcher_, c,
        {
            {QT_TRANSLATE_NOOP(c, "Single Page"), "file", nullptr, cmd::LAYOUT_SINGLE},
            {QT_TRANSLATE_NOOP(c, "Single Continuous"), "layout-list", nullptr, cmd::LAYOUT_CONTINUOUS},
            {QT_TRANSLATE_NOOP(c, "Two-Up Pages"), "columns", nullptr, cmd::LAYOUT_TWO},
            {QT_TRANSLATE_NOOP(c, "Two-Up Continuous"), "layout-grid", nullptr, cmd::LAYOUT_TWO_CONTINUOUS},
            {QT_TRANSLATE_NOOP(c, "Two-Up Cover"), "book", nullptr, cmd::LAYOUT_TWO_COVER},
            {QT_TRANSLATE_NOOP(c, "Two-Up Cover Continuous"), "book-open", nullptr,
             cmd::LAYOUT_TWO_COVER_CONTINUOUS},
        });
    // Same rule as for the tools: Two-Up Cover is row 4, a[4] and TwoUpCover = 4.
    single_action = a[0];
    single_continuous_action = a[1];
    two_up_action = a[2];
    two_up_continuous_action = a[3];
    two_up_cover_action = a[4];
    two_up_cover_continuous_action = a[5];
    single_continuous_action->setChecked(true);
}

}  // namespace pelmar::ui::toolbar
