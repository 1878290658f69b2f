#pragma once

#include "ui/base/base_menu.h"

class QAction;

namespace pelmar::ui::menu {

// The annotation, text, OCR, comparison and signature tools, and the structure-detection entries. Submenu
// entries are plain actions that send their command under "ToolsMenu"; the detection submenu issues no
// command but emits the signals the window's detection wiring turns into work. Built once; the tool actions
// are kept by name because the main toolbar shows them and the UI wiring also connects them to the viewer.
// GUI thread only.
class ToolsMenu : public base::BaseMenu {
    Q_OBJECT
public:
    ToolsMenu(CommandRouter* router, QWidget* parent);
    QString source_name() const override { return QStringLiteral("ToolsMenu"); }

    QAction* highlight_action = nullptr;
    QAction* underline_action = nullptr;
    QAction* strikeout_action = nullptr;
    QAction* pen_action = nullptr;
    QAction* draw_highlighter_action = nullptr;
    QAction* eraser_action = nullptr;
    QAction* rectangle_action = nullptr;
    QAction* square_action = nullptr;
    QAction* circle_action = nullptr;
    QAction* ellipse_action = nullptr;
    QAction* line_action = nullptr;
    QAction* arrow_action = nullptr;
    QAction* overlay_action = nullptr;
    QAction* sign_menu_action = nullptr;

signals:
    void auto_detect_body_requested();
    void auto_detect_fallback_requested();
    void auto_detect_range_requested();
    void auto_highlight_requested();
    void toggle_overlay_requested(bool enabled);

private:
    void build();
    void build_auto_detect_submenu();
    void build_markup_submenu();
    void build_draw_submenu();
    void build_shapes_submenu();
    void build_ocr_submenu();
    void build_sign_submenu();
    QMenu* add_submenu(const QString& title, const QString& icon);
    QAction* add_tool(QMenu* submenu, const QString& text, const QString& icon, unsigned id,
                      const QKeySequence& key = {});
};

}  // namespace pelmar::ui::menu
