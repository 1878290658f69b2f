#include "ui/statusbar/status_bar.h"

#include <QLabel>

namespace pelmar::ui::statusbar {
namespace {

// Sets the text only when it differs, so an unchanged value does not repaint the label.
void set_if_changed(QLabel* label, const QString& text) {
    if (label && label->text() != text) label->setText(text);
}

QLabel* make_label(const QString& text, int min_width, Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setMinimumWidth(min_width);
    label->setContentsMargins(6, 0, 6, 0);
    if (alignment) label->setAlignment(alignment);
    return label;
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    build();
}

StatusBar::~StatusBar() = default;

void StatusBar::build() {
    file_label_ = make_label(tr("No document"), 180, {}, this);
    file_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page_label_ = make_label(tr("Page 0 / 0"), 100, Qt::AlignCenter, this);
    zoom_label_ = make_label(tr("100%"), 60, Qt::AlignCenter, this);
    addPermanentWidget(file_label_, 1);
    addPermanentWidget(page_label_, 0);
    addPermanentWidget(zoom_label_, 0);
    setSizeGripEnabled(true);
}

QString StatusBar::file_name_text() const {
    return file_label_->text();
}
QString StatusBar::page_text() const {
    return page_label_->text();
}
QString StatusBar::zoom_text() const {
    return zoom_label_->text();
}

void StatusBar::set_file_name(const QString& name) {
    set_if_changed(file_label_, name.isEmpty() ? tr("No document") : name);
}

void StatusBar::set_page_info(int current, int total) {
    if (total < 1) {
        set_if_changed(page_label_, tr("Page 0 / 0"));
        return;
    }
    const int shown = current < 0 ? 0 : current + 1;
    set_if_changed(page_label_, tr("Page %1 / %2").arg(shown).arg(total));
}

void StatusBar::set_zoom_label(const QString& label) {
    set_if_changed(zoom_label_, label.isEmpty() ? tr("100%") : label);
}

void StatusBar::show_message(const QString& text, int timeout_ms) {
    showMessage(text, timeout_ms);
}

}  // namespace pelmar::ui::statusbar
