#include "app/entry.h"

#include <QApplication>
#include <QDebug>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/app_instance.h"
#include "app/cli_dispatch.h"
#include "app/cli_paths.h"
#include "app/composition.h"
#include "app/start_up_warm_up.h"
#include "bridge/pdfium/image_heap.h"
#include "support/python/python_runtime.h"
#include "support/logging/log_categories.h"
#include "support/logging/message_handler.h"
#include "support/logging/stall_trace.h"
#include "support/logging/startup_trace.h"
#include "app/termination.h"
#include "ui/main_window/main_window.h"

namespace pelmar {
namespace {

// Start-up from the application object on, the event loop and the matching shut-down, in their fixed order;
// runs only in the instance that holds the guard.
int run_application(int& argc, char** argv, app::AppInstance& instance) {
    app::StartUpWarmUp warm_up;
    QApplication application(argc, argv);
    startup_trace::mark("application object made");
    stall_trace::start_if_asked(&application);
    warm_up.read_image_formats();
    app::configure_application(application);
    new app::TerminationWatcher(&application);

    int exit_code = 0;
    {
        warm_up.wait_for_fonts();
        app::ProgramComposition program;
        startup_trace::mark("composition built");
        warm_up.wait();
        ui::MainWindow& window = program.window();
        instance.wire_ipc(program.router());
        instance.set_window(&window);

        QStringList paths = app::collect_cli_pdfs(app::file_system_arguments(argc, argv));
        if (paths.isEmpty())
            qCInfo(brain_log()) << "[main] no CLI PDFs";
        else
            qCInfo(brain_log()) << "[main] CLI PDFs:" << paths;

        if (!paths.isEmpty()) window.expect_document_at_start();
        window.show();
        startup_trace::mark("window shown");
        if (!paths.isEmpty())
            app::schedule_cli_dispatch(&application, program.router(), paths,
                                       [&window] { return window.tab_manager() != nullptr; });

        exit_code = QApplication::exec();
        paths.clear();
        // The window's object goes before the program's other objects; the single-instance channel keeps a
        // pointer to it.
        instance.set_window(nullptr);
    }
    return exit_code;
}

}  // namespace

int qMain(int argc, char** argv) {
    // Before any thread exists: every thread is to share the one heap the page renders reuse.
    engine::prepare_heap_for_page_images();
    startup_trace::mark("main");
    app::catch_termination();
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
    startup_trace::mark("single instance held");
    const int exit_code = run_application(argc, argv, *instance);
    instance.reset();
    // The embedded interpreter, if a feature started it, is finalised after everything else.
    app::PythonRuntime::instance().stop();
    return exit_code;
}

}  // namespace pelmar
