/*
 * Builds the Help menu's entries and answers them. Page entries pass a URL from the static
 * functions to open_url, the shortcut entry runs the installed editor hook, and the update and
 * About Pelmar entries show their boxes through base::prompts(). The sign-in and sign-out entries
 * only emit signals; the outcome comes back through set_session_unknown, set_signed_in or
 * set_signed_out, which store the session state and then call update_auth_actions to bring both
 * entries in line with it.
 */
#include "ui/menu/help_menu.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QSysInfo>
#include <QUrl>

#include "support/logging/log_categories.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::menu {
namespace {

// No slash at the end, because the page functions append paths that begin with one, such as
// "/docs".
constexpr char kSite[] = "https://pelmar.app";
// The keyboard policy's commands whose keys these entries carry (HELP_SHOW, HELP_SHORTCUTS).
constexpr CommandId kHelpDocumentationKey = 1350;
constexpr CommandId kHelpShortcutsKey = 1351;
constexpr char kSupportMail[] = "support@pelmar.app";
// Shared by the About and shortcut boxes: their text can be selected for copying, and their links
// can be followed by mouse or keyboard.
constexpr Qt::TextInteractionFlags kBoxInteraction =
    Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;

// Read at each call, so the texts show the version the application holds at that moment, not the
// one it had when the menu was built.
QString version() {
    return QCoreApplication::applicationVersion();
}

// The address as a link that shows it without its scheme.
QString link(const QString& url) {
    // remove() edits the string in place, so it works on a copy and the href keeps the full
    // address.
    QString shown = url;
    shown.remove(QStringLiteral("https://"));
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url, shown);
}

}  // namespace

HelpMenu::HelpMenu(CommandRouter* router, QWidget* parent) : QMenu(tr("&Help"), parent), router_(router) {
    setup();
}

QString HelpMenu::website_url() {
    return QString::fromLatin1(kSite);
}
QString HelpMenu::documentation_url() {
    return website_url() + QStringLiteral("/docs");
}
QString HelpMenu::support_url() {
    return website_url() + QStringLiteral("/support");
}
// Built on support_url(), so a change to the support path moves this page with it.
QString HelpMenu::bug_report_url() {
    return support_url() + QStringLiteral("/bug");
}
QString HelpMenu::download_url() {
    return website_url() + QStringLiteral("/download");
}
QString HelpMenu::support_email() {
    return QString::fromLatin1(kSupportMail);
}

QString HelpMenu::support_mail_url() {
    const QString subject = QStringLiteral("Pelmar Support - v%1").arg(version());
    const QString body =
        QStringLiteral(
            "--- Please describe your issue ---\n\n\n--- System Info ---\nApp: Pelmar PDF Editor "
            "v%1\nOS: %2\n")
            .arg(version(), QSysInfo::prettyProductName());
    // Encoding keeps a "&" or a line break in the texts from ending the body field early: a space
    // becomes %20 and a line break %0A. All three values go in with one arg() call, which fills
    // the markers in a single pass; chained calls could take the % sequences of an encoded value
    // for place markers.
    return QStringLiteral("mailto:%1?subject=%2&body=%3")
        .arg(support_email(), QString::fromLatin1(QUrl::toPercentEncoding(subject)),
             QString::fromLatin1(QUrl::toPercentEncoding(body)));
}

