/*
 * Shows one comment at a time in a small movable, resizable editor and reports its text under the
 * id given to show_at. Each edit runs through commit_live, which emits only when the text differs
 * from the last committed one; hiding the popup, or showing another id over it, emits closed with
 * the final text. Mouse input ends in begin_press, continue_move and end_press, whether it reaches
 * the popup directly or through the event filter on the text field. The id and the committed text
 * are the state that ties these paths together, so they have to change in step.
 */
#include "ui/panels/comment_popup.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmar::ui::panels {
namespace {

const QColor kHeaderColor(0xE7, 0x4C, 0x3C);
const QColor kHeaderDark(0xC0, 0x39, 0x2B);
const QColor kBorderColor(0x80, 0x80, 0x80);
const QColor kGripLineColor(0xA0, 0xA0, 0xA0);

constexpr QSize kMinimumSize{200, 100};
constexpr QSize kStartSize{260, 180};
// Size of the drawn corner triangle only; the area that reacts to a press is kResizeZone.
constexpr int kGripSize = 12;

// The date and time as the user's locale writes them, short enough for the bar.
QString now_text() {
    return QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

// The popup's parts take their colours and fonts from the application style sheet, by object name: a sheet of
// their own would style the whole viewer's tree again each time it is put into another widget.

// A bar of the header colour ("CommentBar") and fixed height, child of `parent`; returns its row layout.
QHBoxLayout* red_bar(QWidget* parent, int height, const QMargins& margins) {
    // The layout is handed back instead of the bar, and callers reach the bar through the layout's
    // parentWidget.
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(height);
    bar->setObjectName(QStringLiteral("CommentBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(margins);
    return row;
}

// White text on a bar: the title in bold ("CommentTitle") or a detail in a smaller size ("CommentDetail").
QLabel* white_label(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

}  // namespace

CommentPopup::CommentPopup(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, false);
    // The popup itself takes no focus, but its text field still can, by a click or through
    // take_keyboard.
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setMinimumSize(kMinimumSize);
    resize(kStartSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(build_title_bar());
    layout->addWidget(build_author_bar());

    text_edit_ = new QTextEdit(this);
    text_edit_->setObjectName(QStringLiteral("CommentField"));
    text_edit_->setPlaceholderText(tr("Type your comment here…"));
    layout->addWidget(text_edit_, 1);
    // The field covers the corner the popup is resized from; its presses there are routed to the popup.
    text_edit_->viewport()->setMouseTracking(true);
    text_edit_->viewport()->installEventFilter(this);

    connect(close_button_, &QPushButton::clicked, this, &CommentPopup::close_and_commit);
    connect(text_edit_, &QTextEdit::textChanged, this, &CommentPopup::commit_live);
    hide();
}

// This bar and the author bar are fixed at 24 and 20 pixels, 44 together. begin_press treats
// everything down to kBarsHeight as the drag handle, so a changed height has to be matched there.
QWidget* CommentPopup::build_title_bar() {
    QHBoxLayout* row = red_bar(this, 24, QMargins(6, 2, 6, 2));
    QWidget* bar = row->parentWidget();
    row->setSpacing(4);
    title_label_ = white_label(tr("Rectangle"), "CommentTitle", bar);
    row->addWidget(title_label_);
    row->addStretch();
    row->addWidget(white_label(tr("Options ▼"), "CommentDetail", bar));
    close_button_ = new QPushButton(tr("✕"), bar);
    close_button_->setFixedSize(16, 16);
    close_button_->setCursor(Qt::PointingHandCursor);
    close_button_->setObjectName(QStringLiteral("CommentClose"));
    row->addWidget(close_button_);
    return bar;
}

QWidget* CommentPopup::build_author_bar() {
    QHBoxLayout* row = red_bar(this, 20, QMargins(6, 0, 6, 2));
    author_label_ = white_label(QString(), "CommentDetail", row->parentWidget());
    // A long name gives way to the date, which is never cut.
    author_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(author_label_, 1);
    date_label_ = white_label(QString(), "CommentDetail", row->parentWidget());
    row->addWidget(date_label_);
    set_date_text();
    return row->parentWidget();
}

void CommentPopup::set_date_text() {
    date_label_->setText(now_text());
    // The width is taken after the new text is set, because sizeHint follows the text. Doing it on
    // each call keeps the minimum right when a later date is longer or shorter.
    date_label_->setMinimumWidth(date_label_->sizeHint().width());
}

void CommentPopup::set_author(const QString& author) {
    author_label_->setText(author);
}

QString CommentPopup::author() const {
    return author_label_->text();
}

void CommentPopup::show_at(const QPoint& pos, int id, int page, const QString& title, const QRectF&,
                           const QString& text) {
    // Sent while id_ and the field still belong to the previous comment, so its last text goes out
    // under its own id. A popup already hidden has reported closed in hideEvent, and the isVisible
    // test keeps that from happening twice.
    if (isVisible() && id_ >= 0 && id_ != id) emit closed(id_, this->text());
    id_ = id;
    page_ = page;
    title_label_->setText(title.isEmpty() ? tr("Rectangle") : title);
    set_date_text();
    QString clean = text;
    // Null characters go before the cut, so they do not use up any of the kMaxChars.
    clean.remove(QChar(0));
    {
        // Without the blocker, loading the text would fire textChanged and commit_live would
        // report it as an edit of the new id.
        const QSignalBlocker block(text_edit_);
        text_edit_->setPlainText(clean.left(kMaxChars));
    }
    // Read back from the field, not taken from the argument, so that the comparison in commit_live
    // starts from exactly what text() returns.
    committed_ = this->text();
    move(pos);
    raise();
    show();
    raise();
    // Shown, not focused: a click that selects an annotation leaves the keys (Delete, Ctrl+Z) with the page;
    // take_keyboard is for a popup opened to be typed in.
    if (QWidget* parent = parentWidget()) parent->update();
}

// Meant to follow show_at, which leaves the focus where it was. The caret goes to the end so that
// typing continues the existing text.
void CommentPopup::take_keyboard() {
    activateWindow();
    text_edit_->setFocus(Qt::OtherFocusReason);
    text_edit_->moveCursor(QTextCursor::End);
}

void CommentPopup::set_anchor(const QPoint& anchor) {
    anchor_ = anchor;
    update();
}

// The cap applies here, not in the field: typing past kMaxChars leaves this value unchanged, so
// commit_live sends nothing for it.
QString CommentPopup::text() const {
    return text_edit_ ? text_edit_->toPlainText().left(kMaxChars) : QString();
}

void CommentPopup::commit_live() {
    if (id_ < 0 || text() == committed_) return;
    // Stored before the signal goes out, so a receiver that leads back into commit_live finds
    // nothing new to send.
    committed_ = text();
    emit text_committed(id_, committed_);
}

void CommentPopup::close_and_commit() {
    // Commit first: hide() leads to hideEvent, which emits closed, and receivers get the last edit
    // before that.
    commit_live();
    hide();
}

bool CommentPopup::in_resize_zone(const QPoint& pos) const {
    return pos.x() >= width() - kResizeZone && pos.y() >= height() - kResizeZone;
}

void CommentPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();

    painter.setPen(QPen(kBorderColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel larger than its size, hence the minus 1: at 260
    // by 180 the far lines fall on x 259 and y 179.
    painter.drawRect(0, 0, w - 1, h - 1);

    painter.setPen(QPen(kHeaderDark, 1));
    painter.setBrush(kHeaderColor);
    painter.drawPolygon(QPolygon({QPoint(w - kGripSize, h), QPoint(w, h), QPoint(w, h - kGripSize)}));

    if (underMouse()) {
        painter.setPen(QPen(kGripLineColor, 1));
        painter.setBrush(Qt::NoBrush);
        // Three diagonals, each longer than the last. At 260 by 180 they run from (258,178) to
        // itself, from (254,178) to (258,174) and from (250,178) to (258,170).
        for (int d : {0, 4, 8}) painter.drawLine(w - 2 - d, h - 2, w - 2, h - 2 - d);
    }
}

// Starts a resize or a drag and returns whether the press was used. The corner is tested before
// the bars, so it wins if the two areas ever meet. `pos` is in popup coordinates and `global` on
// the screen, because the popup moves or grows under the pointer.
bool CommentPopup::begin_press(const QPoint& pos, const QPoint& global) {
    if (in_resize_zone(pos)) {
        resizing_ = true;
        resize_start_global_ = global;
        resize_start_size_ = size();
        return true;
    }
    if (pos.y() <= kBarsHeight) {
        dragging_ = true;
        drag_offset_ = pos;
        return true;
    }
    return false;
}

bool CommentPopup::continue_move(const QPoint& global) {
    if (resizing_) {
        // Measured from the press, not from the last move, so nothing is lost while the size is
        // held at its minimum. Pressed at (1000,700) with 260 by 180, a pointer at (1040,650)
        // gives 300 by 130, and one at (900,600) gives 160 by 80, raised to 200 by 100.
        const int w = global.x() + resize_start_size_.width() - resize_start_global_.x();
        const int h = global.y() + resize_start_size_.height() - resize_start_global_.y();
        resize(std::max(w, kMinimumSize.width()), std::max(h, kMinimumSize.height()));
        update();
        if (QWidget* parent = parentWidget()) parent->update();
        return true;
    }
    if (dragging_) {
        if (QWidget* parent = parentWidget()) {
            // Keeps the grabbed point under the pointer: pressed at (30,10), with the pointer now
            // at (400,300) in the parent, the popup moves to (370,290).
            move(parent->mapFromGlobal(global) - drag_offset_);
            update();
            parent->update();
            emit position_changed();
        }
        return true;
    }
    return false;
}

void CommentPopup::end_press() {
    dragging_ = false;
    resizing_ = false;
    setCursor(Qt::ArrowCursor);
}

void CommentPopup::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        begin_press(event->position().toPoint(), event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CommentPopup::mouseMoveEvent(QMouseEvent* event) {
    if (continue_move(event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    setCursor(in_resize_zone(event->position().toPoint()) ? Qt::SizeFDiagCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void CommentPopup::mouseReleaseEvent(QMouseEvent* event) {
    end_press();
    QWidget::mouseReleaseEvent(event);
}

// Handles a mouse event of the text field's viewport and returns whether the field must not see
// it. Positions are mapped to the popup first, since in_resize_zone works in its coordinates.
// Presses outside the corner go on to the field, which needs them to place the caret and select
// text.
bool CommentPopup::forward_field_mouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* field = text_edit_->viewport();
    const QPoint pos = field->mapTo(this, mouse->position().toPoint());
    const QPoint global = mouse->globalPosition().toPoint();
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            return mouse->button() == Qt::LeftButton && in_resize_zone(pos) && begin_press(pos, global);
        case QEvent::MouseMove:
            // Swallowed during a resize, or the field would treat the movement as its own.
            if (resizing_) return continue_move(global);
            field->setCursor(in_resize_zone(pos) ? Qt::SizeFDiagCursor : Qt::IBeamCursor);
            return false;
        case QEvent::MouseButtonRelease:
            // The field never saw the press that began a resize, so it is spared the matching
            // release too.
            if (!resizing_) return false;
            end_press();
            return true;
        default:
            return false;
    }
}

bool CommentPopup::eventFilter(QObject* watched, QEvent* event) {
    if (text_edit_ && watched == text_edit_->viewport()) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
             type == QEvent::MouseButtonRelease) &&
            forward_field_mouse(event))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CommentPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window system hiding the program (a minimised window) closes no popup.
    if (id_ >= 0 && !event->spontaneous()) emit closed(id_, text());
}

void CommentPopup::keyPressEvent(QKeyEvent* event) {
    // Only keys the text field has not accepted arrive here, as they travel from child to parent.
    const bool erase = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    QWidget::keyPressEvent(event);
    if (!erase) return;
    // QWidget's handling leaves the key to travel on to the parent, where the viewer deletes the selected
    // annotation: with text present that must not happen, and with an empty field it must happen once.
    if (text().isEmpty()) {
        if (QWidget* parent = parentWidget()) {
            // Sent as a separate event, while the original is accepted below. Leaving the original
            // ignored as well would bring the key to the parent a second time.
            QKeyEvent forwarded(event->type(), event->key(), event->modifiers(), event->text(),
                                event->isAutoRepeat(), ushort(event->count()));
            QCoreApplication::sendEvent(parent, &forwarded);
        }
    }
    event->accept();
}

}  // namespace pelmar::ui::panels
