#include "app/composition.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>

#include "account/cloud_handler.h"
#include "account/session_manager.h"
#include "app/debug/debug_recorder.h"
#include "app/termination.h"
#include "support/logging/startup_trace.h"
#include "support/ui_state/state_manager.h"
#include "support/work_pools/work_pools.h"
#include "bridge/atomic_file.h"
#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/source_registry.h"
#include "bus/sources.h"
#include "handlers/comment_handler.h"
#include "handlers/compare_handler.h"
#include "handlers/document_handler.h"
#include "handlers/document_ops_handler.h"
#include "handlers/draw_handler.h"
#include "handlers/edit_handler.h"
#include "handlers/form_handler.h"
#include "handlers/image_handler.h"
#include "handlers/layout_handler.h"
#include "handlers/location_brain_handler.h"
#include "handlers/markup_handler.h"
#include "handlers/navigation_handler.h"
#include "handlers/ocr_handler.h"
#include "handlers/page_handler.h"
#include "handlers/print_handler.h"
#include "handlers/search_handler.h"
#include "handlers/settings_handler.h"
#include "handlers/sign_handler.h"
#include "handlers/status_bar_handler.h"
#include "handlers/text_edit_handler.h"
#include "handlers/text_handler.h"
#include "handlers/viewer_handler.h"
#include "handlers/window_handler.h"
#include "handlers/zoom_handler.h"
#include "ui/main_window/account_hooks.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/theme/theme.h"

namespace pelmar::app {
namespace {

// A stored account session is confirmed with the service (or removed) once per run, this long after the first
// view showed.
constexpr int kSessionCheckDelayMs = 500;

// The application icon: the scalable image for every size, then the bitmaps at their own sizes up to 256. Every
// bitmap the icon holds is decoded when it is built and sent to the X server with each window that has no
// icon of its own (twenty times the pixels of the rest for the 512 and 1024 ones, which no window manager
// shows); above 256 the scalable image draws it.
QIcon build_app_icon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/pelmar.svg"), QSize(), QIcon::Normal, QIcon::Off);
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/pelmar_%1.png").arg(size), QSize(size, size), QIcon::Normal,
                     QIcon::Off);
    return icon;
}

using HandlerMaker = std::unique_ptr<IHandler> (*)(PdfiumBridge*, ui_state::UIStateManager*);

// A handler that works on the default bridge and the UI state store.
template <class Handler>
std::unique_ptr<IHandler> on_bridge(PdfiumBridge* bridge, ui_state::UIStateManager* state) {
    return std::make_unique<Handler>(bridge, state);
}

// A handler that needs neither.
template <class Handler>
std::unique_ptr<IHandler> standalone(PdfiumBridge*, ui_state::UIStateManager*) {
    return std::make_unique<Handler>();
}

struct HandlerRow {
    const char* key;
    HandlerMaker make;
};

// The command handlers in their fixed registration order; the handlers of later subsystems join in their
// places.
constexpr HandlerRow kHandlers[] = {
    {"document", &on_bridge<DocumentHandler>},
    {"viewer", &on_bridge<ViewerHandler>},
    {"zoom", &on_bridge<ZoomHandler>},
    {"navigation", &on_bridge<NavigationHandler>},
    {"edit", &on_bridge<EditHandler>},
    {"page", &on_bridge<PageHandler>},
    {"layout", &on_bridge<LayoutHandler>},
    {"statusbar", &on_bridge<StatusBarHandler>},
    {"settings", &standalone<SettingsHandler>},
    {"text", &on_bridge<TextHandler>},
    {"text_edit", &on_bridge<TextEditHandler>},
    {"search", &on_bridge<SearchHandler>},
    {"markup", &on_bridge<MarkupHandler>},
    {"draw", &on_bridge<DrawHandler>},
    {"comment", &on_bridge<CommentHandler>},
    {"document_ops", &on_bridge<DocumentOpsHandler>},
    {"compare", &on_bridge<CompareHandler>},
    {"image", &on_bridge<ImageHandler>},
    {"ocr", &on_bridge<OcrHandler>},
    {"sign", &on_bridge<SignHandler>},
    {"cloud", &on_bridge<CloudHandler>},
    {"form", &on_bridge<FormHandler>},
    {"print", &on_bridge<PrintHandler>},
    {"window", &on_bridge<WindowHandler>},
    {"location_brain", &standalone<LocationBrainHandler>},
};

}  // namespace

