/*
 * Builds a row of exclusive buttons whose numbers are their positions in choices_. add_choices
 * turns table rows into translated texts and hands them to add_choice, which wires a click to send
 * the command first and call chosen() second. set_active_mode goes the other way: it moves the
 * check mark without running that click path.
 */
#include "ui/toolbar/choice_toolbar.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QSignalBlocker>

#include "ui/base/base_menu.h"
#include "ui/base/component.h"

namespace pelmar::ui::toolbar {

ChoiceToolbar::ChoiceToolbar(const QString& title, QWidget* parent)
    : QToolBar(title, parent), group_(new QActionGroup(this)) {
    group_->setExclusive(true);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

QAction* ChoiceToolbar::add_choice(base::UiComponent* dispatcher, const QString& text, const QString& icon,
                                   const QString& tool_tip, CommandId id) {
    // Taken before the append below, so it equals the button's index: the third choice sees size 2
    // and gets number 2.
    const int mode = choices_.size();
    auto* action = new QAction(base::menu_icon(icon), text, this);
    action->setCheckable(true);
    action->setToolTip(tool_tip);
    connect(action, &QAction::triggered, this, [this, dispatcher, id, mode] {
        dispatcher->send(id, QVariantMap{{QStringLiteral("mode"), static_cast<uint>(id)}});
        chosen(mode);
    });
    group_->addAction(action);
    addAction(action);
    choices_ << action;
    return action;
}

QList<QAction*> ChoiceToolbar::add_choices(base::UiComponent* dispatcher, const char* context,
                                           const QList<ChoiceRow>& rows) {
    QList<QAction*> actions;
    for (const ChoiceRow& row : rows) {
        const QString text = QCoreApplication::translate(context, row.text);
        const QString tip =
            row.key ? QCoreApplication::translate(context, "%1 (%2)").arg(text, QLatin1String(row.key))
                    : text;
        actions << add_choice(dispatcher, text, QString::fromLatin1(row.icon), tip, row.id);
    }
    return actions;
}

void ChoiceToolbar::set_active_mode(int mode) {
    QAction* action = choice(mode);
    if (!action || action->isChecked()) return;
    // setChecked does not emit triggered, so no command goes out; the blocker also silences the
    // group's signals, while its exclusivity still unchecks the old button.
    const QSignalBlocker blocker(group_);
    action->setChecked(true);
}

}  // namespace pelmar::ui::toolbar
