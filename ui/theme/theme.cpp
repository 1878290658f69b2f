/*
 * Holds the application's look in two parts: one Qt style sheet compiled in as text, and icons
 * made from SVG resources that are recoloured when first needed. icon() checks at once that the
 * resource exists but leaves the drawing to an icon engine, which does it at the first paint or
 * query. Both apply() and icon() register the icon resources first, so neither depends on the
 * other having run. The remaining helpers keep down the cost of widgets under a global sheet: one
 * picks a parent for tab pages that avoids a second styling, the others add a clear button to a
 * field once it has been shown or holds text.
 */
#include "ui/theme/theme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIconEngine>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <utility>

#include "resources/icon_resources.h"

namespace pelmar::ui::theme {
namespace {

// Side in pixels of the pixmaps a tinted icon is made from. QIcon scales a pixmap down for a
// smaller request but not up for a larger one, so a tinted icon asked for at 48 still has only 24
// pixels a side.
constexpr int kIconSide = 24;

// The order of the rules matters: when two matching rules are equally specific, Qt takes the later
// one, and a base class such as QWidget counts no less than QPushButton. The QWidget rule
// therefore has to stay first, or its background would replace those of the controls. States
// follow the same rule: a pressed button is also hovered, so QPushButton:pressed stands after
// :hover, and a selected tree row under the mouse stays #1976D2 because ::item:selected follows
// ::item:hover.
const char kStyleSheet[] =
    R"qss(/* ===============================================================================
   BASE
   =============================================================================== */
QWidget {
    background: #F0F0F0;
    color: #212121;
    font-family: "Segoe UI", "Helvetica Neue", Arial, sans-serif;
    font-size: 9pt;
}

QMainWindow {
    background: #F0F0F0;
}

QMainWindow::separator {
    background: #D0D0D0;
    width: 1px;
    height: 1px;
}

/* ===============================================================================
   MENU BAR AND MENUS
   =============================================================================== */
QMenuBar {
    background: #F5F5F5;
    color: #212121;
    border-bottom: 1px solid #E0E0E0;
    padding: 2px 4px;
}

QMenuBar::item {
    background: transparent;
    padding: 4px 10px;
    border-radius: 3px;
}

QMenuBar::item:selected {
    background: #E3F2FD;
    color: #1565C0;
}

QMenuBar::item:pressed {
    background: #BBDEFB;
}

QMenu {
    background: #FFFFFF;
    color: #212121;
    border: 1px solid #D0D0D0;
    padding: 4px 0;
}

QMenu::item {
    padding: 6px 24px 6px 28px;
    border-radius: 0;
}

QMenu::item:selected {
    background: #E3F2FD;
    color: #1565C0;
}

QMenu::item:disabled {
    color: #B0B0B0;
    background: transparent;
}

QMenu::separator {
    height: 1px;
    background: #E0E0E0;
    margin: 4px 8px;
}

QMenu::icon {
    padding-left: 8px;
}

/* ===============================================================================
   TOOLBAR
   =============================================================================== */
QToolBar {
    background: #FAFAFA;
    border: none;
    border-bottom: 1px solid #E0E0E0;
    padding: 3px 4px;
    spacing: 2px;
}

QToolBar::separator {
    background: #D0D0D0;
    width: 1px;
    height: 1px;
    margin: 4px 6px;
}

/* ===============================================================================
   TOOLBAR HANDLE
   =============================================================================== */
QToolBar::handle:horizontal {
    image: url(:/icons/icon_files/grip.svg);
    width: 6px;
    height: 16px;
    margin: 6px 4px;
    background: transparent;
    border: none;
}

QToolBar::handle:horizontal:hover {
    image: url(:/icons/icon_files/grip.svg);
}

QToolBar::handle:vertical {
    image: url(:/icons/icon_files/grip-vertical.svg);
    width: 16px;
    height: 6px;
    margin: 4px 6px;
    background: transparent;
    border: none;
}

/* ===============================================================================
   TOOL BUTTON
   =============================================================================== */
QToolButton {
    background: transparent;
    border: 1px solid transparent;
    border-radius: 3px;
    padding: 4px;
    color: #424242;
}

QToolButton:hover {
    background: #E3F2FD;
    border: 1px solid #BBDEFB;
}

QToolButton:pressed {
    background: #BBDEFB;
    border: 1px solid #90CAF9;
}

QToolButton:checked {
    background: #95C4F3;
    border: 1px solid #1565C0;
}

QToolButton:checked:hover {
    background: #1565C0;
    border: 1px solid #0D47A1;
}

QToolButton:disabled {
    background: transparent;
    border: 1px solid transparent;
    opacity: 1.0;
    color: #A0A0A0;
}

QToolButton:disabled:hover {
    background: transparent;
    border: 1px solid transparent;
}

QToolButton:disabled:pressed {
    background: transparent;
    border: 1px solid transparent;
    padding: 4px;
}

QToolButton:checked:disabled {
    background: #E0E0E0;
    border: 1px solid #D0D0D0;
    opacity: 1.0;
}

QToolButton:checked:disabled:hover {
    background: #E0E0E0;
    border: 1px solid #D0D0D0;
}

QToolButton::menu-indicator {
    image: none;
    width: 0;
    height: 0;
}

/* ===============================================================================
   PUSH BUTTON
   =============================================================================== */
QPushButton {
    background: #FAFAFA;
    border: 1px solid #D0D0D0;
    border-radius: 3px;
    padding: 5px 14px;
    color: #212121;
}

QPushButton:hover {
    background: #F5F5F5;
    border: 1px solid #BDBDBD;
}

QPushButton:pressed {
    background: #EEEEEE;
}

QPushButton:disabled {
    background: #F5F5F5;
    color: #B0B0B0;
    border: 1px solid #E0E0E0;
}

/* ===============================================================================
   LINE EDIT
   =============================================================================== */
QLineEdit {
    background: #FFFFFF;
    border: 1px solid #BDBDBD;
    border-radius: 3px;
    padding: 3px 6px;
    color: #212121;
    selection-background-color: #1976D2;
    selection-color: #FFFFFF;
}

QLineEdit:focus {
    border: 1px solid #1976D2;
}

QLineEdit:disabled {
    background: #F5F5F5;
    color: #B0B0B0;
    border: 1px solid #E0E0E0;
}

/* ===============================================================================
   COMBO BOX
   =============================================================================== */
QComboBox {
    background: #FFFFFF;
    border: 1px solid #BDBDBD;
    border-radius: 3px;
    padding: 3px 8px;
    color: #212121;
    min-width: 60px;
}

QComboBox:hover {
    border: 1px solid #1976D2;
}

QComboBox:disabled {
    background: #F5F5F5;
    color: #B0B0B0;
    border: 1px solid #E0E0E0;
}

QComboBox::drop-down {
    border: none;
    width: 20px;
}

QComboBox QAbstractItemView {
    background: #FFFFFF;
    border: 1px solid #D0D0D0;
    selection-background-color: #E3F2FD;
    selection-color: #1565C0;
    outline: none;
}

/* ===============================================================================
   SCROLL BAR
   =============================================================================== */
QScrollBar:vertical {
    background: #F0F0F0;
    width: 12px;
    margin: 0;
    border: none;
}

QScrollBar::handle:vertical {
    background: #BDBDBD;
    border-radius: 4px;
    min-height: 30px;
}

QScrollBar::handle:vertical:hover {
    background: #757575;
}

QScrollBar::add-line:vertical,
QScrollBar::sub-line:vertical {
    height: 0;
    background: none;
}

QScrollBar::add-page:vertical,
QScrollBar::sub-page:vertical {
    background: none;
}

QScrollBar:horizontal {
    background: #F0F0F0;
    height: 12px;
    margin: 0;
    border: none;
}

QScrollBar::handle:horizontal {
    background: #BDBDBD;
    border-radius: 4px;
    min-width: 30px;
}

QScrollBar::handle:horizontal:hover {
    background: #757575;
}

QScrollBar::add-line:horizontal,
QScrollBar::sub-line:horizontal {
    width: 0;
    background: none;
}

/* ===============================================================================
   TABS
   =============================================================================== */
QTabWidget::pane {
    border: 1px solid #D0D0D0;
    background: #FFFFFF;
}

QTabBar::tab {
    background: #ECECEC;
    border: 1px solid #D0D0D0;
    border-bottom: none;
    padding: 5px 12px;
    color: #424242;
}

QTabBar::tab:selected {
    background: #FFFFFF;
    color: #1565C0;
    font-weight: bold;
}

QTabBar::tab:hover:!selected {
    background: #E3F2FD;
}

/* ===============================================================================
   LIST AND TREE VIEWS
   =============================================================================== */
QListWidget,
QTreeWidget,
QListView,
QTreeView {
    background: #FFFFFF;
    border: 1px solid #E0E0E0;
    outline: none;
    color: #212121;
}

QListWidget::item,
QTreeWidget::item {
    padding: 4px 6px;
    border-bottom: 1px solid #F0F0F0;
}

QListWidget::item:hover,
QTreeWidget::item:hover {
    background: #E3F2FD;
}

QListWidget::item:selected,
QTreeWidget::item:selected {
    background: #1976D2;
    color: #FFFFFF;
}

/* ===============================================================================
   DOCK WIDGET
   =============================================================================== */
QDockWidget {
    titlebar-close-icon: none;
    titlebar-normal-icon: none;
    color: #212121;
}

QDockWidget::title {
    background: #F5F5F5;
    padding: 4px 8px;
    border-bottom: 1px solid #E0E0E0;
    text-align: left;
}

QDockWidget::close-button,
QDockWidget::float-button {
    background: transparent;
    border: none;
    padding: 0;
}

QDockWidget::close-button:hover,
QDockWidget::float-button:hover {
    background: #E0E0E0;
    border-radius: 2px;
}

/* ===============================================================================
   STATUS BAR
   =============================================================================== */
QStatusBar {
    background: #F5F5F5;
    color: #424242;
    border-top: 1px solid #E0E0E0;
}

QStatusBar::item {
    border: none;
}

QStatusBar QLabel {
    color: #424242;
    padding: 0 8px;
}

/* ===============================================================================
   TOOL TIP
   =============================================================================== */
QToolTip {
    background: #FFFFFF;
    color: #212121;
    border: 1px solid #BDBDBD;
    padding: 4px 8px;
    border-radius: 3px;
}

/* ===============================================================================
   SPLITTER
   =============================================================================== */
QSplitter::handle {
    background: #E0E0E0;
}

QSplitter::handle:hover {
    background: #BDBDBD;
}

/* ===============================================================================
   CHECK BOXES
   =============================================================================== */
QCheckBox {
    spacing: 6px;
    color: #212121;
}

QCheckBox:disabled {
    color: #B0B0B0;
}

/* ===============================================================================
   GROUP BOX
   =============================================================================== */
QGroupBox {
    background: transparent;
    border: 1px solid #D0D0D0;
    border-radius: 3px;
    margin-top: 8px;
    padding-top: 8px;
}

QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0 4px;
    color: #424242;
}

/* ===============================================================================
   PARTS WITH A LOOK OF THEIR OWN
   Keyed by object name, so each rule outranks every rule above it as a sheet of
   the widget's own would: a widget given its own sheet is styled again, with all
   its children, whenever it or an ancestor is put into another widget.
   =============================================================================== */

/* The comment popup: red title and author bars, white text, a framed field */
#CommentBar,
#CommentBar > QLabel,
#CommentBar > QPushButton {
    background-color: #e74c3c;
}

