// The wiring of the tool commands' dialogs: each flow completes a bare menu command, then shows the work's
// progress and outcome in the status bar, dialogs and the active viewer.
#include "support/ui_state/state_manager.h"
#include "handlers/compare_handler.h"
#include "handlers/ocr_handler.h"
#include "handlers/print_handler.h"
#include "handlers/sign_handler.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/tab_manager.h"
#include "ui/main_window/wire_manager.h"
#include "ui/main_window/wire_support.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/statusbar/status_bar.h"
#include "ui/tool_flows/compare_flow.h"
#include "ui/tool_flows/ocr_flow.h"
#include "ui/tool_flows/print_flow.h"
#include "ui/tool_flows/sign_flow.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui {

void UiWireManager::wire_tool_flows(MainWindow* window) {
    tool_flows::FlowContext context;
    context.router = router_;
    context.window = window;
    statusbar::StatusBar* bar = window->status_bar();
    context.status = [bar](const QString& text, int timeout_ms) {
        if (bar) bar->show_message(text, timeout_ms);
    };
    // Pages that changed underneath the viewer (a recognised text layer) are drawn and read again.
    context.refresh_pages = [this] {
        viewer::ViewerWidget* v = active_viewer();
        if (!v) return;
        v->render_cache().clear();
        v->invalidate_all_layers();
        v->viewport()->update();
    };
    context.active_tab = [window] { return window->tab_manager() ? window->tab_manager()->active_tab_id() : 0; };
    ui_state::UIStateManager* state = state_;
    context.current_page = [state](int tab) { return state ? state->state_for_tab(tab).current_page : 0; };

    menu::FileMenu* file = window->main_menu() ? window->main_menu()->file_menu() : nullptr;
    if (auto* print = wiring::find_handler<PrintHandler>(router_, "print"))
        new tool_flows::PrintFlow(print, context, file ? file->export_menu : nullptr, this);
    if (auto* compare = wiring::find_handler<CompareHandler>(router_, "compare"))
        new tool_flows::CompareFlow(compare, context, this);
    if (auto* ocr = wiring::find_handler<OcrHandler>(router_, "ocr")) new tool_flows::OcrFlow(ocr, context, this);
    if (auto* sign = wiring::find_handler<SignHandler>(router_, "sign")) new tool_flows::SignFlow(sign, context, this);
}

}  // namespace pelmar::ui
