#include "ui/main_window/main_window.h"

#include <QPointer>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

#include "app/debug/debug_console.h"
#include "support/logging/log_categories.h"
#include "support/logging/startup_trace.h"
#include "support/ui_state/state_manager.h"
#include "brain/tagging/tagging_brain.h"
#include "ui/tagging/auto_detect_actions.h"
#include "ui/tagging/detection_status.h"
#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "ui/tagging/tagging_brain_access.h"
#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/shortcut_registry.h"
#include "bus/source_registry.h"
#include "bus/sources.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "handlers/command_ids.h"
#include "handlers/page_command_ids.h"
#include "handlers/document_handler.h"
#include "handlers/document_ops_handler.h"
#include "handlers/markup_handler.h"
#include "resources/icon_resources.h"
#include "ui/dialogs/settings_notice.h"
#include "ui/main_window/bookmark_manager.h"
#include "ui/main_window/comments_entries.h"
#include "ui/main_window/document_cache_hookup.h"
#include "ui/main_window/dock_entries.h"
#include "ui/main_window/document_properties.h"
#include "ui/main_window/edit_commands.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/unavailable_entries.h"
#include "ui/main_window/unsaved_changes_prompt.h"
#include "ui/main_window/view_commands.h"
#include "ui/main_window/window_factories.h"
#include "ui/main_window/wire_manager.h"
#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/menu_command_ids.h"
#include "ui/menu/shortcut_sync.h"
#include "ui/menu/tools_menu.h"
#include "ui/panels/bookmark_sidebar.h"
#include "ui/panels/search_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_loader.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/progress_bar_helper.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/annotation_gestures.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/viewer_command_ids.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui {
namespace {

// The debug panel's command id in the keyboard policy (F12 by default).
constexpr CommandId kDebugPanelCommand = 1410;
constexpr int kHideDelayMs = 1500;
// A document's load that ends sooner shows no progress: its first page is already on screen, and a bar that
// flashes up and goes again 1.5 s later only moves the window under the reader.
constexpr int kOpenProgressDelayMs = 700;
// Once the view is complete and only the annotations are still read in the background, their progress shows
// only for a read this long (a document of thousands of pages), so the reader knows the comment list is
// still filling.
constexpr int kBackgroundProgressDelayMs = 3000;
// The latest the document cache and the account wait for the first view to show.
constexpr int kStartUpFallbackMs = 4000;
// Where a layout reset puts the window's top-left corner, from the screen's, when the window fits there.
constexpr int kResetOffset = 100;
const QString kNeutralStyle = QStringLiteral("QLabel { color: #e0e0e0; font-size: 9pt; padding: 0 8px; }");
const QString kSuccessStyle =
    QStringLiteral("QLabel { color: #22C55E; font-size: 9pt; font-weight: bold; padding: 0 8px; }");
const QString kFailureStyle =
    QStringLiteral("QLabel { color: #EF4444; font-size: 9pt; font-weight: bold; padding: 0 8px; }");
const QString kDoneColor = QStringLiteral("#22C55E");

// One row of the comment toolbar: the command it issues and the viewer tool it switches to.
struct CommentTool {
    const char* text;
    const char* icon;
    const char* tool_tip;
    CommandId command;
    const char* mode;
    viewer::ToolMode tool;
};

constexpr CommentTool kCommentTools[] = {
    {QT_TRANSLATE_NOOP("pelmar::ui::MainWindow", "Sticky Note"), "sticker",
     QT_TRANSLATE_NOOP("pelmar::ui::MainWindow", "Add Sticky Note (click on page)"),
     viewer::viewer_cmd::COMMENT_ADD_STICKY, "sticky", viewer::ToolMode::Comment},
    {QT_TRANSLATE_NOOP("pelmar::ui::MainWindow", "Text Box"), "type",
     QT_TRANSLATE_NOOP("pelmar::ui::MainWindow", "Add Text Box (drag on page)"),
     viewer::viewer_cmd::COMMENT_ADD_TEXTBOX, "textbox", viewer::ToolMode::Shape},
    {QT_TRANSLATE_NOOP("pelmar::ui::MainWindow", "Cloud Comment"), "message-square",
     QT_TRANSLATE_NOOP("pelmar::ui::MainWindow", "Add Cloud Comment (drag on page)"),
     viewer::viewer_cmd::COMMENT_ADD_CLOUD, "cloud", viewer::ToolMode::Shape},
};

// The window's icon, from the logo's own bitmaps at the sizes the X server is given for a scalable icon: the
// scalable logo would be parsed as the window is made and drawn four times over as it is first shown.
QIcon window_icon() {
    QIcon icon;
    for (int size : {16, 32, 64, 128})
        icon.addFile(QStringLiteral(":/icons/pelmar_%1.png").arg(size), QSize(size, size));
    return icon;
}

QString zoom_text(double factor) {
    return QStringLiteral("%1%").arg(qRound(factor * 100.0));
}

}  // namespace