#CommentTitle {
    color: white;
    font-weight: bold;
    font-size: 11px;
}

#CommentDetail {
    color: white;
    font-size: 10px;
}

QPushButton#CommentClose {
    background: transparent;
    color: white;
    border: none;
    font-size: 12px;
}

QPushButton#CommentClose:hover {
    background: rgba(255,255,255,0.3);
    border-radius: 3px;
}

QTextEdit#CommentField {
    background-color: #ffffff;
    border: 1px solid #808080;
    font-size: 11px;
}

/* The comments list of the side panel */
QLabel#CommentsHeader {
    font-weight: bold;
    font-size: 13px;
    padding: 4px;
    color: #333333;
}

QListWidget#CommentList {
    border: 1px solid #CCCCCC;
    background: white;
    font-size: 11px;
}

QListWidget#CommentList::item {
    padding: 6px;
    border-bottom: 1px solid #EEEEEE;
}

QListWidget#CommentList::item:selected {
    background: #E7F0FA;
    color: #000000;
}

QListWidget#CommentList::item:hover {
    background: #F5F5F5;
}
)qss";

// Names are given without folder or extension: "grip" becomes ":/icons/icon_files/grip.svg", the
// same form the style sheet writes out in its url() entries.
QString icon_path(const QString& name) {
    return QStringLiteral(":/icons/icon_files/%1.svg").arg(name);
}

