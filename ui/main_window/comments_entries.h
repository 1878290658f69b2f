#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/viewer/annotation_view.h"

class QWidget;

namespace pelmar {
class CommandRouter;
}

namespace pelmar::ui {
namespace panels {
class CommentPanel;
}
namespace statusbar {
class StatusBar;
}
namespace viewer {
class AnnotationLayer;
class ViewerWidget;
}  // namespace viewer
}  // namespace pelmar::ui

namespace pelmar::ui::main_window {

// The comments proper: notes, text boxes and clouds, the file's and the editor's alike (what Reply, Export
// and a page's Clear act on).
bool is_listed_comment(detail::AnnotationKind kind);
// Those comments of the layer in page order, top to bottom on a page.
QList<viewer::AnnotationView> comments_in_page_order(const viewer::AnnotationLayer& layer);
// What the comment list shows and Next/Previous Comment walk: every annotation a reviewer leaves, the
// comments and also text markup (highlight, underline, squiggly, strike-out), shapes and ink; not links, form
// fields or pop-ups.
bool is_reviewed_annotation(detail::AnnotationKind kind);
// Those annotations of the layer in page order, top to bottom on a page.
QList<viewer::AnnotationView> list_entries_in_page_order(const viewer::AnnotationLayer& layer);
// Selects the viewer's annotation `id` and scrolls the view to it on its page; false (nothing changes) when
// the viewer holds no such annotation.
bool bring_annotation_into_view(viewer::ViewerWidget& viewer, int id);

// The Comments menu's entries that act on one comment: Reply, Edit, Resolve, Next and Previous Comment, and
// Export/Import Comments. They act on the selected comment (the one selected on the page, else the list's
// current one) of the active tab. Reply and Resolve go to the comment handler as the list's own menu sends
// them; Next and Previous select the following comment in page order (wrapping round) in the viewer and the
// list and bring it into view; Export writes the tab's comments as an XFDF file (atomically), Import reads
// one and adds its comments to the document as one undo step, refusing the whole file when any entry is bad.
// What cannot be done, and what was done, is said in the status bar. Nothing here is owned. GUI thread only.
class CommentsEntries {
public:
    using ActiveViewer = std::function<viewer::ViewerWidget*()>;

    // `refresh_list` fills the comment list again after an import (which no comment handler reports).
    CommentsEntries(QWidget* window, CommandRouter* router, ActiveViewer active_viewer,
                    panels::CommentPanel* list, statusbar::StatusBar* bar,
                    std::function<void()> refresh_list);

    // Carries out `id` when it is one of these entries and answers true; any other id is left alone (false).
    bool run(unsigned id);

private:
    // The selected comment's id, or -1 (saying why in the status bar).
    int current_comment(viewer::ViewerWidget& viewer) const;
    void step(viewer::ViewerWidget& viewer, int direction);
    void reply(viewer::ViewerWidget& viewer, int id);
    void resolve(viewer::ViewerWidget& viewer, int id);
    void export_comments(viewer::ViewerWidget& viewer);
    void import_comments(viewer::ViewerWidget& viewer);
    void tell(const QString& text) const;

    QPointer<QWidget> window_;
    CommandRouter* router_;
    ActiveViewer active_viewer_;
    QPointer<panels::CommentPanel> list_;
    QPointer<statusbar::StatusBar> bar_;
    std::function<void()> refresh_list_;
};

}  // namespace pelmar::ui::main_window
