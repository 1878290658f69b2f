#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace pelmar {
class SessionManager;
namespace ui::menu {
class HelpMenu;
}
}  // namespace pelmar

namespace pelmar::ui::main_window {

// Joins the Help menu's account entries to the account: "Sign In" runs the sign-in dialog, "Sign Out" ends
// the session, and the menu follows the session's state (signed in with the user's name, signed out, or still
// being read) from the start and on every change. Neither the menu nor the session is owned. GUI thread only.
class AccountHooks : public QObject {
    Q_OBJECT
public:
    // Runs the modal sign-in dialog for `session` over `parent`.
    using SignInRunner = std::function<void(QWidget* parent, SessionManager* session)>;

    // Null `menu` or `session`: nothing is connected.
    AccountHooks(menu::HelpMenu* menu, SessionManager* session, QWidget* dialog_parent,
                 QObject* parent = nullptr);

    // Replaces the dialog (tests and scripted runs); an empty runner restores the sign-in dialog.
    void set_sign_in_runner(SignInRunner runner) { runner_ = std::move(runner); }

private:
    void sign_in();
    void show_session_state();

    QPointer<menu::HelpMenu> menu_;
    SessionManager* session_;
    QPointer<QWidget> dialog_parent_;
    SignInRunner runner_;
    // Sign-in was asked for while the saved session was still being read.
    bool sign_in_waiting_ = false;
};

}  // namespace pelmar::ui::main_window
