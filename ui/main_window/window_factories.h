#pragma once

// The panels and dialogs that the menus and toolbars reach through seams, since those folders are built
// before the panels and dialogs: the find bar's panel maker and the extract, crop and shortcut-editor hooks.
// The window installs them before it builds its toolbars. Each is process-wide; installing again replaces
// them with the same makers. GUI thread only.
namespace pelmar::ui::main_window {

// SearchToolbar's panel maker: a ui::panels::SearchPanel on the toolbar's router.
void install_search_panel_factory();

// The dialog hooks: extract_pages runs an ExtractDialog, crop_pages a CropDialog, each modally through the
// prompts seam, and hands back what its request signal carried (nothing when the dialog closed without one);
// the extract dialog opens its output folder through the seam's URL opener. edit_shortcuts runs the shortcut
// editor over the given registry.
void install_dialog_hooks();

}  // namespace pelmar::ui::main_window
