#include "app/entry.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "account/cloud_handler.h"
#include "account/session_manager.h"
#include "app/app_instance.h"
#include "app/cli_dispatch.h"
#include "app/cli_paths.h"
#include "app/debug/debug_recorder.h"
#include "app/embedded_python.h"
#include "app/logging/log_categories.h"
#include "app/logging/message_handler.h"
#include "app/termination.h"
#include "app/ui_state/state_manager.h"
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
#include "ui/menu/main_menu.h"
#include "ui/theme/theme.h"

namespace pelmar {
namespace {

// The application icon: the scalable image for every size, then the bitmaps at their own sizes.
QIcon build_app_icon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/pelmar.svg"), QSize(), QIcon::Normal, QIcon::Off);
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512, 1024})
        icon.addFile(QStringLiteral(":/icons/pelmar_%1.png").arg(size), QSize(size, size), QIcon::Normal,
                     QIcon::Off);
    return icon;
}

// The eight input sources, constructed and registered in their fixed order, then connected to the router.
// The entry keeps them (the registry only points at them) until after the registry is gone.
std::vector<std::unique_ptr<sources::SourceBase>> make_sources(sources::SourceRegistry& registry,
                                                               CommandRouter& router) {
    std::vector<std::unique_ptr<sources::SourceBase>> all;
    auto add = [&](std::unique_ptr<sources::SourceBase> source) {
        registry.register_source(source.get());
        all.push_back(std::move(source));
    };
    add(std::make_unique<sources::MenuSource>());
    add(std::make_unique<sources::ToolbarSource>());
    add(std::make_unique<sources::KeyboardSource>());
    add(std::make_unique<sources::MouseSource>());
    add(std::make_unique<sources::WheelSource>());
    add(std::make_unique<sources::CommentSource>());
    add(std::make_unique<sources::TouchSource>());
    add(std::make_unique<sources::CliSource>());
    registry.wire_to_router(&router);
    return all;
}

