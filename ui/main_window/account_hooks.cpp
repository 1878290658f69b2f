/*
 * Ties the Help menu's account entries to the session through signal connections made in the
 * constructor. Requests from the menu go to the session or to the sign-in dialog, and the
 * session's signals come back as updates of the menu. A sign-in requested before the session is
 * known is held in a flag and runs when session_known arrives.
 */
#include "ui/main_window/account_hooks.h"

#include <utility>

#include "account/login_dialog.h"
#include "account/session_manager.h"
#include "ui/menu/help_menu.h"

namespace pelmar::ui::main_window {

AccountHooks::AccountHooks(menu::HelpMenu* menu, SessionManager* session, QWidget* dialog_parent,
                           QObject* parent)
    : QObject(parent), menu_(menu), session_(session), dialog_parent_(dialog_parent) {
    if (!menu_ || !session_) return;
    connect(menu, &menu::HelpMenu::sign_in_requested, this, &AccountHooks::sign_in);
    connect(menu, &menu::HelpMenu::sign_out_requested, session, [session] { session->logout_async(); });
    connect(session, &SessionManager::logged_in, menu,
            [menu](const SessionManager::User& user) { menu->set_signed_in(user.name, user.email); });
    connect(session, &SessionManager::logged_out, menu, &menu::HelpMenu::set_signed_out);
    // The menu is updated before a waiting sign-in runs, because the dialog's exec() blocks. The
    // flag is cleared before the call, so one request opens one dialog even if session_known comes
    // again.
    connect(session, &SessionManager::session_known, this, [this] {
        show_session_state();
        if (std::exchange(sign_in_waiting_, false)) sign_in();
    });
    // Sets the menu's first state without waiting for a signal.
    show_session_state();
}

void AccountHooks::sign_in() {
    if (!session_->is_known()) {
        // Asked for before the menu could offer it (before the first view): the dialog opens once the saved
        // session is read, so a sign-in never races the read.
        sign_in_waiting_ = true;
        return;
    }
    if (runner_) {
        runner_(dialog_parent_, session_);
        return;
    }
    dialogs::LoginDialog dialog(session_, dialog_parent_);
    dialog.exec();
}

void AccountHooks::show_session_state() {
    if (!session_->is_known()) {
        menu_->set_session_unknown();
    } else if (session_->is_logged_in()) {
        const SessionManager::Session current = session_->current();
        menu_->set_signed_in(current.name, current.email);
    } else {
        menu_->set_signed_out();
    }
}

}  // namespace pelmar::ui::main_window