// The SVG at `path` drawn at 24 x 24 with every opaque pixel in `color` (its own opacity kept); null when the
// file is not valid SVG.
QPixmap tinted_pixmap(const QString& path, const QColor& color) {
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};

    QPixmap drawing(kIconSide, kIconSide);
    // A new pixmap has undefined content. Whatever alpha were left in it would be taken for part
    // of the drawing and tinted below.
    drawing.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is read as a source in the next step.
        QPainter painter(&drawing);
        // Without a target rectangle the renderer fits the drawing to the whole pixmap, whatever
        // size the file itself gives.
        renderer.render(&painter);
    }

    // Source-in keeps each pixel's own alpha and replaces its colour, so anti-aliased edges stay soft.
    QPixmap tinted(kIconSide, kIconSide);
    tinted.fill(Qt::transparent);
    {
        QPainter painter(&tinted);
        painter.drawPixmap(0, 0, drawing);
        // Has to follow drawPixmap(): source-in multiplies the new alpha by the alpha already
        // there, so over the still empty pixmap it would leave nothing. With an opaque `color`, a
        // black pixel of alpha 128 comes out as `color` at alpha 128, and a pixel of alpha 0 stays
        // clear. A translucent `color` thins the drawing further.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), color);
    }
    return tinted;
}

