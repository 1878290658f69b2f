#include "ui/viewer/viewer_event_forwarder.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/viewer_interaction.h"

namespace pelmar::ui::viewer {

ViewerEventForwarder::ViewerEventForwarder(ViewerInteraction& interaction, ViewerContextMenu& menus,
                                           QObject* parent)
    : QObject(parent), interaction_(interaction), menus_(menus) {}

void ViewerEventForwarder::attach(QWidget* viewer, QWidget* page_area) {
    viewer_ = viewer;
    page_area_ = page_area;
    if (viewer_) viewer_->installEventFilter(this);
    if (page_area_) page_area_->installEventFilter(this);
}

bool ViewerEventForwarder::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewer_ && watched != page_area_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Wheel:
            // Taken here or not at all: a wheel step the viewer leaves alone must not reach the scroll area's
            // own wheel scrolling.
            interaction_.wheel(static_cast<QWheelEvent*>(event));
            return true;
        case QEvent::KeyPress: {
            // A key the page area leaves unaccepted travels on to the viewer (and from there to the window):
            // it was decided once already, so the viewer's filter lets it pass untouched.
            if (watched == viewer_ && event == passed_on_) {
                passed_on_ = nullptr;
                return false;
            }
            interaction_.key_press(static_cast<QKeyEvent*>(event));
            if (event->isAccepted()) return true;
            if (watched == page_area_) passed_on_ = event;
            return false;
        }
        case QEvent::MouseButtonPress:
            interaction_.mouse_press(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            interaction_.mouse_move(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            interaction_.mouse_release(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonDblClick:
            interaction_.mouse_double_click(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // Menu positions are page-area pixels, like every other position the interaction takes.
            const QPoint pos =
                (watched == page_area_ || !page_area_) ? e->pos() : page_area_->mapFrom(viewer_, e->pos());
            menus_.exec(pos, e->globalPos(), viewer_);
            e->accept();
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace pelmar::ui::viewer
