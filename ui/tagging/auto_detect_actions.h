#pragma once

#include <QDialog>
#include <QObject>
#include <functional>

class QDockWidget;
class QSpinBox;

namespace pelmar {
class CommandRouter;
namespace ui_state {
class UIStateManager;
}
}  // namespace pelmar
namespace pelmar::ui::menu {
class ToolsMenu;
}
namespace pelmar::ui::viewer {
class ViewerWidget;
}

namespace pelmar::ui::main_window {

class TagSidebarManager;

// What the window's structure-detection actions work with; every member may be null (or empty).
struct AutoDetectTargets {
    QWidget* window = nullptr;  // parent of the message boxes and the range dialog
    menu::ToolsMenu* tools = nullptr;
    TagSidebarManager* manager = nullptr;
    // The tag sidebar (made when first asked for), shown when detection starts.
    std::function<QDockWidget*()> sidebar;
    std::function<viewer::ViewerWidget*()> active_viewer;
    CommandRouter* router = nullptr;
    ui_state::UIStateManager* state = nullptr;
};

// The page-range question of "Select Pages Range": From and To, 1 to the page count.
class PageRangeDialog : public QDialog {
    Q_OBJECT
public:
    PageRangeDialog(int page_count, QWidget* parent = nullptr);
    QSpinBox* from_box() const { return from_; }
    QSpinBox* to_box() const { return to_; }

private:
    QSpinBox* from_ = nullptr;
    QSpinBox* to_ = nullptr;
};

// The Tools menu's structure-detection entries: body detection, bookmark detection with the body as fall-back
// and a page range through the tag sidebar controller, paragraph highlighting through the markup handler on
// the checked active tab's document, and the structure-overlay switch. Refusals are warning boxes through the
// prompts seam, which also runs the range dialog. GUI thread only.
class AutoDetectActions : public QObject {
    Q_OBJECT
public:
    AutoDetectActions(const AutoDetectTargets& targets, QObject* parent = nullptr);
    // Connects the five menu signals, once; false (nothing connected) without a Tools menu.
    bool wire();

public slots:
    void detect_body();
    void detect_with_fallback();
    void highlight_paragraphs();
    void detect_range();
    void toggle_overlay(bool enabled);

private:
    // The active viewer when it shows a document; otherwise "No PDF" is shown and null returned.
    viewer::ViewerWidget* checked_viewer() const;
    // "Not Ready" without a controller, then the document check and the sidebar shown.
    viewer::ViewerWidget* ready_for_detection() const;
    void show_sidebar() const;

    AutoDetectTargets targets_;
};

}  // namespace pelmar::ui::main_window
