#pragma once

#include <QList>
#include <QWidget>

#include "ui/dialogs/page_range.h"

class QButtonGroup;
class QLabel;
class QLineEdit;

namespace pelmar::ui::dialogs {

// The page choice of the extract and crop dialogs: five exclusive scope radios ("Current page (n)", "All
// pages (n)", odd, even, "Custom range:" beside its range field), and below them the scope line in green or
// red. The range field is enabled exactly while "Custom range:" is checked. Emits changed() on every toggle
// and every range edit. GUI thread only; children are owned by the widget.
class PageScopePicker : public QWidget {
    Q_OBJECT
public:
    // `odd_text` and `even_text` are the two dialogs' own labels; `radio_style` (may be empty) styles the
    // radios.
    PageScopePicker(int page_count, int current_page, const QString& odd_text, const QString& even_text,
                    const QString& radio_style, QWidget* parent = nullptr);

    CropScope scope() const;
    QList<int> pages() const;
    // Enables the range field for the custom scope and redraws the scope line; true when pages are selected.
    bool refresh();

signals:
    void changed();

private:
    int page_count_ = 0;
    int current_page_ = 0;
    QButtonGroup* group_ = nullptr;
    QLineEdit* range_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace pelmar::ui::dialogs
