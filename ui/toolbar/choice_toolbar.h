#pragma once

#include <QList>
#include <QToolBar>

#include "bus/signal.h"

class QAction;
class QActionGroup;

namespace pelmar::ui::base {
class UiComponent;
}

namespace pelmar::ui::toolbar {

// A toolbar of exclusive, checkable choices numbered 0..n-1. A click (also on the checked button) sends the
// choice's command with {"mode": command id} through the toolbar's dispatcher, then reports the choice number
// through chosen(); set_active_mode checks a button without either. GUI thread only.
class ChoiceToolbar : public QToolBar {
    Q_OBJECT
public:
    ChoiceToolbar(const QString& title, QWidget* parent);

    // The action of choice `mode`, or null.
    QAction* choice(int mode) const {
        return mode >= 0 && mode < choices_.size() ? choices_.at(mode) : nullptr;
    }
    QActionGroup* group() const { return group_; }

public slots:
    // Checks the button of `mode` (0..n-1) without sending a command or reporting it; other values do
    // nothing.
    void set_active_mode(int mode);

protected:
    // One button: translated text, icon name, the key letter its tool tip names (none: the tool tip is the
    // text) and the command it sends.
    struct ChoiceRow {
        const char* text;
        const char* icon;
        const char* key;
        CommandId id;
    };
    // Appends one choice per row, in order, with texts translated in `context`.
    QList<QAction*> add_choices(base::UiComponent* dispatcher, const char* context,
                                const QList<ChoiceRow>& rows);
    // Appends the next choice; `dispatcher` sends its command.
    QAction* add_choice(base::UiComponent* dispatcher, const QString& text, const QString& icon,
                        const QString& tool_tip, CommandId id);
    virtual void chosen(int mode) = 0;

private:
    QActionGroup* group_;
    QList<QAction*> choices_;
};

}  // namespace pelmar::ui::toolbar