// Start-up from the application object on, the event loop and the matching shut-down, in their fixed order;
// runs only in the instance that holds the guard.
int run_application(int& argc, char** argv, app::AppInstance& instance, app::EmbeddedPython& python) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelmar"));
    QApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QApplication::setApplicationVersion(QStringLiteral("0.8.1"));
    QApplication::setWindowIcon(build_app_icon());
    ui::theme::apply(&application);
    // A stored account session is confirmed with the service (or removed) once per run, shortly after start.
    QTimer::singleShot(500, &application, [] { SessionManager::instance()->refresh_async(); });
    new app::TerminationWatcher(&application);

    auto router = std::make_unique<CommandRouter>();
    auto state = std::make_unique<ui_state::UIStateManager>();
    auto bridge = std::make_unique<PdfiumBridge>();
    BridgeManager::instance().register_bridge(bridge.get());
    debug::DebugManager::instance()->attach(router.get());

    // The command handlers, each constructed and registered with the router in the fixed order ("document",
    // "viewer", ..., "location_brain"); the handlers of later subsystems join in their places. They outlive
    // the router, which only points at them.
    auto document_handler = std::make_unique<DocumentHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("document"), document_handler.get());
    auto viewer_handler = std::make_unique<ViewerHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("viewer"), viewer_handler.get());
    auto zoom_handler = std::make_unique<ZoomHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("zoom"), zoom_handler.get());
    auto navigation_handler = std::make_unique<NavigationHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("navigation"), navigation_handler.get());
    auto edit_handler = std::make_unique<EditHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("edit"), edit_handler.get());
    auto page_handler = std::make_unique<PageHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("page"), page_handler.get());
    auto layout_handler = std::make_unique<LayoutHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("layout"), layout_handler.get());
    auto statusbar_handler = std::make_unique<StatusBarHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("statusbar"), statusbar_handler.get());
    auto settings_handler = std::make_unique<SettingsHandler>();
    router->register_handler(QStringLiteral("settings"), settings_handler.get());
    auto text_handler = std::make_unique<TextHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("text"), text_handler.get());
    auto text_edit_handler = std::make_unique<TextEditHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("text_edit"), text_edit_handler.get());
    auto search_handler = std::make_unique<SearchHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("search"), search_handler.get());
    auto markup_handler = std::make_unique<MarkupHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("markup"), markup_handler.get());
    auto draw_handler = std::make_unique<DrawHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("draw"), draw_handler.get());
    auto comment_handler = std::make_unique<CommentHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("comment"), comment_handler.get());
    auto document_ops_handler = std::make_unique<DocumentOpsHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("document_ops"), document_ops_handler.get());
    auto compare_handler = std::make_unique<CompareHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("compare"), compare_handler.get());
    auto image_handler = std::make_unique<ImageHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("image"), image_handler.get());
    auto ocr_handler = std::make_unique<OcrHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("ocr"), ocr_handler.get());
    auto sign_handler = std::make_unique<SignHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("sign"), sign_handler.get());
    auto cloud_handler = std::make_unique<CloudHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("cloud"), cloud_handler.get());
    auto form_handler = std::make_unique<FormHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("form"), form_handler.get());
    auto print_handler = std::make_unique<PrintHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("print"), print_handler.get());
    auto window_handler = std::make_unique<WindowHandler>(bridge.get(), state.get());
    router->register_handler(QStringLiteral("window"), window_handler.get());
    auto location_handler = std::make_unique<LocationBrainHandler>();
    router->register_handler(QStringLiteral("location_brain"), location_handler.get());

    QList<SignalContract> contracts = all_contracts();
    router->load_contracts(contracts);

    auto registry = std::make_unique<sources::SourceRegistry>();
    auto input_sources = make_sources(*registry, *router);

    int exit_code = 0;
    {
        // The window's tab manager answers the document handler from here on (one empty tab now, a new tab
        // for each document opened without one).
        ui::MainWindow window(router.get(), bridge.get(), state.get());
        // The Help menu's sign-in and sign-out reach the account, and the menu follows the session.
        if (ui::menu::MainMenu* menus = window.main_menu())
            new ui::main_window::AccountHooks(menus->help_menu(), SessionManager::instance(), &window,
                                              &window);

        instance.wire_ipc(*router);
        instance.set_window(&window);

        QStringList paths = app::collect_cli_pdfs(app::file_system_arguments(argc, argv));
        if (paths.isEmpty())
            qCInfo(brain_log()) << "[main] no CLI PDFs";
        else
            qCInfo(brain_log()) << "[main] CLI PDFs:" << paths;

        window.show();
        if (!paths.isEmpty())
            app::schedule_cli_dispatch(&application, *router, paths,
                                       [&window] { return window.tab_manager() != nullptr; });

        python.release_lock();
        exit_code = QApplication::exec();
        paths.clear();
    }
    registry.reset();
    input_sources.clear();
    contracts.clear();
    bridge.reset();
    state.reset();
    router.reset();
    return exit_code;
}

}  // namespace

// Exit code when the embedded interpreter cannot start.
constexpr int kPythonStartFailed = 2;

int qMain(int argc, char** argv) {
    app::catch_termination();
    // The interpreter starts before anything else; when it cannot, say so and end rather than abort.
    std::unique_ptr<app::EmbeddedPython> python;
    try {
        python = std::make_unique<app::EmbeddedPython>(app::EmbeddedPython::shipped_module_dir());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Pelmar cannot start: the embedded Python interpreter failed to start (%s).\n",
                     e.what());
        return kPythonStartFailed;
    }
    install_logging();

    auto instance = std::make_unique<app::AppInstance>();
    switch (instance->acquire(argc, argv)) {
        case app::AppInstance::Acquire::Forwarded:
            return 0;
        case app::AppInstance::Acquire::HandOffFailed:
            return 1;
        case app::AppInstance::Acquire::Run:
            break;
    }
    const int exit_code = run_application(argc, argv, *instance, *python);
    instance.reset();
    return exit_code;  // the interpreter is finalised as `python` goes
}

}  // namespace pelmar
