/*
 * Builds a two-tab form in code and turns its button clicks into asynchronous calls on the session
 * manager. The constructor builds both tabs first, which fills the widget pointers that the slots
 * later use without a check. Each slot validates the input, puts its button into a busy state,
 * starts the call and returns; the callback restores the button and shows the result. Signing in
 * ends the dialog, whereas registering only leads back to the sign-in tab with the e-mail filled
 * in.
 */
#include "account/login_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "account/session_manager.h"

namespace pelmar::ui::dialogs {
namespace {

const char* const kFieldStyle =
    "QLineEdit {   padding: 6px 10px;   border: 1px solid #BDBDBD;   border-radius: 4px;}"
    "QLineEdit:focus { border: 1px solid #1976D2; }";
const char* const kErrorStyle = "color: #C62828; font-size: 9pt;";
const char* const kSuccessStyle = "color: #2E7D32; font-size: 9pt;";
// The disabled rule, shared by both button styles, greys the button while its request runs.
const char* const kSignInButtonStyle =
    "QPushButton {   background: #1976D2;   color: white;   font-weight: bold;   border: none;   "
    "border-radius: "
    "4px;}QPushButton:hover { background: #1565C0; }QPushButton:disabled { background: #BDBDBD; }";
const char* const kRegisterButtonStyle =
    "QPushButton {   background: #2E7D32;   color: white;   font-weight: bold;   border: none;   "
    "border-radius: "
    "4px;}QPushButton:hover { background: #1B5E20; }QPushButton:disabled { background: #BDBDBD; }";
const char* const kEmailPlaceholder = "you@example.com";

// The layout must already be installed on its page: addWidget() then makes the page the parent of
// the new field, which frees it. The returned pointer is for access only.
QLineEdit* add_field(QVBoxLayout* layout, const QString& object_name, const QString& placeholder,
                     bool masked) {
    auto* field = new QLineEdit;
    field->setObjectName(object_name);
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(34);
    field->setStyleSheet(QString::fromLatin1(kFieldStyle));
    if (masked) field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    return field;
}

QPushButton* add_button(QVBoxLayout* layout, const QString& object_name, const QString& text,
                        const char* style) {
    auto* button = new QPushButton(text);
    button->setObjectName(object_name);
    button->setMinimumHeight(38);
    button->setStyleSheet(QString::fromLatin1(style));
    layout->addWidget(button);
    return button;
}

// Starts in the error style; the register tab switches its label to the success style when needed.
QLabel* add_message_label(QVBoxLayout* layout, const QString& object_name) {
    auto* label = new QLabel;
    label->setObjectName(object_name);
    label->setStyleSheet(QString::fromLatin1(kErrorStyle));
    label->setWordWrap(true);
    // The messages carry the service's own words; as rich text they could load local files or show links.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    return label;
}

// Passing the page to the constructor installs the layout, which gives the widgets added later
// their parent.
QVBoxLayout* tab_layout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 16, 16, 16);
    return layout;
}

}  // namespace

LoginDialog::LoginDialog(QWidget* parent) : LoginDialog(SessionManager::instance(), parent) {}

LoginDialog::LoginDialog(SessionManager* session, QWidget* parent) : QDialog(parent), session_(session) {
    setWindowTitle(tr("Sign In — Pelmar PDF Editor"));
    setModal(true);
    setMinimumWidth(440);
    resize(460, 380);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* header = new QLabel(QStringLiteral(
        "<h2 style='margin:0'>Welcome to Pelmar</h2>"
        "<p style='color:#666; margin-top:4px'>Sign in to keep your account with you across sessions.</p>"));
    header->setTextFormat(Qt::RichText);
    layout->addWidget(header);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("tabs"));
    // The order of the tabs matters: on_register_clicked() selects the sign-in tab by index 0.
    tabs_->addTab(build_sign_in_tab(), tr("Sign In"));
    tabs_->addTab(build_register_tab(), tr("Create Account"));
    layout->addWidget(tabs_);
}

QWidget* LoginDialog::build_sign_in_tab() {
    auto* page = new QWidget;
    QVBoxLayout* layout = tab_layout(page);
    layout->addWidget(new QLabel(tr("Email")));
    login_email_ = add_field(layout, QStringLiteral("login_email"), tr(kEmailPlaceholder), false);
    layout->addSpacing(4);
    layout->addWidget(new QLabel(tr("Password")));
    login_password_ = add_field(layout, QStringLiteral("login_password"), tr("Password"), true);
    layout->addSpacing(8);
    login_button_ = add_button(layout, QStringLiteral("login_button"), tr("Sign In"), kSignInButtonStyle);
    // As the default button it also answers Return pressed in the e-mail field.
    login_button_->setDefault(true);
    login_error_ = add_message_label(layout, QStringLiteral("login_error"));
    layout->addStretch();
    connect(login_button_, &QPushButton::clicked, this, &LoginDialog::on_login_clicked);
    connect(login_password_, &QLineEdit::returnPressed, this, &LoginDialog::on_login_clicked);
    return page;
}