// Runs once, from the constructor. The order of the addAction calls is the order on screen, and
// the actions belong to the menu.
void HelpMenu::setup() {
    documentation_action = addAction(tr("&Documentation"));
    documentation_action->setShortcut(QKeySequence::HelpContents);
    connect(documentation_action, &QAction::triggered, this, [this] { open_url(documentation_url()); });
    shortcuts_action = addAction(tr("&Keyboard Shortcuts…"));
    shortcuts_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    // Both keys are the keyboard policy's (F1, Ctrl+K): the shortcut synchronisation gives them, so the
    // shortcut editor lists them with these entries and a changed key moves here.
    bind_to_command(documentation_action, kHelpDocumentationKey);
    // The id is stored as the action's data only if the keyboard policy binds the command.
    // Otherwise the entry counts as a plain one for the synchronisation and keeps the key set
    // above, unless a command holds that same key.
    bind_to_command(shortcuts_action, kHelpShortcutsKey);
    connect(shortcuts_action, &QAction::triggered, this, &HelpMenu::run_shortcut_editor);
    website_action = addAction(tr("Visit &Website"));
    connect(website_action, &QAction::triggered, this, [this] { open_url(website_url()); });
    updates_action = addAction(tr("Check for &Updates…"));
    connect(updates_action, &QAction::triggered, this, &HelpMenu::check_for_updates);
    addSeparator();

    support_action = addAction(tr("&Support Center"));
    connect(support_action, &QAction::triggered, this, [this] { open_url(support_url()); });
    report_bug_action = addAction(tr("&Report a Bug…"));
    connect(report_bug_action, &QAction::triggered, this, [this] { open_url(bug_report_url()); });
    email_support_action = addAction(tr("&Email Support"));
    connect(email_support_action, &QAction::triggered, this, [this] { open_url(support_mail_url()); });
    addSeparator();

    sign_in_action = addAction(tr("Sign &In…"));
    connect(sign_in_action, &QAction::triggered, this, &HelpMenu::show_sign_in);
    sign_out_action = addAction(tr("Sign &Out"));
    // Signal to signal: the menu changes nothing itself, and Sign Out stays visible until
    // set_signed_out or set_session_unknown is called.
    connect(sign_out_action, &QAction::triggered, this, &HelpMenu::sign_out_requested);
    addSeparator();

    about_action = addAction(tr("&About Pelmar"));
    connect(about_action, &QAction::triggered, this, &HelpMenu::show_about);
    about_qt_action = addAction(tr("About &Qt"));
    connect(about_qt_action, &QAction::triggered, qApp, &QApplication::aboutQt);
    // Must come after both account actions are made, since it uses them without a null check. With
    // the initial field values it shows an enabled Sign In and hides Sign Out.
    update_auth_actions();
}

