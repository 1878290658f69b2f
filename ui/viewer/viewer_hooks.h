#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <Qt>

#include "ui/viewer/tool_mode.h"

class QWidget;

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar

namespace pelmar::ui::viewer {

class AnnotationHistory;
class AnnotationLayer;
class CoordinateMap;
class TextLayerManager;

// What the viewer's interaction helpers (text selection, gestures, comments, annotation editing, input and
// context menus) need of the viewer they serve: its parts, by pointer, and a few calls back into it. The
// viewer implements this; tests implement it over real parts without a widget. Pointers may be null, and each
// helper then does nothing where it would need them. Nothing here is owned by the helpers. GUI thread only.
class ViewerHooks {
public:
    virtual ~ViewerHooks() = default;

    virtual CommandRouter* router() const = 0;
    virtual IPdfBridge* bridge() const = 0;
    virtual CoordinateMap* map() const = 0;
    virtual TextLayerManager* text_layers() const = 0;
    virtual AnnotationLayer* annotations() const = 0;
    virtual AnnotationHistory* history() const = 0;

    virtual bool has_document() const = 0;
    virtual double zoom() const = 0;
    virtual int current_page() const = 0;

    // Marks the annotation paint layer stale and repaints.
    virtual void refresh_annotations() = 0;
    // Repaints without touching the cached layers.
    virtual void repaint_view() = 0;
    // Fills, places and shows the comment popup for an annotation and makes it the selected one.
    virtual void show_comment_popup(int id, int page, const QString& type, const QRectF& rect,
                                    const QString& contents) = 0;
    // Gives the keyboard to the shown comment popup's text, caret at its end, so what the user types next
    // goes into the note; nothing when no popup is shown.
    virtual void focus_comment_popup() {}
    // Hides the comment popup when it is shown.
    virtual void hide_comment_popup() = 0;
    // Re-places a shown popup after the selected annotation moved or changed size.
    virtual void update_popup_position() = 0;
    virtual bool comment_popup_visible() const = 0;

    // View state and requests used by the input handling.
    virtual int tab_id() const = 0;
    virtual int page_count() const = 0;
    virtual int layout_mode() const = 0;
    virtual ToolMode tool_mode() const = 0;
    virtual void set_tool_mode(ToolMode mode) = 0;
    // The zoom a step builds on: the zoom still waiting for the debounce when there is one, else the
    // applied zoom. Steps taken faster than the debounce add up instead of replacing each other.
    virtual double zoom_target() const { return zoom(); }
    // A debounced zoom request and the widget point it keeps fixed.
    virtual void request_zoom(double zoom) = 0;
    virtual void set_zoom_anchor(const QPoint& widget_point) = 0;
    virtual QPointF scroll() const = 0;
    virtual void set_scroll(const QPointF& scroll) = 0;
    // The viewer emits page_navigation_requested(delta).
    virtual void request_page_navigation(int delta) = 0;
    // The pointer shape over the page area.
    virtual void set_view_cursor(Qt::CursorShape shape) = 0;
    // The widget the input belongs to (focus, child editors); may be null in tests.
    virtual QWidget* view_widget() const = 0;

    // Context-menu view actions: a page's view rotation (degrees) and setting it, and the fit requests.
    virtual int view_rotation(int page) const = 0;
    virtual void set_view_rotation(int page, int degrees) = 0;
    virtual void fit_width() = 0;
    virtual void fit_page() = 0;
};

}  // namespace pelmar::ui::viewer
