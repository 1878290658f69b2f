#include "ui/toolbar/zoom_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <cmath>

#include "handlers/command_ids.h"
#include "ui/base/base_menu.h"
#include "ui/base/disabled_reason.h"
#include "ui/toolbar/dispatchers.h"

namespace pelmar::ui::toolbar {

ZoomToolbar::ZoomToolbar(CommandRouter* router, QWidget* parent)
    : QToolBar(tr("Zoom"), parent), router_(router) {
    build();
}

const QStringList& ZoomToolbar::presets() {
    static const QStringList list{
        QStringLiteral("10%"),        QStringLiteral("25%"),       QStringLiteral("50%"),
        QStringLiteral("75%"),        QStringLiteral("100%"),      QStringLiteral("125%"),
        QStringLiteral("150%"),       QStringLiteral("200%"),      QStringLiteral("400%"),
        QStringLiteral("800%"),       QStringLiteral("Fit Width"), QStringLiteral("Fit Page"),
        QStringLiteral("Actual Size")};
    return list;
}

void ZoomToolbar::build() {
    setIconSize(QSize(16, 16));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    dispatcher_ = new ZoomDispatcher(router_, this);

    zoom_out_action = new QAction(base::menu_icon(QStringLiteral("zoom-out")), tr("Zoom Out"), this);
    connect(zoom_out_action, &QAction::triggered, this,
            [this] { dispatcher_->send(cmd::VIEW_ZOOM_OUT, {}); });
    addAction(zoom_out_action);

    // Made without a parent and handed to the toolbar once complete (addWidget below): each change of parent
    // polishes the box and its line edit again under the application's style sheet. The toolbar's layout
    // gives the box its size, so the size setEditable would work out for it first (another polish and text
    // layout) is skipped.
    combo = new QComboBox;
    combo->setAttribute(Qt::WA_Resized);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(80);
    combo->setMaximumWidth(100);
    combo->setToolTip(tr("Zoom level"));
    populate_presets();
    combo->setCurrentText(QStringLiteral("100%"));
    // Presets match as written: the combo box itself would take "fit page" for "Fit Page".
    if (QCompleter* completer = combo->completer()) completer->setCaseSensitivity(Qt::CaseSensitive);
    connect(combo, &QComboBox::activated, this,
            [this](int index) { dispatch_combo(combo->itemText(index)); });
    // Return on a typed preset already made the combo box report it as chosen; only other texts (a typed
    // percentage) are this path's, so one Return issues one zoom.
    connect(combo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // The line edit passes the Return it did not take on to the combo box, which hands it back: one key
        // press reports returnPressed twice. The second report of the same press is dropped.
        if (return_taken_) return;
        return_taken_ = true;
        QTimer::singleShot(0, this, [this] { return_taken_ = false; });
        const QString typed = combo->currentText();
        if (combo->findText(typed, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) dispatch_combo(typed);
    });
    addWidget(combo);

    zoom_in_action = new QAction(base::menu_icon(QStringLiteral("zoom-in")), tr("Zoom In"), this);
    connect(zoom_in_action, &QAction::triggered, this, [this] { dispatcher_->send(cmd::VIEW_ZOOM_IN, {}); });
    addAction(zoom_in_action);
}

void ZoomToolbar::populate_presets() {
    for (const QString& preset : presets()) combo->addItem(preset);
}

void ZoomToolbar::dispatch_combo(const QString& text) {
    if (!dispatcher_) return;
    if (text == QLatin1String("Fit Width")) return dispatcher_->send(cmd::VIEW_FIT_WIDTH, {});
    if (text == QLatin1String("Fit Page")) return dispatcher_->send(cmd::LAYOUT_FIT_PAGE, {});
    if (text == QLatin1String("Actual Size")) return dispatcher_->send(cmd::VIEW_ACTUAL_SIZE, {});
    QString number = text;
    number.remove(QLatin1Char('%'));
    QLocale c_locale = QLocale::c();
    c_locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double percent = c_locale.toDouble(number.trimmed(), &ok);
    if (!ok || !std::isfinite(percent) || percent <= 0) return;
    dispatcher_->send(cmd::VIEW_ZOOM_COMBO, QVariantMap{{QStringLiteral("percent"), percent},
                                                        {QStringLiteral("factor"), percent / 100.0}});
}

void ZoomToolbar::set_zoom_label(const QString& label) {
    if (!combo) return;
    // The chosen item follows the text: the combo box takes Return on a typed preset for a choice only when
    // it differs from the item chosen, so a preset left chosen under another zoom's text could not be typed
    // again.
    const int preset = combo->findText(label, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (combo->currentText() == label && combo->currentIndex() == preset) return;
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(preset);
    combo->setCurrentText(label);
}

void ZoomToolbar::set_zoom_enabled(bool enabled) {
    for (QAction* action : {zoom_in_action, zoom_out_action})
        base::set_enabled_with_reason(action, enabled, base::needs_a_document(action));
    if (combo) {
        combo->setEnabled(enabled);
        combo->setToolTip(enabled ? tr("Zoom level") : tr("Zoom level: open a document first"));
    }
}

}  // namespace pelmar::ui::toolbar
