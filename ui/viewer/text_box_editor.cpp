/*
 * Lays one reusable plain-text widget over a text box annotation and passes its text to the
 * comment notes on each change and once more on closing. begin() loads the box's look and text,
 * follow() keeps the widget over the box, and end() commits and hides it. Losing the focus and
 * pressing Escape both lead to end(). The id_ field is the shared state: -1 means closed, and
 * callbacks check it before acting.
 */
#include "ui/viewer/text_box_editor.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>

#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/comment_notes.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

namespace {

// The page area the popup and the page geometry share: the viewer's viewport.
QWidget* page_area(const ViewerHooks& hooks) {
    // A null view widget fails the cast and comes back as null, which begin() takes as nowhere to
    // edit.
    auto* scroll = qobject_cast<QAbstractScrollArea*>(hooks.view_widget());
    return scroll ? scroll->viewport() : hooks.view_widget();
}

}  // namespace

TextBoxEditor::TextBoxEditor(ViewerHooks& hooks, CommentNotes& notes, QObject* parent)
    : QObject(parent), hooks_(hooks), notes_(notes) {}

QRect TextBoxEditor::place() const {
    const AnnotationLayer* layer = hooks_.annotations();
    const CoordinateMap* map = hooks_.map();
    const AnnotationView* v = layer && map && id_ >= 0 ? layer->find(id_) : nullptr;
    if (!v) return {};
    // Inside the frame the page draws round the box.
    const int frame = int(std::ceil(std::max(v->stroke_width, 1.0) * std::max(hooks_.zoom(), 0.1))) + 1;
    // A stroke of 2 at zoom 1.5 gives a frame of ceil(3) + 1 = 4 pixels, so an 80 by 40 box leaves
    // a 72 by 32 editor.
    return map->page_pdf_to_widget(v->page, v->rect.normalized())
        .toAlignedRect()
        .adjusted(frame, frame, -frame, -frame);
}

void TextBoxEditor::begin(int id) {
    // Commits the previous box first; the new one is looked up only afterwards, because end()
    // refreshes the annotations.
    if (is_editing()) end();
    const AnnotationLayer* layer = hooks_.annotations();
    const AnnotationView* v = layer && id >= 0 ? layer->find(id) : nullptr;
    QWidget* area = page_area(hooks_);
    if (!v || !area) return;
    // Later edits reuse the widget; the QPointer turns null if the page area destroyed it, and a
    // new one is made here.
    if (!edit_) {
        edit_ = new QPlainTextEdit(area);
        edit_->setObjectName(QStringLiteral("TextBoxEditor"));
        edit_->setFrameShape(QFrame::NoFrame);
        edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit_->installEventFilter(this);
        connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
            if (is_editing() && edit_) notes_.commit_comment_text(id_, edit_->toPlainText());
        });
    }
    // Must be set before place() below, which finds the box through id_.
    id_ = id;
    // Scales the font to pixels: size 12 at zoom 1.5 becomes 18px, and never less than 1px.
    const double zoom = std::max(hooks_.zoom(), 0.1);
    QColor ink = v->color.isValid() ? v->color : QColor(Qt::black);
    ink.setAlpha(255);
    // The window's style sheet styles text fields: the box's own look is set the same way, over it.
    edit_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; color: %1; border: none; "
                                        "font-family: \"%2\"; font-size: %3px; font-weight: %4; "
                                        "font-style: %5; }")
                             .arg(ink.name(), v->font_family)
                             .arg(std::max(1, int(std::lround(std::max(v->font_size, 1) * zoom))))
                             .arg(v->bold ? QStringLiteral("bold") : QStringLiteral("normal"),
                                  v->italic ? QStringLiteral("italic") : QStringLiteral("normal")));
    edit_->document()->setDocumentMargin(2 * zoom);
    {
        // Loading the text must not count as typing, or it would be committed straight back.
        const QSignalBlocker quiet(edit_);
        edit_->setPlainText(v->contents);
    }
    edit_->setGeometry(place());
    edit_->show();
    edit_->raise();
    edit_->moveCursor(QTextCursor::End);
    edit_->setFocus(Qt::OtherFocusReason);
}

void TextBoxEditor::end() {
    if (!is_editing()) return;
    // Cleared before anything else: moving the focus or hiding the widget raises FocusOut, and the
    // event filter would otherwise call end() again.
    const int id = std::exchange(id_, -1);
    if (!edit_) return;
    notes_.commit_comment_text(id, edit_->toPlainText());
    // The keyboard goes back to the page before the editor goes, so no other field catches it.
    if (edit_->hasFocus())
        if (QWidget* view = hooks_.view_widget()) view->setFocus(Qt::OtherFocusReason);
    edit_->hide();
    // Looked up afresh, since end() also runs from follow() when the box is gone.
    if (AnnotationLayer* layer = hooks_.annotations(); layer && layer->find(id)) layer->set_selected(id);
    hooks_.refresh_annotations();
}

void TextBoxEditor::follow() {
    if (!is_editing() || !edit_) return;
    const QRect at = place();
    // place() gives a null rectangle when the layer, the map or the box is missing.
    if (at.isNull()) {
        end();
        return;
    }
    if (edit_->geometry() != at) edit_->setGeometry(at);
}

bool TextBoxEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && is_editing()) {
        if (event->type() == QEvent::FocusOut) {
            // A menu or another window taking the keyboard for a while is no end of the typing.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason) end();
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape keeps the typed text, as end() commits it; returning true stops the key from
            // reaching the widget.
            end();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmar::ui::viewer