MainWindow::MainWindow(CommandRouter* router, IPdfBridge* default_bridge, ui_state::UIStateManager* state,
                       QWidget* parent)
    : QMainWindow(parent),
      router_(router),
      default_bridge_(default_bridge),
      state_(state),
      settings_(std::make_unique<core::Settings>()) {
    startup_trace::mark("window: building");
    resources::init_icons();
    startup_trace::mark("window: icons");
    if (!router_) qCWarning(ui_log()) << "[MainWindow] null router";
    if (!default_bridge_) qCWarning(ui_log()) << "[MainWindow] null bridge";
    if (!state_) qCWarning(ui_log()) << "[MainWindow] null state";

    update_window_title();
    setMinimumSize(800, 600);
    setWindowIcon(window_icon());
    setAcceptDrops(true);

    settings_->load(saved_state_);
    // The find bar builds its panel, and the menus and toolbars open their dialogs, through these makers.
    main_window::install_search_panel_factory();
    main_window::install_dialog_hooks();
    build_sources();
    build_ui();
    startup_trace::mark("window: ui built");
    if (source_registry_ && router_) source_registry_->wire_to_router(router_);
    wire_ui_to_sources();
    wire_viewer_to_brain();
    setup_shortcuts();
    startup_trace::mark("window: shortcuts");
    if (state_) {
        connect(state_, &ui_state::UIStateManager::modified_changed, this, &MainWindow::update_window_title);
        connect(state_, &ui_state::UIStateManager::file_path_changed, this, &MainWindow::update_window_title);
    }
    // After the tab manager has taken the new name in (it was wired first).
    if (auto* documents = router_ ? dynamic_cast<DocumentHandler*>(router_->get_handler(QStringLiteral("document")))
                                  : nullptr)
        connect(documents, &DocumentHandler::document_saved_as, this, &MainWindow::update_window_title);
    core::Settings::apply_window(this, saved_state_);
    track_sidebar_entry();
    apply_saved_state();
    startup_trace::mark("window: saved state");

    // Esc must leave full screen whichever widget of the window has the focus; the page viewer would take the
    // key press before the window's own handler sees it.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);

    unsaved_prompt_ = std::make_unique<main_window::UnsavedChangesPrompt>(router_, state_, this);
    if (tab_manager_) {
        tab_manager_->set_close_guard([this](int tab_id) { return unsaved_prompt_->confirm_close(tab_id); });
        unsaved_prompt_->set_tab_shower([this](int tab_id) { tab_manager_->set_active(tab_id); });
        tab_manager_->create_tab(QString());
        qCInfo(ui_log()) << "[MainWindow] initial tab created";
    }
    startup_trace::mark("window: built");
}

MainWindow::~MainWindow() {
    // The tab manager dies with the window's children, after this destructor; the tab switches its teardown
    // announces must not reach a window whose members are already gone.
    if (tab_manager_) disconnect(tab_manager_, nullptr, this, nullptr);
    // Likewise the document handler: closing the tabs gives up a repair still under way, and its notice
    // must not reach this window either.
    if (router_) {
        if (QObject* documents = dynamic_cast<QObject*>(router_->get_handler(QStringLiteral("document"))))
            disconnect(documents, nullptr, this, nullptr);
    }
    // Undo's availability asks this window for its active viewer at every focus change and closing viewer.
    delete undo_availability_;
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    save_shortcut_overrides("[MainWindow] saved user shortcuts to");
    // A structure run is told to stop before the document cache below waits for its own workers, which can
    // take a while on a loaded machine; the run's thread is joined with the tagging brain.
    if (tagging_brain_) tagging_brain_->cancel_detection();
    // The tab bridges go with the tab manager, before the sidebar; its thumbnails must let go of theirs
    // first.
    if (sidebar_) sidebar_->thumbnail_panel()->set_bridge(nullptr);
    document_cache_.reset();
    settings_.reset();
    toolbar_manager_.reset();
    delete wire_manager_;
    wire_manager_ = nullptr;
}

toolbar::MainToolbar* MainWindow::main_toolbar() const {
    return toolbar_manager_ ? toolbar_manager_->main_toolbar() : nullptr;
}

toolbar::ZoomToolbar* MainWindow::zoom_toolbar() const {
    return toolbar_manager_ ? toolbar_manager_->zoom_toolbar() : nullptr;
}

toolbar::ModeToolbar* MainWindow::mode_toolbar() const {
    return toolbar_manager_ ? toolbar_manager_->mode_toolbar() : nullptr;
}

toolbar::SearchToolbar* MainWindow::search_toolbar() const {
    return toolbar_manager_ ? toolbar_manager_->search_toolbar() : nullptr;
}

panels::SearchPanel* MainWindow::search_panel() const {
    toolbar::SearchToolbar* bar = search_toolbar();
    return bar ? qobject_cast<panels::SearchPanel*>(bar->panel()) : nullptr;
}

viewer::ViewerWidget* MainWindow::viewer() const {
    return tab_manager_ ? tab_manager_->active_viewer() : nullptr;
}

int MainWindow::find_tab_with_file(const QString& path) const {
    if (path.isEmpty() || !tab_manager_) return -1;
    return tab_manager_->find_tab_by_file(path);
}

void MainWindow::build_sources() {
    source_registry_ = new sources::SourceRegistry(this);
    source_registry_->register_source(new sources::MenuSource(this));
    source_registry_->register_source(new sources::ToolbarSource(this));
    source_registry_->register_source(new sources::KeyboardSource(this));
    source_registry_->register_source(new sources::WheelSource(this));
    source_registry_->register_source(new sources::MouseSource(this));
    comment_source_ = new sources::CommentSource(this);
    source_registry_->register_source(comment_source_);
}

