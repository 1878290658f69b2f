#pragma once

#include <QMenu>
#include <QString>

class QAction;

namespace pelmar {
class CommandRouter;
class ShortcutRegistry;
}  // namespace pelmar

namespace pelmar::ui::menu {

// The last menu of the menu bar: the product's web pages, the keyboard shortcut editor, the account's sign-in
// and sign-out, and the About boxes. It issues no commands. The account itself lives elsewhere: the menu asks
// for sign-in and sign-out through its signals and is told the session's state through set_signed_in and
// set_signed_out. Pages open through the prompts seam's URL opener. GUI thread only.
class HelpMenu : public QMenu {
    Q_OBJECT
public:
    // The router is kept but no entry uses it.
    HelpMenu(CommandRouter* router, QWidget* parent);

    // The registry the shortcut editor works on (not owned); null until the window sets it.
    void set_shortcut_registry(ShortcutRegistry* registry) { shortcut_registry_ = registry; }
    ShortcutRegistry* shortcut_registry() const { return shortcut_registry_; }
    CommandRouter* router() const { return router_; }

    // The product's pages and support address.
    static QString website_url();
    static QString documentation_url();
    static QString support_url();
    static QString bug_report_url();
    static QString download_url();
    static QString support_email();
    // The "mailto:" address of the support mail, subject and body percent-encoded.
    static QString support_mail_url();

    QAction* documentation_action = nullptr;
    QAction* shortcuts_action = nullptr;
    QAction* website_action = nullptr;
    QAction* updates_action = nullptr;
    QAction* support_action = nullptr;
    QAction* report_bug_action = nullptr;
    QAction* email_support_action = nullptr;
    QAction* sign_in_action = nullptr;
    QAction* sign_out_action = nullptr;
    QAction* about_action = nullptr;
    QAction* about_qt_action = nullptr;

public slots:
    void show_about();
    void show_shortcuts();
    // Asks for the sign-in dialog (sign_in_requested); the entries change only when the session reports.
    void show_sign_in();
    // The session's state, from the account's logged_in / logged_out signals. While the saved session is
    // still being read it is unknown: Sign In shows, disabled, saying so.
    void set_session_unknown();
    void set_signed_in(const QString& name, const QString& email);
    void set_signed_out();

signals:
    // Wired to the account's sign-in dialog and to SessionManager::logout_async.
    void sign_in_requested();
    void sign_out_requested();

private:
    void setup();
    void update_auth_actions();
    void open_url(const QString& url);
    void run_shortcut_editor();
    void check_for_updates();

    CommandRouter* router_;
    ShortcutRegistry* shortcut_registry_ = nullptr;
    bool session_known_ = true;
    bool signed_in_ = false;
    QString user_label_;
};

}  // namespace pelmar::ui::menu
