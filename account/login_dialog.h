#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace pelmar {
class SessionManager;
}

// The modal sign-in and create-account dialog. It checks the fields, hands the work to the session manager,
// shows progress and the outcome, and closes with acceptance only after a successful sign-in. The caller
// learns of the new session from SessionManager::logged_in (or from login_success). GUI thread only; a reply
// that comes after the dialog is gone no longer reaches it.
namespace pelmar::ui::dialogs {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Works with SessionManager::instance().
    explicit LoginDialog(QWidget* parent = nullptr);
    // Works with `session` (not owned; must outlive the dialog's requests).
    LoginDialog(SessionManager* session, QWidget* parent);

signals:
    // After a successful sign-in, with the e-mail and name the service returned.
    void login_success(const QString& email, const QString& name);

private slots:
    void on_login_clicked();
    void on_register_clicked();

private:
    QWidget* build_sign_in_tab();
    QWidget* build_register_tab();

    QPointer<SessionManager> session_;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* login_email_ = nullptr;
    QLineEdit* login_password_ = nullptr;
    QPushButton* login_button_ = nullptr;
    QLabel* login_error_ = nullptr;
    QLineEdit* register_name_ = nullptr;
    QLineEdit* register_email_ = nullptr;
    QLineEdit* register_password_ = nullptr;
    QPushButton* register_button_ = nullptr;
    QLabel* register_status_ = nullptr;
};

}  // namespace pelmar::ui::dialogs