void MainWindow::build_ui() {
    main_menu_ = new menu::MainMenu(router_, state_, this);
    startup_trace::mark("window: menus");
    setMenuBar(main_menu_);
    if (menu::FileMenu* file = main_menu_->file_menu()) {
        connect(file, &menu::FileMenu::new_tab_requested, this, &MainWindow::new_tab);
        connect(file, &menu::FileMenu::close_tab_requested, this, &MainWindow::close_current_tab);
        connect(file, &menu::FileMenu::recent_file_clicked, this, &MainWindow::open_recent_file);
        // New, Open and Close replace the active tab's document: unsaved changes are asked about first, as
        // when the tab closes. Exit goes through the window's close, which asks for every tab.
        file->set_leave_guard([this] {
            return !unsaved_prompt_ || !tab_manager_ ||
                   unsaved_prompt_->confirm_close(tab_manager_->active_tab_id());
        });
        connect(file, &menu::FileMenu::exit_requested, this, &QWidget::close);
        file->set_interceptor([this](unsigned id) {
            if (id != cmd::DOC_PROPERTIES) return false;
            const TabState* tab = tab_manager_ ? tab_manager_->active_tab() : nullptr;
            const bool shown = tab && viewer() && viewer()->has_document();
            main_window::show_document_properties(this, shown ? tab->bridge.get() : nullptr,
                                                  shown ? tab->file_path : QString());
            return true;
        });
    }
    main_window::disable_unavailable_entries(*main_menu_);
    toolbar_manager_ = std::make_unique<toolbar::ToolbarManager>(router_, main_menu_, this);
    startup_trace::mark("window: toolbars");
    build_comment_tools();
    // The comment tools and the drawing entries no toolbar shows need a document as the buttons do.
    if (const menu::ToolsMenu* tools = main_menu_->tools_menu())
        toolbar_manager_->follow_document(
            {sticky_action_, textbox_action_, cloud_action_, tools->underline_action, tools->strikeout_action,
             tools->draw_highlighter_action, tools->square_action, tools->ellipse_action});
    build_central();
    // No tab exists yet: the controller starts on the default bridge, without a viewer.
    bookmark_manager_ = new main_window::BookmarkManager(nullptr, default_bridge_, this);
    build_dock();
    startup_trace::mark("window: docks");
    tagging_brain_ = new brain::tagging::TaggingBrain(router_, this);
    tagging_access_ = std::make_unique<brain::tagging::TaggingBrainAccess>(tagging_brain_);
    tag_docks_ = main_window::build_tag_docks(*this, tagging_access_.get(), viewer());
    tag_docks_.manager->set_window(this);
    // View › Show/Hide lists the tag docks too, made when first chosen there.
    if (menu::ViewMenu* view = main_menu_ ? main_menu_->view_menu() : nullptr) {
        const main_window::TagDocks docks = tag_docks_;
        main_window::add_dock_entry(
            view->panels_menu, tr("Tag Structure"), [docks] { return docks.sidebar(); },
            [docks] { return docks.sidebar_if_made(); });
        main_window::add_dock_entry(
            view->panels_menu, tr("Find and Replace Tags"), [docks] { return docks.find_replace_panel(); },
            [docks] { return docks.find_replace_panel_if_made(); });
    }
    // Docks left open at the last close are made now, for the saved layout to put them back.
    if (saved_state_.tag_sidebar_visible) tag_docks_.sidebar();
    if (saved_state_.tag_find_replace_visible) tag_docks_.find_replace_panel();
    startup_trace::mark("window: tag docks");
    build_statusbar();
    // Edit › Undo, Copy, ... (and the same keys and toolbar buttons) act on what the user works in.
    edit_commands_ = std::make_unique<main_window::EditCommands>([this] { return viewer(); }, status_bar_);
    if (main_menu_) {
        QList<QAction*> cut;
        for (QAction* action : main_menu_->findChildren<QAction*>())
            if (action->data().isValid() && action->data().toUInt() == cmd::EDIT_CUT) cut.append(action);
        new main_window::CutAvailability(cut, this);
        if (menu::EditMenu* edit = main_menu_->edit_menu()) {
            undo_availability_ = new main_window::UndoAvailability(
                {edit->undo_action}, {edit->redo_action}, [this] { return viewer(); }, this);
            if (tab_manager_)
                for (int id : tab_manager_->tab_ids())
                    if (const TabState* tab = tab_manager_->find_tab(id))
                        undo_availability_->watch(tab->viewer);
        }
    }
    if (base::BaseMenu* edit = main_menu_->edit_menu())
        edit->set_interceptor([this](unsigned id) { return edit_commands_->run(id); });
    comments_entries_ = std::make_unique<main_window::CommentsEntries>(
        this, router_, [this] { return viewer(); }, sidebar_ ? sidebar_->comment_panel() : nullptr, status_bar_,
        [this] {
            if (wire_manager_) wire_manager_->refill_comment_list();
        });
    if (base::BaseMenu* comments = main_menu_->comments_menu())
        comments->set_interceptor([this](unsigned id) { return run_comments_entry(id); });
    view_commands_ = std::make_unique<main_window::ViewCommands>(this, router_);
    if (base::BaseMenu* view = main_menu_->view_menu())
        view->set_interceptor([this](unsigned id) { return view_commands_->run(id); });
    startup_trace::mark("window: commands");
    build_debug_panel();
    wire_auto_detect_actions();
    wire_tagging_brain();
}

bool MainWindow::run_comments_entry(unsigned id) {
    switch (id) {
        case menu::menu_cmd::COMMENT_STICKY_NOTE:
            // As the comment toolbar's button: the next click on the page places the note.
            if (sticky_action_ && !sticky_action_->isChecked()) sticky_action_->trigger();
            return true;
        case menu::menu_cmd::COMMENT_DELETE:
            return edit_commands_->run(menu::menu_cmd::EDIT_DELETE);
        case menu::menu_cmd::COMMENT_SHOW:
            if (sidebar_) {
                sidebar_->show();
                sidebar_->show_comments();
            }
            return true;
        default:
            return comments_entries_ && comments_entries_->run(id);
    }
}

void MainWindow::wire_tagging_brain() {
    if (status_bar_) {
        auto* status = new main_window::DetectionStatus(tagging_brain_, status_bar_, this);
        if (router_) status->attach_markup(dynamic_cast<MarkupHandler*>(router_->get_handler(QStringLiteral("markup"))));
    }
    // A run reads the document as the tab shows it: unsaved page edits and a Save As target included.
    tagging_brain_->set_document_state(state_);
    // A run uses the open document's cache key, so its text read and structure are kept for the next run.
    tagging_brain_->set_cache_key_source([this](IPdfBridge* bridge) -> QByteArray {
        viewer::ViewerWidget* active = viewer();
        if (!active || active->bridge() != bridge || !active->persistent_brain()) return {};
        return active->persistent_brain()->cache_key(active->tab_id());
    });
}

void MainWindow::wire_structure_prewarm() {
    core::persistent::orchestrator::PersistentBrain* cache = document_cache_ ? document_cache_->brain() : nullptr;
    if (!cache || !tagging_brain_) return;
    // Once a document's cache is open, its text is read ahead for structure detection.
    connect(cache, &core::persistent::orchestrator::PersistentBrain::opened, this,
            [this, cache](int tab_id, const QString&) {
                if (tagging_brain_) tagging_brain_->prewarm(cache->pdf_path(tab_id), cache->cache_key(tab_id));
            });
}

void MainWindow::wire_auto_detect_actions() {
    main_window::AutoDetectTargets targets;
    targets.window = this;
    targets.tools = main_menu_ ? main_menu_->tools_menu() : nullptr;
    targets.manager = tag_docks_.manager;
    targets.sidebar = [docks = tag_docks_] { return docks.sidebar(); };
    targets.active_viewer = [this] { return viewer(); };
    targets.router = router_;
    targets.state = state_;
    (new main_window::AutoDetectActions(targets, this))->wire();
}

