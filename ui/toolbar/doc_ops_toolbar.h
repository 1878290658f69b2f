#pragma once

#include <QPointer>
#include <QSizeF>
#include <QToolBar>

class QAction;

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar
namespace pelmar::ui::viewer {
class ViewerWidget;
}

namespace pelmar::ui::toolbar {

class DocOpsDispatcher;

// One-click page-list operations on the active tab's document, sent as "DocOpsToolbar". Insert Before and
// After add a blank page of the current page's size at the current page or after it; Insert PDF, Merge and
// Split ask for files first; Extract and Crop run the dialogs installed in the prompts seam's hooks. The
// active tab is the window's "active_tab_id"; the viewer (not owned) is the toolbar manager's last wired one.
// GUI thread only.
class DocumentOpsToolbar : public QToolBar {
    Q_OBJECT
public:
    DocumentOpsToolbar(CommandRouter* router, QWidget* parent);

    void set_viewer(viewer::ViewerWidget* viewer);
    viewer::ViewerWidget* viewer() const;
    // The viewer's current page (0-based), or 0 without a viewer.
    int detect_current_page() const;
    // The active document's page size in points, or 595 x 842 when it cannot be read.
    QSizeF detect_page_size(int page) const;

    QAction* insert_before_action = nullptr;
    QAction* insert_after_action = nullptr;
    QAction* duplicate_action = nullptr;
    QAction* delete_action = nullptr;
    QAction* move_up_action = nullptr;
    QAction* move_down_action = nullptr;
    QAction* extract_action = nullptr;
    QAction* insert_pdf_action = nullptr;
    QAction* merge_action = nullptr;
    QAction* split_action = nullptr;
    QAction* crop_action = nullptr;

public slots:
    // Insert PDF and Merge stay usable without a document; the other nine follow `enabled`.
    void set_enabled(bool enabled);
    void open_extract_dialog();

private:
    void build();
    QAction* add_button(const QString& text, const QString& tool_tip, const QString& icon);
    IPdfBridge* active_bridge() const;
    void insert_blank(int offset);
    void insert_pdf();
    void open_crop_dialog();

    CommandRouter* router_;
    DocOpsDispatcher* dispatcher_ = nullptr;
    QPointer<viewer::ViewerWidget> viewer_;
};

}  // namespace pelmar::ui::toolbar