void configure_application(QApplication& application) {
    QApplication::setApplicationName(QStringLiteral("Pelmar"));
    QApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QApplication::setApplicationVersion(QStringLiteral("0.8.1"));
    // The program's icon is set once the first view is on screen (ProgramComposition): the main window has its
    // own, but X takes the program's icon for a window made before the window's own reaches it, which would
    // decode every bitmap before the first paint only to be replaced.
    ui::theme::apply(&application);
}

ProgramComposition::ProgramComposition()
    : router_(std::make_unique<CommandRouter>()),
      state_(std::make_unique<ui_state::UIStateManager>()),
      bridge_(std::make_unique<PdfiumBridge>()) {
    survive_oversized_writes();
    BridgeManager::instance().register_bridge(bridge_.get());
    debug::DebugManager::instance()->attach(router_.get());
    build_handlers();
    router_->load_contracts(all_contracts());
    build_sources();
    build_window();
}

ProgramComposition::~ProgramComposition() {
    window_.reset();
    registry_.reset();
    sources_.clear();
    BridgeManager::instance().withdraw_bridge(bridge_.get());
    bridge_.reset();
    state_.reset();
    router_.reset();
    handlers_.clear();
}

IHandler* ProgramComposition::handler(const QString& key) const {
    return router_->get_handler(key);
}

void ProgramComposition::build_handlers() {
    for (const HandlerRow& row : kHandlers) {
        handlers_.push_back(row.make(bridge_.get(), state_.get()));
        router_->register_handler(QLatin1String(row.key), handlers_.back().get());
    }
}

// The eight input sources, constructed and registered in their fixed order, then connected to the router.
void ProgramComposition::build_sources() {
    registry_ = std::make_unique<sources::SourceRegistry>();
    auto add = [this](std::unique_ptr<sources::SourceBase> source) {
        registry_->register_source(source.get());
        sources_.push_back(std::move(source));
    };
    add(std::make_unique<sources::MenuSource>());
    add(std::make_unique<sources::ToolbarSource>());
    add(std::make_unique<sources::KeyboardSource>());
    add(std::make_unique<sources::MouseSource>());
    add(std::make_unique<sources::WheelSource>());
    add(std::make_unique<sources::CommentSource>());
    add(std::make_unique<sources::TouchSource>());
    add(std::make_unique<sources::CliSource>());
    registry_->wire_to_router(router_.get());
}

// The window's tab manager answers the document handler from here on (one empty tab now, a new tab for each
// document opened without one). The window reads its saved settings while it is built.
void ProgramComposition::build_window() {
    window_ = std::make_unique<ui::MainWindow>(router_.get(), bridge_.get(), state_.get());
    // The Help menu's sign-in and sign-out reach the account, and the menu follows the session. The session
    // is read from the key store once the first view is on screen (on every start of the window, so a new
    // window shows what is stored now), then confirmed with the service.
    ui::MainWindow* window = window_.get();
    ui::menu::HelpMenu* help = window->main_menu() ? window->main_menu()->help_menu() : nullptr;
    QObject::connect(
        window, &ui::MainWindow::first_view_shown, window,
        [window, help] {
            // For windows without an icon of their own (a dialog with no parent); decoded when one first shows.
            QApplication::setWindowIcon(ui::theme::lazy_icon(build_app_icon));
            // The saved session is read on a worker (the key store's answer takes a D-Bus round trip); the
            // menu says it is being read until then, and the service check waits for it.
            SessionManager* session = SessionManager::instance();
            QObject::connect(
                session, &SessionManager::session_known, window,
                [] { startup_trace::mark("account session read"); }, Qt::SingleShotConnection);
            session->read_in_background();
            new ui::main_window::AccountHooks(help, session, window, window);
            QTimer::singleShot(kSessionCheckDelayMs, session, [session] { session->refresh_async(); });
        },
        Qt::SingleShotConnection);
    // A save killed partway (the program or the machine went down) left a hidden copy beside its file; the
    // next open of that file removes it, and so does the next start for the files the user works on (the
    // recent list), on a worker, as a folder may be slow to list.
    if (ui::menu::FileMenu* file = window->main_menu() ? window->main_menu()->file_menu() : nullptr)
        QObject::connect(
            window, &ui::MainWindow::first_view_shown, window,
            [recent = file->recent_files()] {
                work_pool(WorkPool::LongTasks)->start([recent] {
                    for (const QString& path : recent) remove_abandoned_temporaries(path);
                });
            },
            Qt::SingleShotConnection);
    // Sign In chosen before the first view showed: the account is joined now and the choice passed on to it.
    if (help)
        QObject::connect(help, &ui::menu::HelpMenu::sign_in_requested, window, [window, help] {
            if (window->start_up_finished()) return;
            window->finish_start_up();
            emit help->sign_in_requested();
        });
}

}  // namespace pelmar::app
