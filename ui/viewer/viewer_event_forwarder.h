#pragma once

#include <QObject>

namespace pelmar::ui::viewer {

class ViewerContextMenu;
class ViewerInteraction;

// Hands a viewer's wheel, key, mouse and context-menu events to its interaction layer and context menus, by
// an event filter on the viewer and its page area, and consumes them there. A key the interaction leaves
// unaccepted is handled exactly once: it passes on to the viewer's parents (window shortcuts) untouched, and
// the viewer itself must not act on it either (ViewerWidget::keyPressEvent ignores every key). The viewer's
// own event handlers can do the same forwarding instead; one of the two, not both. Neither object is owned;
// both must outlive the filter's installation (the forwarder removes nothing when they die first, so parent
// it to the viewer).
class ViewerEventForwarder : public QObject {
    Q_OBJECT
public:
    ViewerEventForwarder(ViewerInteraction& interaction, ViewerContextMenu& menus, QObject* parent = nullptr);

    // Installs the filter on `viewer` and on `page_area`.
    void attach(QWidget* viewer, QWidget* page_area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ViewerInteraction& interaction_;
    ViewerContextMenu& menus_;
    QWidget* viewer_ = nullptr;
    QWidget* page_area_ = nullptr;
    // The key event the page area left unaccepted, on its way up to the viewer (Qt propagates the same
    // object); identity only, never dereferenced.
    const QEvent* passed_on_ = nullptr;
};

}  // namespace pelmar::ui::viewer