void MainWindow::open_recent_file(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const int tab = find_tab_with_file(absolute);
    if (tab > 0 && tab_manager_) {
        tab_manager_->set_active(tab);
        return;
    }
    if (router_)
        router_->issue_async(100, 0, QStringLiteral("RecentMenu"),
                             {{QStringLiteral("path"), absolute}, {QStringLiteral("tab_id"), 0}});
}

void MainWindow::build_comment_tools() {
    comment_toolbar_ = new QToolBar(tr("Comments"), this);
    comment_toolbar_->setObjectName(QStringLiteral("CommentToolbar"));
    comment_toolbar_->setIconSize(QSize(20, 20));
    addToolBar(Qt::TopToolBarArea, comment_toolbar_);

    QAction** targets[] = {&sticky_action_, &textbox_action_, &cloud_action_};
    for (int i = 0; i < 3; ++i) {
        const CommentTool& tool = kCommentTools[i];
        auto* action =
            new QAction(QIcon(QStringLiteral(":/icons/icon_files/%1.svg").arg(QLatin1String(tool.icon))),
                        tr(tool.text), this);
        action->setCheckable(true);
        action->setToolTip(tr(tool.tool_tip));
        comment_toolbar_->addAction(action);
        *targets[i] = action;
    }
}

void MainWindow::wire_ui_to_sources() {
    QAction* actions[] = {sticky_action_, textbox_action_, cloud_action_};
    for (int i = 0; i < 3; ++i) {
        if (!actions[i] || !comment_source_) continue;
        const CommentTool& tool = kCommentTools[i];
        connect(actions[i], &QAction::triggered, this, [this, &tool, actions, i](bool checked) {
            // A tool that makes its comment from a dragged box (Text Box, Cloud Comment) always chooses its
            // tool (its check mark may already show from the shape mode it shares); the others toggle.
            const bool box = tool.tool == viewer::ToolMode::Shape;
            if (box && !checked)
                actions[i]->setChecked(true);
            else if (!checked)
                return;
            for (int other = 0; other < 3; ++other)
                if (other != i && actions[other]) actions[other]->setChecked(false);
            viewer::ViewerWidget* active = viewer();
            if (box) {
                // The comment is made from the box the user drags next, not from the last shape chosen.
                if (!active) return;
                // After the mode: entering the shape mode picks the last shape again. Entering it also told
                // the buttons that no box tool was on yet, so the button is checked again once one is.
                active->set_tool_mode(tool.tool);
                active->tools().interaction().gestures().set_box_command(tool.command);
                actions[i]->setChecked(true);
                return;
            }
            if (comment_source_->is_enabled())
                comment_source_->trigger(tool.command,
                                         QVariantMap{{QStringLiteral("mode"), QLatin1String(tool.mode)}});
            if (active) active->set_tool_mode(tool.tool);
        });
    }
}

void MainWindow::sync_comment_tools(int mode) {
    QAction* actions[] = {sticky_action_, textbox_action_, cloud_action_};
    viewer::ViewerWidget* active = viewer();
    for (int i = 0; i < 3; ++i) {
        if (!actions[i] || !actions[i]->isChecked()) continue;
        const CommentTool& tool = kCommentTools[i];
        bool still = int(tool.tool) == mode;
        // The box tools share the shape mode: each is on while the viewer's drag makes its comments.
        if (still && tool.tool == viewer::ToolMode::Shape)
            still = active && active->tools().interaction().gestures().box_command() == tool.command;
        if (!still) actions[i]->setChecked(false);
    }
}

void MainWindow::build_central() {
    tab_widget_ = new QTabWidget(this);
    tab_widget_->setObjectName(QStringLiteral("MainTabWidget"));
    tab_widget_->setDocumentMode(true);
    tab_widget_->setElideMode(Qt::ElideMiddle);
    setCentralWidget(tab_widget_);

    tab_manager_ = new main_window::TabManager(tab_widget_, router_, state_, this);
    connect(tab_manager_, &main_window::TabManager::tab_created, this, &MainWindow::on_tab_created);
    connect(tab_manager_, &main_window::TabManager::tab_closed, this, &MainWindow::on_tab_closed);
    connect(tab_manager_, &main_window::TabManager::active_tab_changed, this,
            &MainWindow::on_active_tab_changed);
}

