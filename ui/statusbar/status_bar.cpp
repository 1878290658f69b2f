#include "ui/statusbar/status_bar.h"

#include <QDateTime>
#include <QLabel>

#include <utility>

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

constexpr int kFileLabelMaxWidth = 320;

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    build();
    // A notice that timed out, or was cleared, makes room for the background message waiting behind it.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& now) {
        if (now.isEmpty()) show_waiting();
    });
}

StatusBar::~StatusBar() = default;

void StatusBar::build() {
    // The labels keep their own width: the stretch to their left is where temporary messages are written,
    // and a stretching label would cover every one of them.
    file_name_ = tr("No document");
    file_label_ = make_label(file_name_, 120, {}, this);
    file_label_->setObjectName(QStringLiteral("FileLabel"));
    file_label_->setMaximumWidth(kFileLabelMaxWidth);
    file_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page_label_ = make_label(tr("Page 0 / 0"), 100, Qt::AlignCenter, this);
    page_label_->setObjectName(QStringLiteral("PageLabel"));
    zoom_label_ = make_label(tr("100%"), 60, Qt::AlignCenter, this);
    zoom_label_->setObjectName(QStringLiteral("ZoomLabel"));
    addPermanentWidget(file_label_, 0);
    addPermanentWidget(page_label_, 0);
    addPermanentWidget(zoom_label_, 0);
    setSizeGripEnabled(true);
}

QString StatusBar::file_name_text() const {
    return file_name_;
}
QString StatusBar::page_text() const {
    return page_label_->text();
}
QString StatusBar::zoom_text() const {
    return zoom_label_->text();
}

void StatusBar::set_file_name(const QString& name) {
    file_name_ = name.isEmpty() ? tr("No document") : name;
    // A long name is shortened in its middle to the label's widest, the whole name in the tool tip.
    const int room =
        kFileLabelMaxWidth - file_label_->contentsMargins().left() - file_label_->contentsMargins().right();
    set_if_changed(file_label_, file_label_->fontMetrics().elidedText(file_name_, Qt::ElideMiddle, room));
    file_label_->setToolTip(name.isEmpty() ? QString() : name);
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
    notice_ = text;
    showMessage(text, timeout_ms);
}

void StatusBar::show_background(const QString& text, int timeout_ms) {
    if (!notice_up()) {
        notice_.clear();
        waiting_.clear();
        showMessage(text, timeout_ms);
        return;
    }
    waiting_ = text;
    waiting_until_ms_ = timeout_ms > 0 ? QDateTime::currentMSecsSinceEpoch() + timeout_ms : 0;
}

bool StatusBar::notice_up() const {
    return !notice_.isEmpty() && currentMessage() == notice_;
}

void StatusBar::show_waiting() {
    notice_.clear();
    if (waiting_.isEmpty()) return;
    const QString text = std::exchange(waiting_, QString());
    int left = 0;
    if (waiting_until_ms_ > 0) {
        left = int(waiting_until_ms_ - QDateTime::currentMSecsSinceEpoch());
        if (left <= 0) return;
    }
    showMessage(text, left);
}

}  // namespace pelmar::ui::statusbar
