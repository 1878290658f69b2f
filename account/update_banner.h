#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// A strip that announces a new release with a "Download" button and, unless the update is mandatory, a close
// button. It starts hidden. The version and the notes are shown as text, never as markup, and the button
// opens only https links (through the desktop URL opener). GUI thread only.
namespace pelmar::ui::panels {

class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBanner(QWidget* parent = nullptr);

    // The message label's current rich text (what show_update composed).
    QString message() const;

public slots:
    // Shows the banner for `version` with `notes` (cut to 100 characters plus "...", not shown for a
    // mandatory update) and keeps `url` for the "Download" button. A further call replaces text and link.
    void show_update(const QString& version, const QString& notes, const QString& url, bool mandatory);
    // Hides the banner and emits dismissed.
    void hide_banner();

signals:
    void dismissed();

private:
    // Opens the kept link when it is a valid https URL; anything else is ignored with a warning.
    void open_download();

    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* close_ = nullptr;
    QString download_url_;
};

}  // namespace pelmar::ui::panels
