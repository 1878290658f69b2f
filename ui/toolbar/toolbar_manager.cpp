/*
 * Builds the window's toolbars, lays them out and keeps them in step with one viewer. The
 * constructor runs build_all, add_to_window and apply_toolbar_style in that order, since the later
 * steps need the toolbars made by the first. wire_viewer ties the mode and layout toolbars to a
 * viewer and takes over its document state, which set_document_loaded spreads to the buttons.
 * Icons of disabled actions are swapped through two caches, original_icons_ and disabled_icons_.
 * The updating_layout_ flag keeps orientation signals from interfering while a layout is being
 * applied.
 */
#include "ui/toolbar/toolbar_manager.h"

#include <QAction>
#include <QDebug>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>

#include "support/logging/log_categories.h"
#include "ui/base/disabled_reason.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/main_menu.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/main_toolbar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/tool_mode.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::toolbar {
namespace {

// Texts of main-toolbar actions that stay usable without a document.
const char* const kAlwaysEnabled[] = {"New", "Open", "Fullscreen", "Help", "Exit", "About"};

// Looks for a case-sensitive part of the text: "&Open..." becomes "Open..." and matches "Open",
// and "E&xit" becomes "Exit".
bool always_enabled(const QAction* action) {
    QString shown = action->text();
    shown.remove(QLatin1Char('&'));  // the Alt letter may sit anywhere in the word
    for (const char* text : kAlwaysEnabled)
        if (shown.contains(QLatin1String(text))) return true;
    return false;
}

}  // namespace

ToolbarManager::ToolbarManager(CommandRouter* router, menu::MainMenu* main_menu, QMainWindow* window,
                               QObject* parent)
    : QObject(parent), router_(router), main_menu_(main_menu), window_(window) {
    if (!router_) qWarning() << "[ToolbarManager] null router";
    if (!window_) qWarning() << "[ToolbarManager] null window";
    build_all();
    add_to_window();
    apply_toolbar_style();
}

void ToolbarManager::build_all() {
    if (!window_) return;
    main_toolbar_ = new MainToolbar(router_, main_menu_, window_);
    zoom_toolbar_ = new ZoomToolbar(router_, window_);
    mode_toolbar_ = new ModeToolbar(router_, window_);
    search_toolbar_ = new SearchToolbar(router_, window_);
    navigation_toolbar_ = new NavigationToolbar(router_, window_);
    doc_ops_toolbar_ = new DocumentOpsToolbar(router_, window_);
    // QMainWindow's saveState and restoreState tell toolbars apart by object name, so the names
    // must stay unique and unchanged for a stored layout to fit.
    main_toolbar_->setObjectName(QStringLiteral("MainToolbar"));
    zoom_toolbar_->setObjectName(QStringLiteral("ZoomToolbar"));
    mode_toolbar_->setObjectName(QStringLiteral("ModeToolbar"));
    search_toolbar_->setObjectName(QStringLiteral("SearchToolbar"));
    navigation_toolbar_->setObjectName(QStringLiteral("NavigationToolbar"));
    doc_ops_toolbar_->setObjectName(QStringLiteral("DocOpsToolbar"));
}

void ToolbarManager::add_to_window() {
    if (!window_) return;
    add_rows(true);
    search_toolbar_->hide();
    connect(search_toolbar_, &QToolBar::orientationChanged, this,
            &ToolbarManager::on_search_orientation_changed);
}

void ToolbarManager::add_rows(bool with_page_operations) {
    // Three rows, so every tool stays in sight at usual window widths (on one row the page operations, the
    // mode tools and the zoom box went behind overflow arrows, and at 1280 pixels the first row had no room
    // left for the Draw, Shape and Comment tools): the main tools with the layouts and the zoom, the find bar
    // (a row of its own while shown, so showing it pushes nothing out), then the mode tools and the page
    // operations, which the window's comment tools join.
    for (QToolBar* bar : std::initializer_list<QToolBar*>{main_toolbar_, navigation_toolbar_, zoom_toolbar_})
        if (bar) window_->addToolBar(Qt::TopToolBarArea, bar);
    if (search_toolbar_) {
        window_->addToolBarBreak(Qt::TopToolBarArea);
        window_->addToolBar(Qt::TopToolBarArea, search_toolbar_);
    }
    window_->addToolBarBreak(Qt::TopToolBarArea);
    if (mode_toolbar_) window_->addToolBar(Qt::TopToolBarArea, mode_toolbar_);
    if (doc_ops_toolbar_ && with_page_operations) window_->addToolBar(Qt::TopToolBarArea, doc_ops_toolbar_);
}

