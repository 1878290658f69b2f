#pragma once

#include <QStatusBar>
#include <QString>

class QLabel;

namespace pelmar::ui::statusbar {

// The main window's status bar: three permanent labels (file name, page, zoom) of their own width to the
// right of the usual temporary message area, which takes the rest of the bar. Every setter replaces its
// label's text only when the text actually changes, so repeated reports of the same value cause no repaint.
// GUI thread only.
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    // How long a command's passing note stays.
    static constexpr int kNoticeMs = 3000;

    // Builds the three labels with "No document", "Page 0 / 0" and "100%", and enables the size grip.
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // The current label texts, for the window's own checks and for tests (the file name in full, also when
    // the label shows it shortened).
    QString file_name_text() const;
    QString page_text() const;
    QString zoom_text() const;

public slots:
    // The file name shown; an empty name shows "No document". A name wider than the label is shortened in
    // its middle, with the whole name as the label's tool tip.
    void set_file_name(const QString& name);
    // `current` counts from 0 and is shown plus one (a negative page shows 0); a total below 1 shows
    // "Page 0 / 0" whatever `current` holds.
    void set_page_info(int current, int total);
    // The zoom text, e.g. "125%"; an empty text shows "100%".
    void set_zoom_label(const QString& label);
    // A notice: a temporary message the user is told (a command's outcome, an open's note); a timeout of 0
    // keeps it until the next message replaces it. It replaces whatever is shown.
    void show_message(const QString& text, int timeout_ms);
    // A message of work going on in the background (a document's indexing). It never takes the place of a
    // notice still up: it waits until the notice is gone, then shows for what is left of its timeout (a
    // message whose time ran out meanwhile is dropped, and a newer one replaces one waiting). A timeout of 0
    // keeps it until the next message.
    void show_background(const QString& text, int timeout_ms);

private:
    void build();
    // The notice shown last is still on the bar.
    bool notice_up() const;
    // The message area emptied: the background message waiting, if any, shows now.
    void show_waiting();

    // The notice shown last; empty when none.
    QString notice_;
    // A background message waiting for the notice to go, with the time its own timeout ends (0: none).
    QString waiting_;
    qint64 waiting_until_ms_ = 0;

    QString file_name_;
    QLabel* file_label_ = nullptr;
    QLabel* page_label_ = nullptr;
    QLabel* zoom_label_ = nullptr;
};

}  // namespace pelmar::ui::statusbar
