#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui::base {

// The one way a menu or toolbar issues a command: it resolves the tab, makes sure the payload carries
// "tab_id" and hands the command to CommandRouter::issue_async under the issuer's source name. The router is
// not owned and may be null (then every send is dropped with a warning). GUI thread only; a send runs the
// whole dispatch synchronously.
class UiComponent : public QObject {
    Q_OBJECT
public:
    UiComponent(CommandRouter* router, QObject* parent);

    CommandRouter* router() const { return router_; }
    // The tab the issuer works for; 0 means "the main window's active tab" (its "active_tab_id" property).
    int current_tab_id() const { return current_tab_id_; }
    void set_current_tab_id(int tab) { current_tab_id_ = tab; }

    // The name the router sees; "UI" unless a subclass names itself.
    virtual QString source_name() const;

    // Issues `id` for `tab` (0: the window's active tab, found by walking up from the parent widget past
    // popup menus). A payload that is not a map becomes an empty map; "tab_id" is added unless the caller set
    // it.
    void send(unsigned id, int tab, const QString& source, const QVariant& payload);
    void send(unsigned id, const QVariant& payload);
    void send(unsigned id, const QString& source, const QVariant& payload);
    void send(unsigned id, int tab, const QVariant& payload);

    // The "active_tab_id" of the main window holding `widget`, or 0 when none carries it.
    static int window_active_tab(const QWidget* widget);

private:
    CommandRouter* router_;
    int current_tab_id_ = 0;
};

}  // namespace pelmar::ui::base