// Runs after the toolbars' own build methods, so its movable values win: the main toolbar made
// itself fixed and becomes movable here, while the layout toolbar stays fixed. The window's icon
// size of 18 does not reach toolbars that set their own, such as the page operations with 20. All
// six toolbars must exist, as the style lambda does not test for null.
void ToolbarManager::apply_toolbar_style() {
    if (!window_) return;
    window_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window_->setIconSize(QSize(18, 18));
    const Qt::ToolBarAreas top_bottom = Qt::TopToolBarArea | Qt::BottomToolBarArea;
    const auto style = [](QToolBar* bar, Qt::ToolBarAreas areas, bool movable) {
        bar->setAllowedAreas(areas);
        bar->setMovable(movable);
        bar->setFloatable(false);
    };
    style(main_toolbar_, top_bottom, true);
    style(mode_toolbar_, top_bottom, true);
    style(zoom_toolbar_, top_bottom, true);
    style(navigation_toolbar_, top_bottom, false);
    style(doc_ops_toolbar_, top_bottom, true);
    style(search_toolbar_, Qt::AllToolBarAreas, true);
}

// Keeps the first icon seen. Overwriting it later could store the greyed icon as the original, and
// enabling would no longer bring the colours back.
void ToolbarManager::cache_original_icon(QAction* action) {
    if (action && !original_icons_.contains(action)) original_icons_.insert(action, action->icon());
}

void ToolbarManager::restore_original_icon(QAction* action) {
    if (action && original_icons_.contains(action)) action->setIcon(original_icons_.value(action));
}

// Keeps the icon's shape but drops its colours. SourceIn lays grey over the drawing in proportion
// to its alpha, then DestinationIn scales that alpha by 76/255, about 30%: a fully opaque pixel
// ends at 76 and one at 128 ends at about 38. An icon that yields no pixels comes back unchanged.
QIcon ToolbarManager::greyed(const QIcon& icon) {
    if (icon.isNull()) return icon;
    const QPixmap source = icon.pixmap(QSize(24, 24), QIcon::Normal, QIcon::Off);
    if (source.isNull()) return icon;
    QPixmap canvas(source.size());
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(canvas.rect(), QColor(0xA0, 0xA0, 0xA0));
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(canvas.rect(), QColor(0, 0, 0, 76));
    painter.end();
    return QIcon(canvas);
}

// An action already in the wanted state is left alone, icon included. On disabling, the original
// has to be cached first, because the greyed icon is made from that entry, once per action. Main
// toolbar actions are shared with the menus, so the change applies there too.
void ToolbarManager::set_action_enabled(QAction* action, bool enabled) {
    if (!action || action->isEnabled() == enabled) return;
    if (enabled) {
        restore_original_icon(action);
    } else {
        cache_original_icon(action);
        if (!disabled_icons_.contains(action))
            disabled_icons_.insert(action, greyed(original_icons_.value(action)));
        action->setIcon(disabled_icons_.value(action));
    }
    base::set_enabled_with_reason(action, enabled, base::needs_a_document(action));
}

void ToolbarManager::set_document_loaded(bool loaded) {
    // document_state_known_ lets the first call through even when the value equals the initial
    // one; later calls do work only on a change.
    if (document_state_known_ && loaded == document_loaded_) return;
    document_state_known_ = true;
    document_loaded_ = loaded;
    if (main_toolbar_) {
        // Undo and Redo follow what the history holds (the window's UndoAvailability), not the document
        // alone.
        const menu::EditMenu* edit = main_menu_ ? main_menu_->edit_menu() : nullptr;
        const auto follows_history = [edit](const QAction* action) {
            return edit && (action == edit->undo_action || action == edit->redo_action);
        };
        for (QAction* action : main_toolbar_->actions())
            if (!action->isSeparator() && !always_enabled(action) && !follows_history(action))
                set_action_enabled(action, loaded);
    }
    if (zoom_toolbar_) zoom_toolbar_->set_zoom_enabled(loaded);
    if (mode_toolbar_) {
        for (QAction* action :
             {mode_toolbar_->hand_action, mode_toolbar_->select_action, mode_toolbar_->text_action})
            set_action_enabled(action, loaded);
    }
    if (navigation_toolbar_) {
        for (int mode = 0; mode < 6; ++mode) set_action_enabled(navigation_toolbar_->choice(mode), loaded);
    }
    if (doc_ops_toolbar_) doc_ops_toolbar_->set_enabled(loaded);
    for (QAction* action : std::as_const(document_actions_)) set_action_enabled(action, loaded);
    if (search_toolbar_) {
        search_toolbar_->setEnabled(loaded);
        // Loading a document enables the find bar but does not bring it back into view.
        if (!loaded) search_toolbar_->hide();
    }
}

// Registers further actions to be switched with the document. Each gets the current state at once,
// because set_document_loaded would not reach it until the next change. Null and repeated actions
// are skipped.
void ToolbarManager::follow_document(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        if (!action || document_actions_.contains(action)) continue;
        document_actions_.append(action);
        set_action_enabled(action, document_loaded_);
    }
}