// An icon built the first time anything asks for its pixels or its sizes, not when it is made; from then on
// it answers exactly as the built icon does (disabled and selected forms included).
class LazyIconEngine final : public QIconEngine {
public:
    // Only stores the function. It may run much later, so whatever it captures must still be valid
    // then.
    explicit LazyIconEngine(std::function<QIcon()> build) : build_(std::move(build)) {}

    // Like the other queries below, this goes through built(), so whichever of them comes first
    // pays for the build.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        built().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return built().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return built().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return built().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return built().availableSizes(mode, state);
    }
    // Asking for nullness builds the icon too, since only the result tells whether there is a
    // picture. Checking isNull() on many icons at start-up would therefore undo the delay.
    bool isNull() override { return built().isNull(); }
    // The same for every instance: it names the kind of engine and cannot tell two icons apart.
    QString key() const override { return QStringLiteral("pelmar-lazy"); }
    // A clone made before the first use copies the pending function and builds for itself; one
    // made later copies the finished icon. The function should therefore give the same picture
    // whenever it is called.
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }

private:
    // Gives the finished icon, building it on the first call. `build_` doubles as the flag for
    // work still to do, so an engine made with an empty function simply answers as a null icon.
    const QIcon& built() {
        if (build_) {
            icon_ = build_();
            // Cleared even when the result is a null icon, so a failed build is not tried again at
            // every paint. This also frees what the function captured.
            build_ = nullptr;
        }
        return icon_;
    }

    std::function<QIcon()> build_;
    QIcon icon_;
};

}  // namespace

QString stylesheet() {
    // The array's size includes the closing zero byte, which would otherwise end up as a character
    // in the string. This relies on kStyleSheet being an array: for a pointer, sizeof would give
    // the pointer's size.
    return QString::fromUtf8(kStyleSheet, int(sizeof(kStyleSheet)) - 1);
}

void apply(QApplication* app) {
    if (!app) return;
    // Comes before the sheet is set, because the sheet's url() images are looked up in these
    // resources.
    resources::init_icons();
    // Setting the sheet styles every widget that already exists, so the call costs least before
    // the windows are made.
    app->setStyleSheet(stylesheet());
}

QIcon icon(const QString& name, const QColor& color) {
    // Runs on each request, so icons can be asked for before apply() was called.
    resources::init_icons();
    const QString path = icon_path(name);
    // Checked now and not at the first paint, so a wrong name is logged when the icon is
    // requested. A file that exists but is not valid SVG shows up only when the icon is built, as
    // a null icon.
    if (!QFile::exists(path)) {
        // A name the code asks for but the resources lack: the entry would show without its picture.
        qWarning("[theme] no icon named \"%s\"", qPrintable(name));
        return {};
    }
    // A default-constructed QColor is invalid, so passing QColor() asks for the file's own
    // colours. This icon does not go through the lazy engine.
    if (!color.isValid()) return QIcon(path);
    // The window makes a few hundred of these for its menus and toolbars at start, and most are never shown.
    return lazy_icon([path, color] {
        // Works on its own copies of `path` and `color`, as it may run long after icon() has
        // returned.
        const QPixmap tinted = tinted_pixmap(path, color);
        return tinted.isNull() ? QIcon() : QIcon(tinted);
    });
}

QIcon lazy_icon(std::function<QIcon()> build) {
    // QIcon takes ownership of the engine. Copies of the icon share it, so a build triggered
    // through one copy serves the others too.
    return QIcon(new LazyIconEngine(std::move(build)));
}

