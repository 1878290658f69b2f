#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ui/dialogs/text_properties_data.h"

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar

namespace pelmar::ui::panels {
class CommentPopup;
}

namespace pelmar::ui::viewer {

class ViewerContextMenu;
class ViewerEventForwarder;
class ViewerInteraction;
class ViewerWidget;
class ViewerWidgetHooks;

// Paints the interaction layer's search highlights, edit overlay, selection and caret over a viewer's page
// area, and the line from the comment popup (when one is shown) to its annotation: a transparent child of the
// page area that covers it and takes no input.
class InteractionOverlay : public QWidget {
    Q_OBJECT
public:
    InteractionOverlay(ViewerWidget& viewer, ViewerInteraction& interaction);
    void set_comment_popup(QWidget* popup) { popup_ = popup; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewerWidget& viewer_;
    ViewerInteraction& interaction_;
    QPointer<QWidget> popup_;
};

// Everything a viewer needs for input beyond scrolling and showing pages, attached to a ViewerWidget from the
// outside: the hooks over the widget, the interaction layer, the context menus, the event forwarder and the
// painting overlay, with the widget's tool, document and zoom signals connected, the interaction's text
// signals re-emitted as the widget's own, and the menus' "Text Properties…" entries opening the text
// properties dialog over the viewer (its Close sends the edited record back through the menus' apply slots);
// and the viewer's comment popup, a child of the page area that the hooks place and fill and whose typed text
// becomes the comment-edit command. A child of the viewer, so it dies with it. The router and bridge are the
// viewer's (not owned). GUI thread only.
class ViewerTools : public QObject {
    Q_OBJECT
public:
    ViewerTools(ViewerWidget& viewer, CommandRouter* router, IPdfBridge* bridge);
    ~ViewerTools() override;

    ViewerWidgetHooks& hooks() { return *hooks_; }
    ViewerInteraction& interaction() { return *interaction_; }
    ViewerContextMenu& menus() { return *menus_; }
    // Null only while the viewer is being destroyed.
    panels::CommentPopup* comment_popup() const;

    // Runs the text properties dialog over `data` for the text selection (`annotation_id` -1) or an
    // annotation.
    void open_text_properties(int annotation_id, const ui::dialogs::TextPropertiesData& data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ViewerWidget& viewer_;
    std::unique_ptr<ViewerWidgetHooks> hooks_;
    std::unique_ptr<ViewerInteraction> interaction_;
    std::unique_ptr<ViewerContextMenu> menus_;
    ViewerEventForwarder* forwarder_ = nullptr;  // child of this
    // The page area and the overlay (its child) can die before this object while the viewer is destroyed.
    QPointer<QWidget> page_area_;
    QPointer<InteractionOverlay> overlay_;
    QPointer<panels::CommentPopup> popup_;
};

}  // namespace pelmar::ui::viewer
