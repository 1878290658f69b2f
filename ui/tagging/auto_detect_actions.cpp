/*
 * Carries the Tools menu's structure-detection signals to the tag sidebar controller and the
 * markup handler. wire() ties the signals to the slots, and the four detecting slots go through
 * checked_viewer() before any work starts, so a missing document ends in a warning box. The
 * targets are copied at construction, but the viewer and the sidebar are asked for through
 * callbacks at the time of the action, so the viewer is whichever one is active then. Pages count
 * from 1 in the range dialog and from 0 in the calls made with its answer.
 */
#include "ui/tagging/auto_detect_actions.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "support/logging/log_categories.h"
#include "support/ui_state/state_manager.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "bus/command_router.h"
#include "handlers/markup_handler.h"
#include "ui/base/prompts.h"
#include "ui/menu/tools_menu.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {

namespace {

// Looks texts up in the main window's translation context, not in one named after the classes
// here. A text or context that no longer matches the catalogue comes out untranslated.
QString window_tr(const char* text) {
    return QCoreApplication::translate("pelmar::ui::MainWindow", text);
}

}  // namespace

// The two boxes are limited to 1..page_count but not to each other, so the caller has to compare
// them after the dialog is accepted. The caller also makes sure that there is at least one page.
PageRangeDialog::PageRangeDialog(int page_count, QWidget* parent) : QDialog(parent) {
    setWindowTitle(window_tr("Auto-Detect Pages"));
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(window_tr("Enter page range (1 to %1):").arg(page_count), this));
    auto* row = new QHBoxLayout();
    from_ = new QSpinBox(this);
    from_->setRange(1, page_count);
    from_->setValue(1);
    to_ = new QSpinBox(this);
    to_->setRange(1, page_count);
    to_->setValue(page_count);
    row->addWidget(new QLabel(window_tr("From:"), this));
    row->addWidget(from_);
    row->addWidget(new QLabel(window_tr("To:"), this));
    row->addWidget(to_);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

AutoDetectActions::AutoDetectActions(const AutoDetectTargets& targets, QObject* parent)
    : QObject(parent), targets_(targets) {}

// Call it one time only: the connections are not unique ones, so a second call would run each slot
// twice per signal.
bool AutoDetectActions::wire() {
    menu::ToolsMenu* tools = targets_.tools;
    if (!tools) return false;
    connect(tools, &menu::ToolsMenu::auto_detect_body_requested, this, &AutoDetectActions::detect_body);
    connect(tools, &menu::ToolsMenu::auto_highlight_requested, this,
            &AutoDetectActions::highlight_paragraphs);
    connect(tools, &menu::ToolsMenu::auto_detect_fallback_requested, this,
            &AutoDetectActions::detect_with_fallback);
    connect(tools, &menu::ToolsMenu::auto_detect_range_requested, this, &AutoDetectActions::detect_range);
    connect(tools, &menu::ToolsMenu::toggle_overlay_requested, this, &AutoDetectActions::toggle_overlay);
    qCInfo(ui_log()) << "[MainWindow] auto-detect wiring complete (5 actions)";
    return true;
}

viewer::ViewerWidget* AutoDetectActions::checked_viewer() const {
    // An empty callback, a null viewer and a viewer without a document all end in the same
    // warning.
    viewer::ViewerWidget* viewer = targets_.active_viewer ? targets_.active_viewer() : nullptr;
    if (viewer && viewer->has_document()) return viewer;
    base::warn(targets_.window, window_tr("No PDF"), window_tr("Please open a PDF first."));
    return nullptr;
}

void AutoDetectActions::show_sidebar() const {
    if (QDockWidget* sidebar = targets_.sidebar ? targets_.sidebar() : nullptr) sidebar->setVisible(true);
}

// A non-null result also promises that the manager is set, which detect_body() and
// detect_with_fallback() rely on when they use it unchecked. The sidebar is shown only after both
// checks pass, so a refusal leaves it as it was.
viewer::ViewerWidget* AutoDetectActions::ready_for_detection() const {
    if (!targets_.manager) {
        base::warn(targets_.window, window_tr("Not Ready"), window_tr("Tag sidebar not ready."));
        return nullptr;
    }
    viewer::ViewerWidget* viewer = checked_viewer();
    if (viewer) show_sidebar();
    return viewer;
}

void AutoDetectActions::detect_body() {
    if (ready_for_detection()) targets_.manager->auto_detect_body_from_viewer();
}

void AutoDetectActions::detect_with_fallback() {
    if (ready_for_detection()) targets_.manager->auto_detect_with_fallback();
}

void AutoDetectActions::highlight_paragraphs() {
    viewer::ViewerWidget* viewer = checked_viewer();
    if (!viewer) return;
    // The cast yields null for a handler of another type too, so that case shares the warning with
    // a missing router.
    auto* markup = targets_.router
                       ? dynamic_cast<MarkupHandler*>(targets_.router->get_handler(QStringLiteral("markup")))
                       : nullptr;
    if (!markup) {
        base::warn(targets_.window, window_tr("Not Ready"), window_tr("Markup handler not available."));
        return;
    }
    // The shared state's page wins; the viewer's own page counts only when there is no state
    // object.
    const int page = targets_.state ? targets_.state->state().current_page : viewer->current_page();
    qCInfo(ui_log()) << "[MainWindow] auto_highlight_requested:"
                     << "page:" << page;
    // The handler falls back to the bridge of the document opened last; the user asked for the tab that was
    // just checked, so point it there first.
    if (viewer->bridge()) markup->set_bridge(viewer->bridge());
    markup->auto_detect_paragraphs(page);
}

void AutoDetectActions::detect_range() {
    viewer::ViewerWidget* viewer = checked_viewer();
    if (!viewer) return;
    const int pages = viewer->page_count();
    if (pages < 1) return;
    PageRangeDialog dialog(pages, targets_.window);
    if (base::prompts().exec(dialog) != QDialog::Accepted) return;
    const int from = dialog.from_box()->value();
    const int to = dialog.to_box()->value();
    // Equal ends are allowed and mean a single page.
    if (to < from) {
        base::warn(targets_.window, window_tr("Invalid Range"), window_tr("Start page must be ≤ End page."));
        return;
    }
    show_sidebar();
    qCInfo(ui_log()) << "[MainWindow] Auto-detect pages:" << from - 1 << "→" << to - 1;
    // Both ends move from the dialog's count to one from 0: From 3 and To 5 are passed as 2 and 4.
    if (targets_.manager) targets_.manager->auto_detect_body_range(from - 1, to - 1);
}

void AutoDetectActions::toggle_overlay(bool enabled) {
    if (targets_.manager) targets_.manager->toggle_structure_overlay(enabled);
}

}  // namespace pelmar::ui::main_window
