// The main window's keys and drops: the shortcut registry's set-up and its keys on the actions and viewers,
// the window's own tab keys, and PDF files dropped on the window.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QStandardPaths>

#include "support/logging/log_categories.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/shortcut_registry.h"
#include "handlers/command_ids.h"
#include "handlers/payload_keys.h"
#include "ui/main_window/file_drop.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/shortcut_sync.h"
#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui {

QString MainWindow::shortcuts_path() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/shortcuts.json");
}

void MainWindow::setup_shortcuts() {
    shortcut_registry_ = new ShortcutRegistry(this);
    shortcut_registry_->load_from_contracts(all_contracts());
    const QString overrides = shortcuts_path();
    if (QFileInfo::exists(overrides)) shortcut_registry_->load_user_overrides(overrides);
    menu::sync_shortcuts_to_actions(this, *shortcut_registry_);
    if (viewer::ViewerWidget* active = viewer()) {
        apply_shortcuts_to(active);
        qCInfo(ui_log()) << "[MainWindow] shortcuts applied to viewer";
    } else {
        qCWarning(ui_log()) << "[MainWindow] no viewer yet — shortcuts will bind on first tab";
    }
    if (main_menu_ && main_menu_->help_menu())
        main_menu_->help_menu()->set_shortcut_registry(shortcut_registry_);
    // Keys changed in the shortcut editor apply at once: the menus' actions and the active viewer take the
    // registry's bindings again.
    const auto reapply = [this] {
        menu::sync_shortcuts_to_actions(this, *shortcut_registry_);
        if (router_) shortcut_registry_->reinstall(router_);
    };
    connect(shortcut_registry_, &ShortcutRegistry::shortcut_changed, this, reapply);
    connect(shortcut_registry_, &ShortcutRegistry::all_reset, this, reapply);

    // New Tab and Close Tab keys are carried by the File menu's entries (the registry's keys, synchronised
    // above), so the key shown there is the one that acts and a changed binding moves both.

    // Ctrl+Tab and Ctrl+Shift+Tab switch document tabs whatever child has the keyboard: a tab widget inside a
    // dock (the sidebar's) would otherwise take them for its own pages.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    next->setContext(Qt::WindowShortcut);
    connect(next, &QShortcut::activated, this, &MainWindow::next_tab);
    auto* previous = new QShortcut(this);
    previous->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
    previous->setContext(Qt::WindowShortcut);
    connect(previous, &QShortcut::activated, this, &MainWindow::prev_tab);

    // F11 toggles full screen through the same command as the View menu's entry, so the viewer handler stays
    // the one place that asks for it.
    auto* full_screen = new QShortcut(QKeySequence(Qt::Key_F11), this);
    full_screen->setContext(Qt::ApplicationShortcut);
    connect(full_screen, &QShortcut::activated, this, [this] {
        if (router_)
            router_->issue_async(cmd::VIEW_FULLSCREEN, 0, QStringLiteral("Keyboard"),
                                 {{QStringLiteral("on"), !isFullScreen()}});
    });

    qCInfo(ui_log()) << "[MainWindow] shortcut registry ready:" << shortcut_registry_->all_info().size()
                     << "shortcuts";
}

void MainWindow::apply_shortcuts_to(viewer::ViewerWidget* target) {
    if (!shortcut_registry_ || !target) return;
    if (router_) shortcut_registry_->apply(target, router_);
    // The viewer's pop-up menus show the keys the registry gives, as the menu bar does.
    const QPointer<ShortcutRegistry> registry(shortcut_registry_);
    target->tools().menus().set_key_lookup(
        [registry](CommandId id) { return registry ? registry->current(id) : QKeySequence(); });
}

void MainWindow::save_shortcut_overrides(const char* log_line) const {
    if (!shortcut_registry_) return;
    const QString path = shortcuts_path();
    if (!shortcut_registry_->save_user_overrides(path)) {
        qCWarning(ui_log()) << "[MainWindow] could not save user shortcuts to" << path;
        return;
    }
    qCInfo(ui_log()) << log_line << path;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (!event) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    // Qt reports Ctrl+Shift+Tab as Backtab.
    if (ctrl && ((key == Qt::Key_Tab && shift) || key == Qt::Key_Backtab)) {
        prev_tab();
    } else if (ctrl && key == Qt::Key_Tab) {
        next_tab();
    } else {
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event) return;
    if (!main_window::dropped_pdf_paths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!event) return;
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!event) return;
    const QStringList paths = main_window::dropped_pdf_paths(event->mimeData());
    // Each open is handled before the next path is looked at, so a file dropped twice opens once.
    for (const QString& path : paths) {
        const int showing = find_tab_with_file(path);
        if (showing >= 1) {
            tab_manager_->set_active(showing);
            qCInfo(ui_log()) << "[MainWindow] dropped (already open):" << path << "→ switch to tab"
                             << showing;
            continue;
        }
        qCInfo(ui_log()) << "[MainWindow] dropped (new):" << path;
        if (router_)
            router_->issue_async(cmd::DOC_OPEN, 0, QStringLiteral("Drop"),
                                 {{payload_keys::kPath, path}, {payload_keys::kTabId, 0}});
    }
    if (paths.isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

}  // namespace pelmar::ui
