/*
 * Supplies the concrete panel and dialogs behind process-wide factories and hooks. The two page
 * dialogs follow one pattern: build the dialog on the stack, let its request signal fill an
 * optional, run it through the prompts seam and return the optional. The installed functions
 * capture nothing, so they hold no pointer to a window that may be gone when they are called.
 */
#include "ui/main_window/window_factories.h"

#include <optional>

#include "ui/base/prompts.h"
#include "ui/dialogs/crop_dialog.h"
#include "ui/dialogs/extract_dialog.h"
#include "ui/dialogs/shortcut_editor_dialog.h"
#include "ui/panels/search_panel.h"
#include "ui/toolbar/search_toolbar.h"

namespace pelmar::ui::main_window {
namespace {

std::optional<base::ExtractChoice> run_extract_dialog(QWidget* parent, const base::ExtractRequest& request) {
    dialogs::ExtractDialog dialog(request.source_path, request.page_count, request.current_page,
                                  request.page_size, parent);
    // "Open folder after extract" goes through the same desktop opener as every other link the program opens.
    dialog.set_folder_opener([](const QUrl& folder) {
        base::prompts().open_url(folder);
        return true;
    });
    std::optional<base::ExtractChoice> choice;
    // The slot writes to a local by reference, during the exec() call below. The optional stays
    // empty if the signal never fires, and the last request wins if it fires more than once.
    QObject::connect(&dialog, &dialogs::ExtractDialog::extract_requested, &dialog,
                     [&choice](const QList<int>& pages, dialogs::ExtractFormat format, int mode,
                               int content_mode, dialogs::NamingMode naming, const QString& output_folder,
                               const QString& base_name, int dpi, int quality) {
                         // The values are filled in by position, so their order must match
                         // ExtractChoice. Format and naming travel as the numbers of the dialog's
                         // enums, so renumbering those changes what the receiver reads.
                         choice =
                             base::ExtractChoice{pages,         int(format), mode, content_mode, int(naming),
                                                 output_folder, base_name,   dpi,  quality};
                     });
    base::prompts().exec(dialog);
    return choice;
}

std::optional<base::CropChoice> run_crop_dialog(QWidget* parent, const base::CropRequest& request) {
    dialogs::CropDialog dialog(request.page_size, request.page_count, request.current_page, parent);
    std::optional<base::CropChoice> choice;
    QObject::connect(&dialog, &dialogs::CropDialog::crop_requested, &dialog,
                     [&choice, &dialog](const QRectF& rect, dialogs::CropScope scope, const QList<int>& pages) {
                         // The signal does not carry the media box setting, so it is read from the
                         // dialog at the moment of the request, while the dialog still exists.
                         choice = base::CropChoice{rect, int(scope), pages, dialog.media_box_too()};
                     });
    base::prompts().exec(dialog);
    return choice;
}

}  // namespace

void install_search_panel_factory() {
    toolbar::SearchToolbar::set_panel_factory([](CommandRouter* router, QWidget* parent) -> QWidget* {
        // Each call makes a new panel, with the router and parent the caller passes in.
        return new panels::SearchPanel(router, parent);
    });
}

void install_dialog_hooks() {
    // Bound by reference: a copy would take the assignments below and leave the shared hooks
    // unchanged.
    base::DialogHooks& hooks = base::dialog_hooks();
    hooks.extract_pages = run_extract_dialog;
    hooks.crop_pages = run_crop_dialog;
    hooks.edit_shortcuts = [](QWidget* parent, ShortcutRegistry* registry) {
        dialogs::open_shortcut_editor(registry, parent);
    };
}

}  // namespace pelmar::ui::main_window
