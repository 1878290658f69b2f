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
    dispatcher_ = new ModeDispatcher(router_, this);
    struct Row {
        const char* text;
        const char* icon;
        const char* key;
        CommandId id;
    };
    const Row rows[] = {
        {QT_TR_NOOP("Hand Tool"), "hand", "H", MODE_HAND},
        {QT_TR_NOOP("Select Tool"), "mouse-pointer", "V", MODE_SELECT},
        {QT_TR_NOOP("Text Tool"), "type", "T", MODE_TEXT},
        {QT_TR_NOOP("Draw Tool"), "pencil", "D", MODE_PEN},
        {QT_TR_NOOP("Shape Tool"), "square", "S", MODE_MARQUEE},
        {QT_TR_NOOP("Comment Tool"), "sticker", "C", MODE_COMMENT},
    };
    QAction** targets[] = {&hand_action, &select_action, &text_action,
                           &draw_action, &shape_action,  &comment_action};
    for (int i = 0; i < 6; ++i) {
        const QString text = tr(rows[i].text);
        *targets[i] = add_choice(dispatcher_, text, QString::fromLatin1(rows[i].icon),
                                 tr("%1 (%2)").arg(text, QLatin1String(rows[i].key)), rows[i].id);
    }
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
    struct Row {
        const char* text;
        const char* icon;
        CommandId id;
    };
    const Row rows[] = {
        {QT_TR_NOOP("Single Page"), "file", cmd::LAYOUT_SINGLE},
        {QT_TR_NOOP("Single Continuous"), "layout-list", cmd::LAYOUT_CONTINUOUS},
        {QT_TR_NOOP("Two-Up Pages"), "columns", cmd::LAYOUT_TWO},
        {QT_TR_NOOP("Two-Up Continuous"), "layout-grid", cmd::LAYOUT_TWO_CONTINUOUS},
        {QT_TR_NOOP("Two-Up Cover"), "book", cmd::LAYOUT_TWO_COVER},
        {QT_TR_NOOP("Two-Up Cover Continuous"), "book-open", cmd::LAYOUT_TWO_COVER_CONTINUOUS},
    };
    QAction** targets[] = {&single_action,       &single_continuous_action,
                           &two_up_action,       &two_up_continuous_action,
                           &two_up_cover_action, &two_up_cover_continuous_action};
    for (int i = 0; i < 6; ++i) {
        const QString text = tr(rows[i].text);
        *targets[i] = add_choice(dispatcher_, text, QString::fromLatin1(rows[i].icon), text, rows[i].id);
    }
    single_continuous_action->setChecked(true);
}

}  // namespace pelmar::ui::toolbar
