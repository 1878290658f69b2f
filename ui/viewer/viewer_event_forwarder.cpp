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
            interaction_.wheel(static_cast<QWheelEvent*>(event));
            return event->isAccepted();
        case QEvent::KeyPress:
            interaction_.key_press(static_cast<QKeyEvent*>(event));
            return event->isAccepted();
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
            const QPoint pos = (watched == page_area_ || !page_area_) ? e->pos() : page_area_->mapFrom(viewer_, e->pos());
            menus_.exec(pos, e->globalPos(), viewer_);
            e->accept();
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace pelmar::ui::viewer