QWidget* LoginDialog::build_register_tab() {
    auto* page = new QWidget;
    QVBoxLayout* layout = tab_layout(page);
    layout->addWidget(new QLabel(tr("Name")));
    register_name_ = add_field(layout, QStringLiteral("register_name"), tr("Your name"), false);
    layout->addWidget(new QLabel(tr("Email")));
    register_email_ = add_field(layout, QStringLiteral("register_email"), tr(kEmailPlaceholder), false);
    layout->addWidget(new QLabel(tr("Password")));
    register_password_ = add_field(layout, QStringLiteral("register_password"), tr("Min 8 characters"), true);
    layout->addSpacing(8);
    register_button_ =
        add_button(layout, QStringLiteral("register_button"), tr("Create Account"), kRegisterButtonStyle);
    register_status_ = add_message_label(layout, QStringLiteral("register_status"));
    layout->addStretch();
    connect(register_button_, &QPushButton::clicked, this, &LoginDialog::on_register_clicked);
    return page;
}

void LoginDialog::on_login_clicked() {
    const QString email = login_email_->text().trimmed();
    const QString password = login_password_->text();
    if (email.isEmpty() || password.isEmpty()) {
        login_error_->setText(tr("Please enter email and password"));
        return;
    }
    // The QPointer is null when no session manager was given or when it has been destroyed; the
    // click then has no effect.
    if (!session_) return;
    login_button_->setEnabled(false);
    login_button_->setText(tr("Signing in…"));
    login_error_->clear();
    // The callback may run after the dialog is destroyed. This pointer turns null then, where a
    // captured `this` would dangle.
    QPointer<LoginDialog> self(this);
    session_->login_async(email, password, [self](bool ok, const QString& error) {
        if (!self) return;
        // Restored before the outcome is looked at, so a failed sign-in leaves the form ready for
        // another try.
        self->login_button_->setEnabled(true);
        self->login_button_->setText(tr("Sign In"));
        if (!ok) {
            self->login_error_->setText(error);
            return;
        }
        // Address and name come from the session, not from the typed fields, so listeners get what
        // the session manager holds.
        const SessionManager::Session session = self->session_->current();
        // Emitted before accept(), so listeners are told while the dialog is still open.
        emit self->login_success(session.email, session.name);
        self->accept();
    });
}

// The name is optional: an empty one passes the checks and goes to register_async() as it is.
void LoginDialog::on_register_clicked() {
    const QString name = register_name_->text().trimmed();
    const QString email = register_email_->text().trimmed();
    const QString password = register_password_->text();
    // Sets style and text together, because the label keeps its last style: an error after a
    // success would otherwise stay green. It captures the bare `this`, so the callback below may
    // call it only after checking `self`.
    auto show_status = [this](const char* style, const QString& text) {
        register_status_->setStyleSheet(QString::fromLatin1(style));
        register_status_->setText(text);
    };
    if (email.isEmpty() || password.isEmpty())
        return show_status(kErrorStyle, tr("Please fill all required fields"));
    // An empty password was caught above, so this message is for lengths 1 to 7; 8 passes. The
    // sign-in tab has no such limit.
    if (password.size() < 8) return show_status(kErrorStyle, tr("Password must be at least 8 characters"));
    if (!session_) return;
    register_button_->setEnabled(false);
    register_button_->setText(tr("Creating…"));
    register_status_->clear();
    QPointer<LoginDialog> self(this);
    session_->register_async(email, password, name,
                             [self, email, show_status](bool ok, const QString& error) {
                                 if (!self) return;
                                 self->register_button_->setEnabled(true);
                                 self->register_button_->setText(tr("Create Account"));
                                 if (!ok) return show_status(kErrorStyle, error);
                                 show_status(kSuccessStyle, tr("Account created! Please sign in."));
                                 // A new account is not signed in automatically. The user lands on
                                 // the sign-in tab with the address filled in and has only the
                                 // password left to type.
                                 self->tabs_->setCurrentIndex(0);
                                 self->login_email_->setText(email);
                                 self->login_password_->setFocus();
                             });
}

}  // namespace pelmar::ui::dialogs
