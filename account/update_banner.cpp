/*
 * Builds a hidden strip with an icon, a message and two buttons, and fills it when show_update is
 * called. That call composes the rich text, keeps the link and decides whether the close button is
 * offered. The link is judged only when the download button is clicked, just before it goes to the
 * desktop's URL opener.
 */
#include "account/update_banner.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "support/logging/log_categories.h"

namespace pelmar::ui::panels {
namespace {

// The #UpdateBanner rule depends on the object name set in the constructor; the QLabel and
// QPushButton rules reach the child widgets.
const char* const kBannerStyle =
    "QWidget#UpdateBanner {   background: #1976D2;   border-bottom: 1px solid #1565C0;}"
    "QLabel { color: white; font-size: 10pt; }"
    "QPushButton {   background: white;   color: #1976D2;   border: none;   padding: 6px 16px;   "
    "border-radius: "
    "3px;   font-weight: bold;}QPushButton:hover { background: #F5F5F5; }";
const char* const kCloseStyle =
    "QPushButton {   background: transparent;   color: white;   font-size: 14pt;   border: none;}"
    "QPushButton:hover { background: rgba(255,255,255,0.2); }";
constexpr int kNotesLimit = 100;

}  // namespace

UpdateBanner::UpdateBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("UpdateBanner"));
    setFixedHeight(48);
    setStyleSheet(QString::fromLatin1(kBannerStyle));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(12);
    icon_ = new QLabel(QStringLiteral("\U0001F514"));
    icon_->setStyleSheet(QStringLiteral("QLabel { font-size: 16pt; }"));
    layout->addWidget(icon_);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("message"));
    // Fixed to rich text for the <b> tags, so outside text put into the message has to be escaped
    // first.
    message_->setTextFormat(Qt::RichText);
    layout->addWidget(message_, 1);
    download_ = new QPushButton(tr("Download"));
    download_->setObjectName(QStringLiteral("download"));
    layout->addWidget(download_);
    close_ = new QPushButton(QStringLiteral("✕"));
    close_->setObjectName(QStringLiteral("close"));
    close_->setFixedWidth(32);
    close_->setStyleSheet(QString::fromLatin1(kCloseStyle));
    layout->addWidget(close_);

    connect(close_, &QPushButton::clicked, this, &UpdateBanner::hide_banner);
    connect(download_, &QPushButton::clicked, this, &UpdateBanner::open_download);
    // Plain hide() rather than hide_banner(), so that construction does not emit dismissed.
    hide();
}

QString UpdateBanner::message() const {
    return message_->text();
}

void UpdateBanner::show_update(const QString& version, const QString& notes, const QString& url,
                               bool mandatory) {
    download_url_ = url;
    // The version comes from the service's reply: shown as text, so a reply cannot inject markup or links.
    QString text = tr("New version <b>%1</b> available").arg(version.toHtmlEscaped());
    if (mandatory) {
        text = QStringLiteral("\u26A0\uFE0F ") + text + tr(" — <b>Required update</b>");
    } else if (!notes.isEmpty()) {
        // 100 characters are shown whole; 101 become the first 100 plus "...". The cut comes
        // before the escaping, so it cannot split an entity such as &amp;.
        const QString shown =
            notes.size() <= kNotesLimit ? notes : notes.left(kNotesLimit) + QStringLiteral("...");
        text += QStringLiteral(" · ") + shown.toHtmlEscaped();
    }
    message_->setText(text);
    // Set on every call, so an optional update shown after a mandatory one gets its close button
    // back.
    close_->setVisible(!mandatory);
    show();
}

void UpdateBanner::hide_banner() {
    hide();
    emit dismissed();
}

void UpdateBanner::open_download() {
    if (download_url_.isEmpty()) return;
    const QUrl url(download_url_, QUrl::TolerantMode);
    // QUrl lower-cases the scheme, so "HTTPS" passes too; http, file or an https link without a
    // host ends in the warning.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qCWarning(ui_log()) << "[UpdateBanner] download link refused, not an https address";
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace pelmar::ui::panels
