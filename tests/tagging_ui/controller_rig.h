#pragma once

#include <QSignalSpy>

#include <QThreadPool>
#include <QTreeWidget>
#include <memory>

#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"
#include "list_brain.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/render_cache.h"

namespace pelmar::test {

using ui::main_window::TagSidebarManager;
using ui::panels::TagFindReplacePanel;
using ui::panels::TagSidebar;

inline int next_tab() {
    static int tab = 300;
    return ++tab;
}

// The docks, a shown viewer bound to a fresh tab over a scripted bridge, a tag list and the controller.
struct Rig {
    explicit Rig(int bridge_pages, int laid_out_pages = -1) {
        bridge.pages = bridge_pages;
        viewer = std::make_unique<ui::viewer::ViewerWidget>(nullptr, &bridge, nullptr);
        viewer->resize(800, 600);
        viewer->set_tab_id(next_tab());
        if (bridge_pages > 0) {
            // The viewer loads in slices on the event loop; the controller starts on a finished load.
            QSignalSpy loaded(viewer.get(), &ui::viewer::ViewerWidget::load_finished);
            viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"),
                                       laid_out_pages < 0 ? bridge_pages : laid_out_pages);
            if (loaded.isEmpty()) loaded.wait(30000);
        }
        manager = std::make_unique<TagSidebarManager>(&sidebar, &panel, viewer.get(), &brain);
    }
    ~Rig() {
        manager.reset();
        viewer.reset();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
    }

    // Column 0 of every item, depth-first, children in brackets.
    QString shape() const { return shape_of(sidebar.tree()->invisibleRootItem()); }
    static QString shape_of(const QTreeWidgetItem* item) {
        QStringList parts;
        for (int i = 0; i < item->childCount(); ++i) {
            const QTreeWidgetItem* child = item->child(i);
            QString text = child->text(0);
            if (child->childCount() > 0) text += QStringLiteral("(%1)").arg(shape_of(child));
            parts << text;
        }
        return parts.join(QLatin1Char(' '));
    }
    QTreeWidgetItem* find_item(const QString& alt_text) const {
        const auto found = sidebar.tree()->findItems(alt_text, Qt::MatchExactly | Qt::MatchRecursive, 2);
        return found.value(0);
    }

    FakeBridge bridge;
    TagSidebar sidebar;
    TagFindReplacePanel panel;
    ListBrain brain;
    std::unique_ptr<ui::viewer::ViewerWidget> viewer;
    std::unique_ptr<TagSidebarManager> manager;
};

}  // namespace pelmar::test