// Drops the stored connections first; otherwise a click on a mode button would also reach the
// previous viewer. With a null target only that happens: viewer_ and the enabled states stay as
// they were.
void ToolbarManager::wire_viewer(viewer::ViewerWidget* target) {
    for (const QMetaObject::Connection& c : std::as_const(viewer_connections_)) disconnect(c);
    viewer_connections_.clear();
    if (viewer_ && viewer_ != target) qCInfo(ui_log()) << "[ToolbarManager] disconnected old viewer";
    if (!target) return;
    viewer_ = target;
    if (mode_toolbar_) {
        viewer_connections_ << connect(mode_toolbar_, &ModeToolbar::mode_selected, target,
                                       [target](int mode) {
                                           if (mode >= 0 && mode <= 5)
                                               target->set_tool_mode(static_cast<viewer::ToolMode>(mode));
                                       });
        // Carries the viewer's own mode changes back to the buttons. This cannot loop:
        // set_active_mode emits no mode_selected, and after a click the button is already checked.
        viewer_connections_ << connect(target, &viewer::ViewerWidget::tool_mode_changed, mode_toolbar_,
                                       &ModeToolbar::set_active_mode);
        // A newly wired viewer is put into the Hand tool, whichever it had. The button is set
        // directly as well, so it does not depend on the viewer reporting a change.
        target->set_tool_mode(viewer::ToolMode::Hand);
        mode_toolbar_->set_active_mode(ModeToolbar::ModeHand);
    }
    viewer_connections_ << connect(target, &viewer::ViewerWidget::document_state_changed, this,
                                   &ToolbarManager::on_document_state_changed);
    // The signal above covers only later changes, so the present state is read once here.
    set_document_loaded(target->has_document());
    if (doc_ops_toolbar_) doc_ops_toolbar_->set_viewer(target);
    if (navigation_toolbar_) {
        viewer_connections_ << connect(navigation_toolbar_, &NavigationToolbar::layout_mode_changed, target,
                                       &viewer::ViewerWidget::on_layout_mode_changed);
        qCInfo(ui_log()) << "[ToolbarManager] NavigationToolbar → Viewer wired";
    }
    qCInfo(ui_log()) << "[ToolbarManager] wired viewer";
}

void ToolbarManager::apply_search_horizontal() {
    if (!search_toolbar_) return;
    // Both limits are set each time, as those of the other orientation would otherwise remain: a
    // bar coming from vertical would keep its maximum width of 400.
    search_toolbar_->setMinimumSize(0, 28);
    search_toolbar_->setMaximumSize(QWIDGETSIZE_MAX, 48);
    search_toolbar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    search_toolbar_->set_panel_vertical(false);
}

void ToolbarManager::apply_search_vertical() {
    if (!search_toolbar_) return;
    search_toolbar_->setMinimumSize(220, 0);
    search_toolbar_->setMaximumSize(400, QWIDGETSIZE_MAX);
    search_toolbar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    search_toolbar_->set_panel_vertical(true);
}

void ToolbarManager::on_search_orientation_changed() {
    if (updating_layout_ || !search_toolbar_) return;
    updating_layout_ = true;
    if (search_toolbar_->orientation() == Qt::Horizontal)
        apply_search_horizontal();
    else
        apply_search_vertical();
    updating_layout_ = false;
}

void ToolbarManager::reset_layout() {
    if (!window_) return;
    // Moving the find bar back to the top can change its orientation. With the flag set the
    // handler skips that signal, and apply_search_horizontal is called directly once the bars are
    // in place.
    updating_layout_ = true;
    // Taken out first, so the rows are laid out again from an empty area: added again where they were, the
    // toolbars would join the end of the last row, in another order, and push tools behind overflow marks.
    const QList<QToolBar*> bars{main_toolbar_,   navigation_toolbar_, zoom_toolbar_,
                                search_toolbar_, mode_toolbar_,       doc_ops_toolbar_};
    for (QToolBar* bar : bars)
        if (bar) window_->removeToolBar(bar);
    add_rows(true);
    // removeToolBar also hides a toolbar, so each has to be shown again; the find bar stays
    // hidden, as at start.
    for (QToolBar* bar : bars)
        if (bar && bar != search_toolbar_) bar->show();
    apply_search_horizontal();
    if (search_toolbar_) search_toolbar_->hide();
    updating_layout_ = false;
}

void ToolbarManager::on_document_state_changed(bool has_document) {
    set_document_loaded(has_document);
}

// Does nothing without a document. show() passes through the find bar's setVisible, so this also
// makes the panel if that has not happened yet.
void ToolbarManager::show_find() {
    if (!search_toolbar_ || !document_loaded_) return;
    search_toolbar_->show();
    search_toolbar_->raise();
}

void ToolbarManager::hide_search() {
    if (search_toolbar_) search_toolbar_->hide();
}

}  // namespace pelmar::ui::toolbar
