#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QPlainTextEdit;

namespace pelmar::ui::viewer {

class CommentNotes;
class ViewerHooks;

// Typing into a text box on the page: an editor laid over the box, in the box's font, size and colour, so the
// text shows where it stays while it is typed. Every change goes to the comment handler at once (a save
// meanwhile keeps what is typed, and the document draws it from its appearance); the editor goes when it
// loses the keyboard or on Escape, and the box stays selected with the keyboard back on the page.
//
// GUI thread only. The hooks and the notes must outlive the editor; its widget is a child of the page area
// (none without one) and is made on the first edit.
class TextBoxEditor : public QObject {
    Q_OBJECT
public:
    TextBoxEditor(ViewerHooks& hooks, CommentNotes& notes, QObject* parent = nullptr);

    // Opens the editor over text box `id` of the annotation layer, its text in it and the keyboard in it;
    // nothing for an id the layer does not hold.
    void begin(int id);
    // Sends the text and closes the editor; nothing when it is closed.
    void end();
    bool is_editing() const { return id_ >= 0; }
    // Keeps the open editor over its box after the page scrolled or zoomed; closes it when the box went.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The box in page-area pixels, inside its frame; null when the layer no longer holds it.
    QRect place() const;

    ViewerHooks& hooks_;
    CommentNotes& notes_;
    QPointer<QPlainTextEdit> edit_;
    int id_ = -1;
};

}  // namespace pelmar::ui::viewer
