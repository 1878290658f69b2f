/*
 * Gives interaction code under test a working set of viewer objects without a real window. The
 * constructor copies the bridge's page sizes into the layout and the location model, then points
 * the coordinate map at both, so at() can turn page points into pixels. The code under test reads
 * its state through the overrides, and what it asks for lands in public fields that a test sets
 * beforehand or checks afterwards. Those fields are not linked to the map or the layout.
 */
#pragma once

#include <QList>
#include <QSizeF>

#include "bridge/ipdf_bridge.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "handlers/location_brain.h"
#include "tests/bus/recording_handler.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_hooks.h"

namespace pelmar::test {

// The viewer side of the interaction tests: real layout, location model, coordinate map, text layers and
// annotation model over a bridge, a router with the real command table, and a record of every request the
// interaction makes of the viewer. Pages are laid out continuously at zoom 1, scroll (0, 0).
class TestViewerHooks : public ui::viewer::ViewerHooks {
public:
    // The page sizes and viewport in brain_ are stored under this id and map_ looks them up by it,
    // so the same value must go to both.
    static constexpr int kTab = 7;

    // Dereferences `bridge` at once, so it must be non-null and already hold its document. Page
    // sizes and count are read only here; later changes to the document do not reach them.
    explicit TestViewerHooks(IPdfBridge* bridge) : bridge_(bridge), map_(&brain_), layers_(bridge, 20) {
        router_.load_contracts(all_contracts());
        QList<QSizeF> sizes;
        for (int p = 0; p < bridge->page_count(); ++p) sizes << bridge->page_size(p);
        layout_.set_mode(ui::viewer::PageLayout::Continuous);
        layout_.set_page_sizes(sizes);
        brain_.set_all_page_sizes(kTab, sizes);
        brain_.set_viewport(kTab, QSize(1000, 900));
        map_.set_tab_id(kTab);
        map_.set_layout(&layout_);
        map_.set_zoom(1.0);
        // Same width as the viewport given to brain_ above; change the two together.
        map_.set_viewport_width(1000);
        map_.set_scroll(QPointF(0, 0));
        pages_ = sizes.size();
    }

    // Widget pixel of a page point.
    QPoint at(int page, QPointF pdf) const { return map_.page_pdf_to_widget(page, pdf).toPoint(); }

    // The interface's getters are const but return mutable objects, hence the casts here and
    // below. Writing through them is defined only while the hooks object itself is not declared
    // const.
    CommandRouter* router() const override { return const_cast<CommandRouter*>(&router_); }
    IPdfBridge* bridge() const override { return bridge_; }
    ui::viewer::CoordinateMap* map() const override { return const_cast<ui::viewer::CoordinateMap*>(&map_); }
    ui::viewer::TextLayerManager* text_layers() const override {
        return const_cast<ui::viewer::TextLayerManager*>(&layers_);
    }
    ui::viewer::AnnotationLayer* annotations() const override {
        return const_cast<ui::viewer::AnnotationLayer*>(&layer_);
    }
    ui::viewer::AnnotationHistory* history() const override {
        return const_cast<ui::viewer::AnnotationHistory*>(&history_);
    }
    bool has_document() const override { return document; }
    // Separate from the zoom in map_: after changing zoom_value, a test that needs matching pixels
    // must also call map()->set_zoom().
    double zoom() const override { return zoom_value; }
    int current_page() const override { return page; }
    void refresh_annotations() override { ++refreshes; }
    void repaint_view() override { ++repaints; }
    void show_comment_popup(int id, int, const QString& type, const QRectF&, const QString&) override {
        popups << qMakePair(id, type);
        popup_visible = true;
        layer_.set_selected(id);
    }
    // Leaves the `popups` record and the selection in layer_ as they were.
    void hide_comment_popup() override { popup_visible = false; }
    void update_popup_position() override {}
    bool comment_popup_visible() const override { return popup_visible; }
    int tab_id() const override { return kTab; }
    int page_count() const override { return pages_; }
    int layout_mode() const override { return layout; }
    ui::viewer::ToolMode tool_mode() const override { return mode; }
    void set_tool_mode(ui::viewer::ToolMode m) override { mode = m; }
    // Recorded, not applied: request_zoom(1.5) appends 1.5 while zoom() still answers 1.0.
    void request_zoom(double z) override { zoom_requests << z; }
    void set_zoom_anchor(const QPoint& p) override { anchor = p; }
    QPointF scroll() const override { return scroll_value; }
    // Stored for scroll() only; map_ stays at (0, 0), so at() gives the same pixels as before.
    void set_scroll(const QPointF& s) override { scroll_value = s; }
    void request_page_navigation(int delta) override { navigations << delta; }
    void set_view_cursor(Qt::CursorShape shape) override { cursor = shape; }
    QWidget* view_widget() const override { return widget; }
    // A page with no entry reads as 0 and is not added to the hash.
    int view_rotation(int p) const override { return rotations.value(p); }
    void set_view_rotation(int p, int degrees) override { rotations[p] = degrees; }
    // Shares its counter with fit_page(), so `fits` tells how many requests came, not which.
    void fit_width() override { ++fits; }
    void fit_page() override { ++fits; }

    // Recorded requests and settable state.
    bool document = true;
    double zoom_value = 1.0;
    int page = 0;
    int layout = 1;
    ui::viewer::ToolMode mode = ui::viewer::ToolMode::Hand;
    QPointF scroll_value;
    QWidget* widget = nullptr;
    QList<double> zoom_requests;
    QList<int> navigations;
    QList<QPair<int, QString>> popups;
    QHash<int, int> rotations;
    QPoint anchor;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool popup_visible = false;
    int refreshes = 0;
    int repaints = 0;
    int fits = 0;

    CommandRouter router_;

private:
    IPdfBridge* bridge_;
    // Declared before map_, which receives its address in the constructor.
    LocationBrain brain_;
    ui::viewer::PageLayout layout_;
    ui::viewer::CoordinateMap map_;
    ui::viewer::TextLayerManager layers_;
    ui::viewer::AnnotationLayer layer_;
    ui::viewer::AnnotationHistory history_;
    int pages_ = 0;
};

}  // namespace pelmar::test
