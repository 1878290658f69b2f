#pragma once

#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>

#include "bridge/detail/annotation_types.h"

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
    // Opens the popup of the note (the editor's or one that came with the file) under the position; false
    // when there is none.
    bool edit_comment_at(const QPoint& pos);
    // Opens the popup of note `id` of the layer with the keyboard in its text; false when the layer holds no
    // note of that id.
    bool open_comment(int id);
    // Sends the popup's text for the annotation to the comment handler, with its page and rectangle so that
    // a note that came with the file is found in the document.
    void commit_comment_text(int id, const QString& text);
    // A note the popup edits: the editor's sticky notes and the file's text notes.
    static bool is_note(detail::AnnotationKind kind);
    // Where the popup goes for an annotation of `page` at `rect` (PDF points) in a viewer of `viewer` size.
    // The viewer's coordinate map must be up to date.
    static Placement placement(const ViewerHooks& hooks, QSize viewer, int page, const QRectF& rect);

private:
    ViewerHooks& hooks_;
};

}  // namespace pelmar::ui::viewer
