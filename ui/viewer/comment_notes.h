#pragma once

#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>

namespace pelmar::ui::viewer {

class ViewerHooks;

// Sticky-note placement and the comment popup's place: a point on a page becomes COMMENT_ADD_STICKY for a
// 24 x 24 point note (its popup opening 100 ms later on the note the handler reported), typed text goes back
// as COMMENT_EDIT, and the popup is placed beside the page or the annotation. Commands go with tab 0 and
// source "Viewer". GUI thread only; the hooks must outlive the object.
class CommentNotes : public QObject {
    Q_OBJECT
public:
    struct Placement {
        QPoint anchor;    // middle of the annotation's right edge, viewer pixels
        QPoint position;  // the popup's top-left corner
        bool outside = false;  // the annotation lies wholly outside the viewer
    };

    explicit CommentNotes(ViewerHooks& hooks, QObject* parent = nullptr);

    // Issues the note for the page point under the viewport position; nothing off every page or when less
    // than 2 x 2 points of the note remain on the page.
    void begin_comment(const QPoint& pos);
    // Opens the popup of the sticky note under the position; false when there is none.
    bool edit_comment_at(const QPoint& pos);
    // Sends the popup's text for the annotation to the comment handler.
    void commit_comment_text(int id, const QString& text);
    // Where the popup goes for an annotation of `page` at `rect` (PDF points) in a viewer of `viewer` size.
    // The viewer's coordinate map must be up to date.
    static Placement placement(const ViewerHooks& hooks, QSize viewer, int page, const QRectF& rect);

private:
    ViewerHooks& hooks_;
};

}  // namespace pelmar::ui::viewer
