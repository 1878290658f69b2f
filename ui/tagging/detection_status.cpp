/*
 * Turns the signals of the tagging brain and of the markup handler into status bar text, and shows
 * or hides one Cancel button shared by both kinds of work. Start signals show the button, progress
 * signals replace the text, and finish signals show the outcome and hide the button once busy()
 * finds neither kind running. The constructor wires the brain; attach_markup() adds the handler
 * and needs the button made there.
 */
#include "ui/tagging/detection_status.h"

#include <QPushButton>
#include <QStatusBar>

#include "brain/tagging/tagging_brain.h"
#include "handlers/markup_handler.h"

namespace pelmar::ui::main_window {

using brain::tagging::TaggingBrain;

DetectionStatus::DetectionStatus(TaggingBrain* brain, QStatusBar* bar, QObject* parent)
    : QObject(parent), brain_(brain), bar_(bar) {
    // Without a brain or a bar the button stays null and nothing is connected, which also makes
    // attach_markup() return early.
    if (!brain || !bar) return;
    cancel_ = new QPushButton(tr("Cancel Detection"), bar);
    cancel_->setObjectName(QStringLiteral("cancelDetectionButton"));
    cancel_->setStatusTip(tr("Stop the structure detection that is running"));
    cancel_->setFlat(true);
    cancel_->hide();
    bar->addPermanentWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, brain, &TaggingBrain::cancel_detection);
    connect(brain, &TaggingBrain::detection_started, this, [this] {
        if (cancel_) cancel_->show();
    });
    // A timeout of 0 keeps the text until another message replaces it.
    connect(brain, &TaggingBrain::auto_detect_progress, this, [this](int, int, const QString& message) {
        // The bare "Failed" of the pipeline is followed at once by the outcome with its reason.
        if (brain_ && brain_->is_detecting()) show(message, 0);
    });
    connect(brain, &TaggingBrain::detection_finished, this, [this](bool, bool, const QString& message) {
        // A highlighting pass may still be running, and then the button must stay for it.
        if (cancel_ && !busy()) cancel_->hide();
        show(message, kOutcomeMs);
    });
    connect(brain, &TaggingBrain::highlight_failed, this,
            [this](const QString& reason) { show(reason, kOutcomeMs); });
}

void DetectionStatus::attach_markup(MarkupHandler* markup) {
    if (!markup || !cancel_) return;
    markup_ = markup;
    // Plain connections add up, so attaching the same handler twice would handle each signal
    // twice.
    connect(cancel_, &QPushButton::clicked, markup, &MarkupHandler::cancel_paragraph_highlighting);
    connect(markup, &MarkupHandler::paragraph_highlight_started, this, [this](int) { cancel_->show(); });
    connect(markup, &MarkupHandler::paragraph_highlight_progress, this,
            [this](int, int, const QString& message, int) { show(message, 0); });
    connect(markup, &MarkupHandler::paragraph_highlight_finished, this,
            [this](bool, const QString& message, int) {
                if (!busy()) cancel_->hide();
                show(message, kOutcomeMs);
            });
}

bool DetectionStatus::busy() const {
    return (brain_ && brain_->is_detecting()) || (markup_ && markup_->is_highlighting_paragraphs());
}

void DetectionStatus::show(const QString& text, int timeout_ms) {
    if (bar_) bar_->showMessage(text, timeout_ms);
}

}  // namespace pelmar::ui::main_window