// Only the colour differs: the grey picture is the icon's normal form, not its disabled state, and
// it is drawn as late as any other tinted icon.
QIcon icon_disabled(const QString& name) {
    return icon(name, QColor(QStringLiteral("#C0C0C0")));
}

QWidget* tab_page_parent(QTabWidget* tabs) {
    if (!tabs) return nullptr;
    // Qt names the stack it makes for every tab widget so.
    auto* stack = tabs->findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"),
                                                   Qt::FindDirectChildrenOnly);
    // The cast gives both branches one type, as neither widget class derives from the other. With
    // the fallback to `tabs`, addTab() still works but moves the page into the stack, at the price
    // of styling it again.
    return stack ? static_cast<QWidget*>(stack) : tabs;
}

namespace {

// The action found under this name is the only record that a field has its button; enable() and
// has_clear_button() must agree on it.
constexpr const char* kClearButtonName = "ClearButton";

// Enables its field's clear button a moment after the field is first shown: the field is painted first.
class ClearButtonAfterShow : public QObject {
public:
    // The field is the parent, so this object lives as long as the field and `field_` stays valid
    // while events are filtered. After its one use it stays on, idle, until the field is
    // destroyed.
    explicit ClearButtonAfterShow(QLineEdit* field) : QObject(field), field_(field) {
        field->installEventFilter(this);
    }

    // The button is the field's own action rather than Qt's (QLineEdit::setClearButtonEnabled), which fades
    // in over 160 ms from the first character typed and out after the last: the bar kept changing on screen
    // for that long after a search's result was shown. This one comes and goes with the text at once.
    static void enable(QLineEdit* field) {
        // The first show and the first text both lead here; whichever comes second finds the
        // button and leaves it, so a field never gets two. Null is accepted because the field may
        // be gone when the timer fires.
        if (!field || has_clear_button(field)) return;
        // This overload makes the action a direct child of the field, which is where
        // has_clear_button() looks for it.
        QAction* clear =
            field->addAction(field->style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, field),
                             QLineEdit::TrailingPosition);
        clear->setObjectName(QLatin1String(kClearButtonName));
        // textChanged reports only later changes. When the first text is what brought us here, the
        // field already holds it, and the button has to be visible from the start.
        clear->setVisible(!field->text().isEmpty());
        // The action is the connection's context, so the connection ends with it and the captured
        // pointer is not used afterwards.
        QObject::connect(field, &QLineEdit::textChanged, clear,
                         [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
        // clear() emits textChanged in turn, and that hides the button through the connection
        // above.
        QObject::connect(clear, &QAction::triggered, field, &QLineEdit::clear);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the event before the field does, so nothing of the field is painted at
        // this point; the work is left to a timer.
        if (watched == field_ && event->type() == QEvent::Show) {
            // Once is enough: hiding and showing the field again must not start further timers.
            field_->removeEventFilter(this);
            // The field is also the timer's context, so the call is dropped if the field is
            // destroyed first.
            QPointer<QLineEdit> field(field_);
            QTimer::singleShot(kAfterShowMs, field_, [field] { enable(field); });
        }
        // The event is only watched, never consumed, so the field handles everything as usual.
        return false;
    }

private:
    // Counted from the show event, not from the end of the first paint.
    static constexpr int kAfterShowMs = 50;
    QLineEdit* field_;
};

}  // namespace

// Tells whether the button exists, not whether it can be seen: over an empty field it is there but
// hidden. Null gives false.
bool has_clear_button(const QLineEdit* field) {
    return field && field->findChild<QAction*>(QLatin1String(kClearButtonName), Qt::FindDirectChildrenOnly);
}

void clear_button_after_first_show(QLineEdit* field) {
    if (!field) return;
    // A field already on screen would send no show event until it is hidden and shown again, and
    // one that already holds text needs the button now, so neither waits.
    if (!field->text().isEmpty() || field->isVisible()) {
        ClearButtonAfterShow::enable(field);
        return;
    }
    // Belongs to the field, which deletes it. The timer and the connection below may both fire: a
    // field shown at 0 ms and typed into at 20 ms gets its button at 20, and the timer at 50 finds
    // it there and changes nothing.
    new ClearButtonAfterShow(field);
    // Typed into before the moment after showing came (or without being shown): the button comes now.
    QObject::connect(
        field, &QLineEdit::textChanged, field, [field] { ClearButtonAfterShow::enable(field); },
        Qt::SingleShotConnection);
}

}  // namespace pelmar::ui::theme
