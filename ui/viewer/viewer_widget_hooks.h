#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include "ui/viewer/viewer_hooks.h"

namespace pelmar::ui::viewer {

class ViewerWidget;

// ViewerHooks over a ViewerWidget's public interface, so the widget's interaction layer needs no code of its
// own in the widget beyond forwarding events. The router and bridge are the ones the widget was built with
// (it does not hand them out). The comment popup is any widget the window gives (the comment panel's popup);
// this object places, shows and hides it and reports what it should show by comment_popup_shown. Neither the
// widget, the router, the bridge nor the popup is owned. GUI thread only.
class ViewerWidgetHooks : public QObject, public ViewerHooks {
    Q_OBJECT
public:
    ViewerWidgetHooks(ViewerWidget& viewer, CommandRouter* router, IPdfBridge* bridge,
                      QObject* parent = nullptr);

    // The popup to place; null hides nothing and places nothing (the selection still changes).
    void set_comment_popup(QWidget* popup) { popup_ = popup; }
    QWidget* comment_popup() const { return popup_; }
    // The end of the link line at the annotation (viewer pixels) while the popup is shown.
    QPoint popup_anchor() const { return anchor_; }

    CommandRouter* router() const override { return router_; }
    IPdfBridge* bridge() const override { return bridge_; }
    CoordinateMap* map() const override;
    TextLayerManager* text_layers() const override;
    AnnotationLayer* annotations() const override;
    AnnotationHistory* history() const override;
    bool has_document() const override;
    double zoom() const override;
    double zoom_target() const override;
    int current_page() const override;
    void refresh_annotations() override;
    void repaint_view() override;
    void show_comment_popup(int id, int page, const QString& type, const QRectF& rect,
                            const QString& contents) override;
    void focus_comment_popup() override;
    void hide_comment_popup() override;
    void update_popup_position() override;
    bool comment_popup_visible() const override;
    int tab_id() const override;
    int page_count() const override;
    int layout_mode() const override;
    ToolMode tool_mode() const override;
    void set_tool_mode(ToolMode mode) override;
    void request_zoom(double zoom) override;
    void set_zoom_anchor(const QPoint& widget_point) override;
    QPointF scroll() const override;
    void set_scroll(const QPointF& scroll) override;
    void request_page_navigation(int delta) override;
    void set_view_cursor(Qt::CursorShape shape) override;
    QWidget* view_widget() const override;
    int view_rotation(int page) const override;
    void set_view_rotation(int page, int degrees) override;
    void fit_width() override;
    void fit_page() override;

signals:
    // The popup was placed for this annotation; its owner fills title, date and text.
    void comment_popup_shown(int id, int page, const QString& type, const QRectF& rect,
                             const QString& contents);
    // The shown popup should take the keyboard (it was opened to be edited).
    void comment_popup_focus_requested();

private:
    ViewerWidget& viewer_;
    CommandRouter* router_;
    IPdfBridge* bridge_;
    QPointer<QWidget> popup_;
    QPoint anchor_;
};

}  // namespace pelmar::ui::viewer
