/*
 * Builds a column of scope radios and turns the checked one, the page numbers and the typed range
 * into a page list. No list is stored: scope() reads the button group, and pages() works the list
 * out anew through pages_for_scope(). Toggles and range edits only emit changed(); the range
 * field's enabled state and the scope line follow when refresh() is called, and until its first
 * call the scope line is empty.
 */
#include "ui/dialogs/page_scope_picker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pelmar::ui::dialogs {

PageScopePicker::PageScopePicker(int page_count, int current_page, const QString& odd_text,
                                 const QString& even_text, const QString& radio_style, QWidget* parent)
    : QWidget(parent), page_count_(page_count), current_page_(current_page) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    group_ = new QButtonGroup(this);
    // The order must match the CropScope values, because the loop uses each value both as an index
    // here and as the button's id. current_page counts from 0, so page 0 reads "Current page (1)".
    const QString texts[] = {tr("Current page (%1)").arg(current_page + 1),
                             tr("All pages (%1)").arg(page_count), odd_text, even_text, tr("Custom range:")};
    auto* range_row = new QHBoxLayout;
    for (int i = CurrentPage; i <= CustomRange; ++i) {
        auto* radio = new QRadioButton(texts[i]);
        if (!radio_style.isEmpty()) radio->setStyleSheet(radio_style);
        radio->setChecked(i == CurrentPage);
        group_->addButton(radio, i);
        if (i == CustomRange) {
            range_row->addWidget(radio);
        } else {
            layout->addWidget(radio);
        }
    }
    range_ = new QLineEdit;
    range_->setObjectName(QStringLiteral("range_edit"));
    range_->setPlaceholderText(tr("e.g. 1-5, 7, 9-11"));
    range_->setEnabled(false);
    range_row->addWidget(range_, 1);
    layout->addLayout(range_row);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("scope_info"));
    layout->addWidget(summary_);
    // Connected after the first radio is checked, so construction emits nothing. A click on
    // another radio toggles two buttons, one off and one on, so changed() comes twice.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool) { emit changed(); });
    connect(range_, &QLineEdit::textChanged, this, &PageScopePicker::changed);
}

CropScope PageScopePicker::scope() const {
    const int id = group_->checkedId();
    // checkedId() is -1 while no radio is checked; that counts as the current page.
    return CropScope(id < 0 ? CurrentPage : id);
}

QList<int> PageScopePicker::pages() const {
    return pages_for_scope(scope(), page_count_, current_page_, range_->text());
}

bool PageScopePicker::refresh() {
    range_->setEnabled(scope() == CustomRange);
    const QList<int> list = pages();
    summary_->setText(scope_summary(list));
    summary_->setStyleSheet(scope_summary_style(!list.isEmpty()));
    return !list.isEmpty();
}

}  // namespace pelmar::ui::dialogs
