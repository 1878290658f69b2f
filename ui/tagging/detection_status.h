#pragma once

#include <QObject>
#include <QPointer>

class QPushButton;
class QStatusBar;

namespace pelmar {
class MarkupHandler;
}

namespace pelmar::brain::tagging {
class TaggingBrain;
}

namespace pelmar::ui::main_window {

// What the user sees of a structure-detection run, and of a paragraph-highlighting pass, in the window's
// status bar: each stage and page count as it goes, a Cancel button (a permanent widget, shown only while a
// run is going) that stops it, and how it ended ("Found N tags…", "…cancelled", "…failed: reason"), kept for
// a while. The brain, the handler and the status bar are not owned; the button is the status bar's child. GUI
// thread only.
class DetectionStatus : public QObject {
    Q_OBJECT
public:
    static constexpr int kOutcomeMs = 10000;

    DetectionStatus(brain::tagging::TaggingBrain* brain, QStatusBar* bar, QObject* parent = nullptr);
    QPushButton* cancel_button() const { return cancel_; }
    // Shows the paragraph-highlighting passes of the markup handler too; the Cancel button stops them.
    void attach_markup(MarkupHandler* markup);

private:
    void show(const QString& text, int timeout_ms);
    bool busy() const;

    QPointer<brain::tagging::TaggingBrain> brain_;
    QPointer<QStatusBar> bar_;
    QPointer<MarkupHandler> markup_;
    QPushButton* cancel_ = nullptr;
};

}  // namespace pelmar::ui::main_window
