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
    // A temporary message; a timeout of 0 keeps it until the next message replaces it.
    void show_message(const QString& text, int timeout_ms);

private:
    void build();

    QString file_name_;
    QLabel* file_label_ = nullptr;
    QLabel* page_label_ = nullptr;
    QLabel* zoom_label_ = nullptr;
};

}  // namespace pelmar::ui::statusbar
