#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QVariant>
#include <functional>

#include "ui/base/component.h"

class QAction;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::base {

// The QMenu base of the window's command menus. It owns one UiComponent and turns an entry into a command
// action in one call: the action carries the command id as its data, so the start-up key synchronisation can
// find it. GUI thread only; built once and kept as long as the menu bar.
class BaseMenu : public QMenu {
    Q_OBJECT
public:
    BaseMenu(const QString& title, CommandRouter* router, QWidget* parent);

    CommandRouter* router() const { return component_->router(); }
    UiComponent* component() const { return component_; }

    // An entry that issues `id` with {"tab_id": tab} under source_name(). A non-empty shortcut is made
    // application-wide; a non-empty icon name gives the icon tinted #424242.
    QAction* add_command(const QString& text, unsigned id, const QKeySequence& shortcut = {},
                         const QString& icon = {});
    void add_separator() { addSeparator(); }

    // The menu's title, or "Menu" when it has none; each window menu overrides it with a fixed name so the
    // mnemonic "&" never becomes part of a source name.
    virtual QString source_name() const;

    // Entries the window carries out itself (editing on the active viewer): the interceptor answers true when
    // it took `id`, which is then not sent. An empty interceptor takes nothing.
    using Interceptor = std::function<bool(unsigned id)>;
    void set_interceptor(Interceptor interceptor) { interceptor_ = std::move(interceptor); }

    // What a command entry does when triggered: issues `id` (with {"tab_id": tab}) unless before_send keeps
    // it back.
    void issue_entry(unsigned id);

    // Through the component, always with this menu's source name.
    void send(unsigned id, const QVariant& payload);
    void send(unsigned id, int tab, const QVariant& payload);

protected:
    // Asked by an add_command entry before it issues `id`; false keeps the command back (the user kept what
    // is there, or the work was done here). By default: false when the interceptor took the entry.
    virtual bool before_send(unsigned id);

private:
    UiComponent* component_;
    Interceptor interceptor_;
};

// The icon of `name` in the menus' colour, or a null icon for an empty name.
QIcon menu_icon(const QString& name);

}  // namespace pelmar::ui::base