void MainWindow::build_dock() {
    sidebar_ = new panels::SidebarPanel(router_, default_bridge_, this);
    addDockWidget(Qt::LeftDockWidgetArea, sidebar_);
    sidebar_->hide();
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    // The bookmark dock is shown and hidden from the View menu's "Show/Hide" submenu. It is hidden at every
    // start, so it is made when that entry is first chosen; until then the entry stands in for its toggle.
    menu::ViewMenu* view = main_menu_ ? main_menu_->view_menu() : nullptr;
    if (view && view->panels_menu) {
        bookmark_entry_ = view->panels_menu->addAction(tr("Bookmarks"));
        bookmark_entry_->setCheckable(true);
        connect(bookmark_entry_, &QAction::triggered, this, [this] {
            panels::BookmarkSidebar* dock = bookmark_sidebar();
            dock->show();
            dock->raise();
        });
    }
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

void MainWindow::build_statusbar() {
    status_bar_ = new statusbar::StatusBar(this);
    setStatusBar(status_bar_);

    progress_label_ = new QLabel(this);
    progress_label_->setMinimumWidth(150);
    progress_label_->hide();
    progress_label_->setStyleSheet(kNeutralStyle);
    progress_label_style_ = kNeutralStyle;
    progress_label_wanted_ = kNeutralStyle;

    progress_bar_ = new QProgressBar(this);
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setFixedSize(200, 16);
    progress_bar_->setTextVisible(true);
    progress_bar_->hide();

    hide_timer_ = new QTimer(this);
    hide_timer_->setSingleShot(true);
    hide_timer_->setInterval(kHideDelayMs);
    connect(hide_timer_, &QTimer::timeout, this, &MainWindow::hide_progress_bar);
    open_reveal_timer_ = new QTimer(this);
    open_reveal_timer_->setSingleShot(true);
    open_reveal_timer_->setInterval(kOpenProgressDelayMs);
    connect(open_reveal_timer_, &QTimer::timeout, this, [this] {
        progress_bar_->show();
        progress_label_->show();
        restyle_progress();
    });

    status_bar_->addPermanentWidget(progress_label_);
    status_bar_->addPermanentWidget(progress_bar_);
    qCInfo(ui_log()) << "[MainWindow] statusbar built:" << (status_bar_ != nullptr)
                     << "visible=" << status_bar_->isVisible();
}

void MainWindow::build_debug_panel() {
    // A window action carrying the command's id, so its key is the registry's (the one the shortcut editor
    // lists and changes) and follows a changed binding.
    auto* toggle = new QAction(tr("Debug Panel"), this);
    toggle->setData(QVariant::fromValue(CommandId(kDebugPanelCommand)));
    toggle->setShortcutContext(Qt::ApplicationShortcut);
    if (shortcut_registry_) toggle->setShortcut(shortcut_registry_->current(kDebugPanelCommand));
    addAction(toggle);
    connect(toggle, &QAction::triggered, this, [this] { debug_panel()->toggle_visibility(); });
}

panels::BookmarkSidebar* MainWindow::bookmark_sidebar() {
    if (bookmark_sidebar_) return bookmark_sidebar_;
    bookmark_sidebar_ = new panels::BookmarkSidebar(this);
    if (!restoreDockWidget(bookmark_sidebar_)) addDockWidget(Qt::LeftDockWidgetArea, bookmark_sidebar_);
    bookmark_sidebar_->hide();
    // The tree shows what the controller reads from the active tab (already read, then at once), and a click
    // moves the active viewer.
    if (bookmark_manager_) {
        connect(bookmark_manager_, &main_window::BookmarkManager::bookmarks_loaded, bookmark_sidebar_,
                &panels::BookmarkSidebar::load_bookmarks);
        connect(bookmark_manager_, &main_window::BookmarkManager::bookmarks_cleared, bookmark_sidebar_,
                &panels::BookmarkSidebar::clear);
        connect(bookmark_sidebar_, &panels::BookmarkSidebar::bookmark_selected, bookmark_manager_,
                &main_window::BookmarkManager::on_bookmark_selected);
        if (!bookmark_manager_->bookmarks().isEmpty())
            bookmark_sidebar_->load_bookmarks(bookmark_manager_->bookmarks());
    }
    // The dock's own toggle takes the stand-in entry's place in the View menu.
    QAction* toggle = bookmark_sidebar_->toggleViewAction();
    toggle->setEnabled(true);
    menu::ViewMenu* view = main_menu_ ? main_menu_->view_menu() : nullptr;
    if (bookmark_entry_ && view && view->panels_menu) {
        view->panels_menu->insertAction(bookmark_entry_, toggle);
        // Taken out of the menu, not deleted: it may be the entry whose click is making the dock.
        view->panels_menu->removeAction(bookmark_entry_);
        bookmark_entry_ = nullptr;
    }
    return bookmark_sidebar_;
}

debug::DebugPanel* MainWindow::debug_panel() {
    if (debug_panel_) return debug_panel_;
    // It fills its table from the recorder when made, so nothing recorded before is missing.
    debug_panel_ = new debug::DebugPanel(this);
    // A layout restored before the dock existed keeps its place for it.
    if (!restoreDockWidget(debug_panel_)) addDockWidget(Qt::BottomDockWidgetArea, debug_panel_);
    debug_panel_->hide();
    return debug_panel_;
}

void MainWindow::wire_viewer_to_brain() {
    if (!router_) return;
    if (wire_manager_) {
        qCWarning(ui_log()) << "[MainWindow] wire_manager_ already exists — skip";
        return;
    }
    wire_manager_ = new UiWireManager(router_, state_, this);
    wire_manager_->wire(this);

    if (auto* documents = dynamic_cast<DocumentHandler*>(router_->get_handler(QStringLiteral("document")))) {
        connect(documents, &DocumentHandler::open_progress, this, &MainWindow::on_open_progress);
        connect(documents, &DocumentHandler::open_finished, this, &MainWindow::on_open_finished);
        connect(documents, &DocumentHandler::open_given_up, this, &MainWindow::on_open_given_up);
        qCInfo(ui_log()) << "[MainWindow] DocumentHandler progress wired";
    } else {
        qCWarning(ui_log()) << "[MainWindow] DocumentHandler NOT found!";
    }

    if (auto* ops = dynamic_cast<DocumentOpsHandler*>(router_->get_handler(QStringLiteral("document_ops")))) {
        connect(ops, &DocumentOpsHandler::operation_progress, this, &MainWindow::on_op_progress);
        connect(ops, &DocumentOpsHandler::operation_finished, this, &MainWindow::on_op_finished);
        qCInfo(ui_log()) << "[MainWindow] DocumentOpsHandler progress wired";
    } else {
        qCWarning(ui_log()) << "[MainWindow] DocumentOpsHandler NOT found!";
    }
}

void MainWindow::track_sidebar_entry() {
    menu::ViewMenu* view = main_menu_ ? main_menu_->view_menu() : nullptr;
    if (!sidebar_ || !view || !view->sidebar_action) return;
    // The View menu's entry and the toolbar button (one action) show whether the sidebar is on screen, however
    // it was shown or hidden: saved state, the entry, the dock's own close button.
    QAction* entry = view->sidebar_action;
    panels::SidebarPanel* sidebar = sidebar_;
    connect(sidebar_, &QDockWidget::visibilityChanged, entry,
            [entry, sidebar] { entry->setChecked(!sidebar->isHidden()); });
}

void MainWindow::apply_saved_state() {
    if (sidebar_) sidebar_->setVisible(saved_state_.sidebar_visible);
    if (bookmark_sidebar_) bookmark_sidebar_->hide();
    if (status_bar_) status_bar_->show();
    saved_state_.statusbar_visible = true;
    if (saved_state_.debug_visible)
        debug_panel()->show();
    else if (debug_panel_)
        debug_panel_->hide();
}

void MainWindow::capture_state() {
    core::Settings::capture_window(this, saved_state_);
    if (sidebar_) {
        saved_state_.sidebar_visible = !sidebar_->isHidden();
        saved_state_.sidebar_width = sidebar_->width();
    }
    if (viewer::ViewerWidget* active = viewer()) {
        saved_state_.zoom = active->zoom();
        saved_state_.layout = active->current_layout_mode();
        saved_state_.page = active->current_page();
    }
    // isHidden, not isVisible: what the user chose counts, also while the window itself is not shown.
    if (status_bar_) saved_state_.statusbar_visible = !status_bar_->isHidden();
    if (debug_panel_) saved_state_.debug_visible = !debug_panel_->isHidden();
    const QDockWidget* tag_sidebar = tag_docks_.sidebar_if_made();
    saved_state_.tag_sidebar_visible = tag_sidebar && !tag_sidebar->isHidden();
    const QDockWidget* find_replace = tag_docks_.find_replace_panel_if_made();
    saved_state_.tag_find_replace_visible = find_replace && !find_replace->isHidden();
}

void MainWindow::save_layout() {
    capture_state();
    const bool saved = settings_->save(saved_state_);
    if (status_bar_)
        status_bar_->show_message(saved ? tr("Layout saved") : tr("The layout could not be saved"),
                                  statusbar::StatusBar::kNoticeMs);
}

void MainWindow::load_layout() {
    settings_->load(saved_state_);
    core::Settings::apply_window(this, saved_state_);
    apply_saved_state();
}

void MainWindow::reset_layout() {
    const QStringList recent = saved_state_.recent_files;
    saved_state_ = core::AppState{};
    saved_state_.recent_files = recent;
    if (isFullScreen() || isMaximized()) showNormal();
    // The default size, fitted to the screen as at a first start.
    core::Settings::apply_window(this, saved_state_);
    place_on_screen();
    // The comment tools leave their row first, so the toolbar rows are laid out again from an empty area,
    // then join the last row again as at the first start.
    if (comment_toolbar_) removeToolBar(comment_toolbar_);
    if (toolbar_manager_) toolbar_manager_->reset_layout();
    if (comment_toolbar_) {
        addToolBar(Qt::TopToolBarArea, comment_toolbar_);
        comment_toolbar_->show();
    }
    if (sidebar_) {
        sidebar_->show();
        sidebar_->show_thumbnails();
    }
    if (status_bar_) status_bar_->show();
    if (debug_panel_) debug_panel_->hide();
    settings_->save(saved_state_);
}

void MainWindow::place_on_screen() {
    const QScreen* on = screen();
    if (!on) return;
    // Near the top left, and the whole frame (title bar and status bar included) inside the screen's free
    // area.
    const QRect room = on->availableGeometry();
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QSize outer = size().grownBy(frame);
    const int x = room.left() + qMax(0, qMin(kResetOffset, room.width() - outer.width()));
    const int y = room.top() + qMax(0, qMin(kResetOffset, room.height() - outer.height()));
    move(x, y);
}

void MainWindow::new_tab() {
    if (tab_manager_) tab_manager_->create_tab(QString());
}

void MainWindow::close_current_tab() {
    if (!tab_manager_) return;
    const int id = tab_manager_->active_tab_id();
    if (id > 0) tab_manager_->request_close_tab(id);
}

void MainWindow::next_tab() {
    if (tab_manager_) tab_manager_->next_tab();
}

void MainWindow::prev_tab() {
    if (tab_manager_) tab_manager_->prev_tab();
}

void MainWindow::close_current_document() {
    viewer::ViewerWidget* active = viewer();
    if (!active) return;
    const int id = tab_manager_->active_tab_id();
    if (active->has_document()) {
        if (!unsaved_prompt_->confirm_close(id)) return;
        tab_manager_->close_document(id);
        refresh_active_tab_ui();
    } else {
        tab_manager_->request_close_tab(id);
    }
}

void MainWindow::on_tab_created(int tab_id) {
    qCInfo(ui_log()) << "[MainWindow] tab created:" << tab_id;
    const TabState* tab = tab_manager_ ? tab_manager_->find_tab(tab_id) : nullptr;
    if (tab && tab->viewer) {
        tab->viewer->render_cache().set_byte_budget(qint64(std::max(saved_state_.render_cache_mib, 16))
                                                    << 20);
        if (document_cache_) document_cache_->on_tab_created(tab_id);
        if (wire_manager_) wire_manager_->wire_tab(tab_id, tab->viewer);
        if (toolbar_manager_) toolbar_manager_->wire_viewer(tab->viewer);
        if (undo_availability_) undo_availability_->watch(tab->viewer);
        propagate_active_tab_id(tab_id);
        apply_shortcuts_to(tab->viewer);
        connect(tab->viewer, &viewer::ViewerWidget::document_state_changed, this,
                &MainWindow::on_document_state_changed, Qt::UniqueConnection);
        connect(tab->viewer, &viewer::ViewerWidget::tool_mode_changed, this,
                [this, changed = tab->viewer](int mode) {
                    if (changed == viewer()) sync_comment_tools(mode);
                });
        connect(tab->viewer, &viewer::ViewerWidget::page_shown_first, this, &MainWindow::finish_start_up,
                Qt::UniqueConnection);
        // The page of a document just opened takes the keyboard, so PgDn and the arrows work at once. Not at
        // the end of its load: a field the user went to meanwhile (Find) keeps the keys.
        connect(tab->viewer, &viewer::ViewerWidget::document_replaced, this,
                [this, opened_in = tab->viewer](bool opened) {
                    if (opened && opened_in == viewer()) focus_active_viewer();
                });
    }
}

void MainWindow::on_tab_closed(int tab_id) {
    qCInfo(ui_log()) << "[MainWindow] tab closed:" << tab_id;
    if (document_cache_) document_cache_->on_tab_closed(tab_id);
    if (wire_manager_) wire_manager_->unwire_tab(tab_id);
    // The tags, and a detection still running, belong to the tab that was active.
    if (tagging_brain_ && tab_id == last_tab_id_) tagging_brain_->reset_for_document_change();
    hand_bridge_to_sidebar();
    if (tab_manager_ && tab_manager_->tab_count() > 0) return;
    qCInfo(ui_log()) << "[MainWindow] last tab closed — closing window";
    if (!closing_) close();
}

void MainWindow::on_active_tab_changed(int tab_id) {
    qCInfo(ui_log()) << "[MainWindow] active tab:" << tab_id;
    hand_bridge_to_sidebar();
    if (!viewer()) return;
    if (tab_id != last_tab_id_) {
        if (state_) state_->set_active_tab(tab_id);
        if (toolbar_manager_) toolbar_manager_->wire_viewer(viewer());
        if (document_cache_) document_cache_->on_active_tab_changed();
        propagate_active_tab_id(tab_id);
        apply_shortcuts_to(viewer());
        if (tag_docks_.manager) tag_docks_.manager->set_viewer(viewer());
        if (tagging_brain_) tagging_brain_->reset_for_document_change();
        last_tab_id_ = tab_id;
        point_bookmarks_at_active_tab();
        focus_active_viewer();
    }
    refresh_active_tab_ui();
    if (undo_availability_) undo_availability_->update();
    update_window_title();
}

void MainWindow::update_window_title() {
    const viewer::ViewerWidget* active = viewer();
    const TabState* tab = tab_manager_ ? tab_manager_->active_tab() : nullptr;
    // The file the tab stands for: the one opened, or the one Save As wrote last.
    const QString path = active && active->has_document() && tab && tab->bridge
                             ? (tab->file_path.isEmpty() ? tab->bridge->current_path() : tab->file_path)
                             : QString();
    // Without a document the publisher is named, the organisation the program registers itself under; with
    // one, its name and a mark while it has unsaved changes.
    if (path.isEmpty())
        setWindowTitle(tr("Pelmar PDF Editor") + QStringLiteral(" — ") +
                       QCoreApplication::organizationName());
    else
        setWindowTitle(QFileInfo(path).fileName() + QStringLiteral("[*] — ") + tr("Pelmar PDF Editor"));
    setWindowModified(!path.isEmpty() && state_ && state_->state().modified);
}

void MainWindow::focus_active_viewer() {
    // Only while the window is in use: a window being built or closed hands out no focus.
    if (viewer::ViewerWidget* active = viewer(); active && isVisible() && !closing_)
        active->setFocus(Qt::OtherFocusReason);
}

void MainWindow::on_document_state_changed(bool) {
    update_window_title();
    point_bookmarks_at_active_tab();
    // Detected tags belong to the document they were found in; a run on the old document stops.
    if (tagging_brain_) tagging_brain_->reset_for_document_change();
}

void MainWindow::point_bookmarks_at_active_tab() {
    viewer::ViewerWidget* active = viewer();
    if (!bookmark_manager_ || !active) return;
    const TabState* tab = tab_manager_->active_tab();
    bookmark_manager_->set_target(active, tab && tab->bridge ? tab->bridge.get() : nullptr);
    disconnect(bookmarks_after_paint_);
    if (!active->has_document()) {
        bookmark_manager_->clear();
        return;
    }
    if (active->page_shown()) {
        bookmark_manager_->load_from_bridge();
        return;
    }
    // A long outline takes longer to read than the first page to draw: it is read once that page is seen.
    bookmark_manager_->clear();
    bookmarks_after_paint_ = connect(active, &viewer::ViewerWidget::page_shown_first, this,
                                     &MainWindow::point_bookmarks_at_active_tab, Qt::SingleShotConnection);
}

void MainWindow::hand_bridge_to_sidebar() {
    if (!sidebar_) return;
    const TabState* tab = tab_manager_ ? tab_manager_->active_tab() : nullptr;
    sidebar_->thumbnail_panel()->set_bridge(tab ? tab->bridge.get() : nullptr, tab ? tab->tab_id : 0);
    // A page the active viewer holds an image of gives its thumbnail without a render of its own.
    sidebar_->thumbnail_panel()->set_held_images(
        [view = QPointer<viewer::ViewerWidget>(viewer())](const IPdfBridge* bridge, int page) {
            panels::ThumbnailPanel::HeldImage held;
            if (!view || !bridge || view->bridge() != bridge) return held;
            held.pixmap = view->render_cache().nearest(page, panels::ThumbnailLoader::kScale, &held.revision);
            return held;
        });
}

void MainWindow::propagate_active_tab_id(int tab_id) {
    setProperty("active_tab_id", tab_id);
    if (main_menu_) main_menu_->set_active_tab(tab_id);
}

void MainWindow::refresh_active_tab_ui() {
    viewer::ViewerWidget* active = viewer();
    if (!active || !status_bar_) return;
    if (active->has_document()) {
        const TabState* tab = tab_manager_->active_tab();
        const QString path = tab && tab->bridge ? tab->bridge->current_path() : QString();
        status_bar_->set_file_name(path.isEmpty() ? QString() : QFileInfo(path).fileName());
        status_bar_->set_page_info(active->current_page(), active->page_count());
        status_bar_->set_zoom_label(zoom_text(active->zoom()));
    } else {
        status_bar_->set_file_name(QString());
        status_bar_->set_page_info(0, 0);
        status_bar_->set_zoom_label(QStringLiteral("100%"));
    }
}

void MainWindow::set_progress_label(const QString& text, const QString& style, bool show) {
    progress_label_->setText(text);
    progress_label_wanted_ = style;
    if (show) progress_label_->show();
    restyle_progress();
}

void MainWindow::set_progress_value(int percent, const QString& colour) {
    // QProgressBar repaints at once on a new value, and a repaint inside a command paints the whole window
    // (the viewer included) before the command returns; with updates off for the change, the bar is redrawn
    // with the next ordinary paint instead.
    progress_bar_->setUpdatesEnabled(false);
    progress_bar_->setValue(percent);
    progress_bar_->setUpdatesEnabled(true);
    progress_colour_wanted_ = colour;
    restyle_progress();
}

void MainWindow::restyle_progress() {
    if (!progress_label_->isHidden() && progress_label_wanted_ != progress_label_style_) {
        progress_label_->setStyleSheet(progress_label_wanted_);
        progress_label_style_ = progress_label_wanted_;
    }
    if (!progress_bar_->isHidden() && progress_colour_wanted_ != progress_colour_) {
        progress_bar_->setStyleSheet(base::ProgressBarHelper::style_for(progress_colour_wanted_));
        progress_colour_ = progress_colour_wanted_;
    }
}

void MainWindow::on_open_progress(const QString& message, int percent) {
    if (!progress_bar_ || !progress_label_) return;
    hide_timer_->stop();
    progress_bar_->setRange(0, 100);
    set_progress_value(percent, base::ProgressBarHelper::chunk_color(percent));
    const bool shown = !progress_bar_->isHidden();
    set_progress_label(message, kNeutralStyle, shown);
    if (!shown && !open_reveal_timer_->isActive()) open_reveal_timer_->start(kOpenProgressDelayMs);
}

void MainWindow::on_open_in_background() {
    if (!progress_bar_ || !progress_bar_->isHidden()) return;
    open_reveal_timer_->start(kBackgroundProgressDelayMs);
}

void MainWindow::on_open_finished(bool success) {
    if (!progress_bar_ || !progress_label_) return;
    const bool was_shown = !progress_bar_->isHidden();
    open_reveal_timer_->stop();
    if (success && !was_shown) {
        // Done before its progress was due: nothing to show or take away.
        set_progress_value(100, kDoneColor);
        set_progress_label(tr("Ready"), kSuccessStyle, false);
        return;
    }
    progress_bar_->show();
    set_progress_value(100, kDoneColor);
    set_progress_label(success ? tr("Ready") : tr("Failed"), success ? kSuccessStyle : kFailureStyle);
    hide_timer_->start();
}

void MainWindow::on_open_given_up() {
    if (!progress_bar_ || !progress_label_) return;
    open_reveal_timer_->stop();
    if (progress_bar_->isHidden()) return;
    set_progress_label(tr("Cancelled"), kNeutralStyle);
    hide_timer_->start();
}

void MainWindow::on_op_progress(const QString& op, const QString& message, int done, int total) {
    if (!progress_bar_ || !progress_label_) return;
    hide_timer_->stop();
    if (total <= 0) return;
    progress_bar_->show();
    progress_bar_->setRange(0, 100);
    const int percent = static_cast<int>(static_cast<double>(done) / total * 100.0);
    set_progress_value(percent, base::ProgressBarHelper::chunk_color(percent));
    set_progress_label(QStringLiteral("[%1] %2").arg(op, message), kNeutralStyle);
}

void MainWindow::on_op_finished(const QString& op, bool success) {
    if (!progress_bar_ || !progress_label_) return;
    set_progress_value(100, kDoneColor);
    set_progress_label(QStringLiteral("[%1] %2").arg(op, success ? tr("Done") : tr("Failed")),
                       success ? kSuccessStyle : kFailureStyle);
    hide_timer_->start();
}

void MainWindow::hide_progress_bar() {
    if (progress_bar_) progress_bar_->hide();
    if (progress_label_) progress_label_->hide();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        // Esc leaves full screen from wherever the keyboard is.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && isFullScreen() && widget &&
            widget->window() == this && view_commands_) {
            view_commands_->leave_full_screen();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::confirm_close_all() const {
    if (!tab_manager_ || !unsaved_prompt_) return true;
    for (int id : tab_manager_->tab_ids())
        if (!unsaved_prompt_->confirm_close(id)) return false;
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        QMainWindow::closeEvent(event);
        return;
    }
    if (!confirm_close_all()) {
        event->ignore();
        return;
    }
    closing_ = true;
    save_shortcut_overrides("[MainWindow] saved user shortcuts");
    if (tab_manager_) tab_manager_->close_all();
    if (document_cache_) document_cache_->close_all();
    capture_state();
    settings_->save(saved_state_);
    closing_ = false;
    QMainWindow::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (first_show_done_) return;
    first_show_done_ = true;
    QTimer::singleShot(0, this, &MainWindow::after_first_show);
}

QMenu* MainWindow::createPopupMenu() {
    tag_docks_.sidebar();
    bookmark_sidebar();
    return QMainWindow::createPopupMenu();
}

void MainWindow::after_first_show() {
    if (toolbar::SearchToolbar* find_bar = search_toolbar()) find_bar->hide();
    if (bookmark_sidebar_) bookmark_sidebar_->hide();
    const QList<QWidget*> descendants = findChildren<QWidget*>();
    for (QWidget* widget : descendants)
        if (widget->objectName().contains(QStringLiteral("dockwidget_separator"))) widget->hide();
    // The active viewer's own state, not a blanket "no document": a file opened before the window was first
    // shown keeps its buttons.
    if (toolbar_manager_) toolbar_manager_->set_document_loaded(viewer() && viewer()->has_document());
    // The page takes the keyboard from the start, not the first focusable dock or toolbar field.
    focus_active_viewer();
    // Without a document to wait for, the empty window is the first view.
    if (!document_expected_) QTimer::singleShot(0, this, &MainWindow::finish_start_up);
    // A first page that never shows (the window hidden again, a load that stalls) holds nothing up for long.
    QTimer::singleShot(kStartUpFallbackMs, this, &MainWindow::finish_start_up);
    // Settings or shortcuts that could not be used are said once, over the window the user now sees.
    dialogs::show_settings_notice(
        this, settings_ ? settings_->problems() : QStringList(), shortcuts_path(),
        shortcut_registry_ ? shortcut_registry_->override_problems() : QStringList());
}

void MainWindow::finish_start_up() {
    if (start_up_finished_ || closing_) return;
    start_up_finished_ = true;
    set_up_document_cache();
    startup_trace::mark("start-up after the first view");
    emit first_view_shown();
}

main_window::DocumentCacheHookup* MainWindow::document_cache() {
    set_up_document_cache();
    return document_cache_.get();
}

void MainWindow::set_up_document_cache() {
    if (document_cache_ || !tab_manager_) return;
    document_cache_ = std::make_unique<main_window::DocumentCacheHookup>(router_, tab_manager_, status_bar_);
    wire_structure_prewarm();
    // Tabs made and documents opened before: each viewer gets the cache, and each open document its store.
    document_cache_->adopt_open_tabs();
    startup_trace::mark("document cache set up");
}

}  // namespace pelmar::ui