void HelpMenu::open_url(const QString& url) {
    // The text is parsed as already encoded, so the %20 and %0A of the support mail stay as they
    // are. StrictMode yields an invalid QUrl for a malformed address instead of repairing it.
    base::prompts().open_url(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
}

// Needs both the registry and the editor hook, which are set from outside after the menu is built;
// if either is absent, the click leaves a warning in the log and nothing opens.
void HelpMenu::run_shortcut_editor() {
    if (!shortcut_registry_) {
        qCWarning(ui_log()) << "[HelpMenu] no shortcut registry set";
        return;
    }
    const auto& hook = base::dialog_hooks().edit_shortcuts;
    if (!hook) {
        qCWarning(ui_log()) << "[HelpMenu] no shortcut editor installed";
        return;
    }
    hook(this, shortcut_registry_);
}

// Compares no versions: it shows the running one and offers the download page, where the user can
// look for a newer one.
void HelpMenu::check_for_updates() {
    const QString text =
        tr("<p>You are running <b>Pelmar PDF Editor v%1</b>.</p><p>Open the download page to check for newer "
           "versions?</p>")
            .arg(version());
    const QMessageBox::StandardButton answer =
        base::prompts().message(nullptr, QMessageBox::Question, tr("Check for Updates"), text,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Only an explicit Yes opens the page; any other answer ends here.
    if (answer == QMessageBox::Yes) open_url(download_url());
}

void HelpMenu::show_sign_in() {
    emit sign_in_requested();
}

void HelpMenu::set_session_unknown() {
    session_known_ = false;
    // Cleared as well, so that Sign In is the entry shown; session_known_ being false is what
    // disables it.
    signed_in_ = false;
    user_label_.clear();
    update_auth_actions();
}

void HelpMenu::set_signed_in(const QString& name, const QString& email) {
    session_known_ = true;
    signed_in_ = true;
    // An account without a name is shown by its email. The fields are set before
    // update_auth_actions, which reads all three.
    user_label_ = name.isEmpty() ? email : name;
    update_auth_actions();
}

void HelpMenu::set_signed_out() {
    session_known_ = true;
    signed_in_ = false;
    user_label_.clear();
    update_auth_actions();
}

// Derives both entries from the three session fields, so each setter has to call it after changing
// them. Unknown gives a disabled Sign In, signed out an enabled one, and signed in gives Sign Out
// with the user's label.
void HelpMenu::update_auth_actions() {
    sign_in_action->setVisible(!signed_in_);
    // Until the saved session is read, signing in could race it: the entry says why it waits.
    sign_in_action->setEnabled(session_known_);
    sign_in_action->setText(session_known_ ? tr("Sign &In…") : tr("Sign In (reading the saved session…)"));
    // The empty string removes the waiting tip once the state is known.
    sign_in_action->setStatusTip(session_known_ ? QString() : tr("The saved account session is still being read"));
    // The opposite of the Sign In condition, so exactly one of the two entries is visible at a
    // time.
    sign_out_action->setVisible(signed_in_);
    // Going back to the plain text removes the previous user's label after a sign-out.
    sign_out_action->setText(signed_in_ ? tr("Sign Out (%1)").arg(user_label_) : tr("Sign &Out"));
}

void HelpMenu::show_about() {
    QMessageBox box;
    box.setWindowTitle(tr("About Pelmar PDF Editor"));
    box.setIconPixmap(QIcon(QStringLiteral(":/icons/pelmar.svg")).pixmap(96, 96));
    // Set explicitly, so that Qt does not have to guess from the text whether it is HTML.
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(kBoxInteraction);
    box.setStandardButtons(QMessageBox::Ok);
    // One arg() call fills the four markers in a single pass, so a % inside a link or the version
    // is not taken for a marker.
    box.setText(tr("<div align=\"center\"><h1 style=\"margin-bottom:0\">Pelmar PDF Editor</h1>"
                   "<div style=\"color:#666; margin-top:4px\">Modern PDF Editing Solution</div></div>"
                   "<p><b>Version:</b> %1</p><hr/>"
                   "<p><b>Website:</b> %2<br/><b>Support:</b> %3<br/><b>Docs:</b> %4</p>")
                    .arg(version(), link(website_url()), link(support_url()), link(documentation_url())));
    base::prompts().exec(box);
}

// The keys are literal text in this table and are not read from shortcut_registry_, so a new
// default key needs its row edited here too.
void HelpMenu::show_shortcuts() {
    // Both values go into the HTML unescaped, so a "<" or "&" in a new row must be written as an
    // entity.
    const auto row = [](const char* key, const QString& meaning) {
        return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
            .arg(QString::fromLatin1(key), meaning);
    };
    // A row across both columns that draws a line between groups of keys.
    const QString rule = QStringLiteral("<tr><td colspan=\"2\"><hr/></td></tr>");
    const QString text =
        QStringLiteral("<h2>%1</h2><table cellpadding=\"4\">").arg(tr("Keyboard Shortcuts")) +
        row("Ctrl+N", tr("New document")) + row("Ctrl+O", tr("Open PDF")) + row("Ctrl+S", tr("Save")) +
        row("Ctrl+Shift+S", tr("Save As")) + row("Ctrl+W", tr("Close document")) +
        row("Ctrl+P", tr("Print")) + rule + row("Ctrl+Z", tr("Undo")) + row("Ctrl+Y", tr("Redo")) +
        row("Ctrl+C", tr("Copy")) + row("Ctrl+V", tr("Paste")) + row("Ctrl+F", tr("Find")) + rule +
        row("Ctrl++", tr("Zoom In")) + row("Ctrl+-", tr("Zoom Out")) + row("Ctrl+0", tr("Actual Size")) +
        row("PgUp / PgDn", tr("Previous / Next page")) + row("Home / End", tr("First / Last page")) + rule +
        row("F1", tr("Help / Documentation")) + row("F11", tr("Fullscreen")) + row("F12", tr("Debug panel")) +
        row("Esc", tr("Exit fullscreen / deselect")) + QStringLiteral("</table>") +
        QStringLiteral("<p><small>%1 %2</small></p>").arg(tr("More shortcuts:"), link(documentation_url()));
    QMessageBox box(QMessageBox::Information, tr("Keyboard Shortcuts"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(kBoxInteraction);
    base::prompts().exec(box);
}

}  // namespace pelmar::ui::menu
