#include <QSignalSpy>
#include <QTest>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <optional>

#include <atomic>
#include <chrono>
#include <thread>

#include "bridge/detail/idle_heap_release.h"
#include "bridge/detail/page_image_memory.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "handlers/location_brain.h"
#include "support/layout/id_generator.h"
#include "support/layout/page_layout.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/support/log_capture.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/page_painter.h"
#include "ui/viewer/prefetch_throttle.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/rotation_handler.h"
#include "ui/viewer/text_layer_manager.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::Annotation;
using pelmar::LocationBrain;
using pelmar::test::FakeBridge;
using pelmar::ui::viewer::AddCommand;
using pelmar::ui::viewer::AnnotationView;
using pelmar::ui::viewer::PageLayout;
using pelmar::ui::viewer::PrefetchThrottle;
using pelmar::ui::viewer::ViewerWidget;

namespace {

int next_tab() {
    static int tab = 100;
    return ++tab;
}

// A shown viewer of 800 x 600 bound to a fresh tab, over a bridge of `pages` pages of `size`.
struct Fixture {
    explicit Fixture(int pages, QSizeF size = QSizeF(600, 800)) {
        bridge.pages = pages;
        bridge.size = size;
        viewer = std::make_unique<ViewerWidget>(nullptr, &bridge, nullptr);
        viewer->resize(800, 600);
        viewer->show();
        tab = next_tab();
        viewer->set_tab_id(tab);
    }
    ~Fixture() {
        viewer.reset();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
    }
    // Opens and waits for the load (read on its worker, taken in from the event loop) to finish.
    void open() { load(*viewer, bridge.pages); }
    static void load(ViewerWidget& viewer, int pages) {
        QSignalSpy loaded(&viewer, &ViewerWidget::load_finished);
        viewer.on_document_opened(QStringLiteral("/tmp/doc.pdf"), pages);
        if (loaded.isEmpty()) QVERIFY(loaded.wait(30000));
    }
    QSize vp() const { return viewer->viewport()->size(); }

    FakeBridge bridge;
    std::unique_ptr<ViewerWidget> viewer;
    int tab = 0;
};

// The colour FakeBridge paints `page` in.
QColor colour_of(int page) {
    return QColor::fromHsv((page * 37) % 360, 200, 230);
}

// The middle of the page's part of the viewport.
QPoint centre_of(const Fixture& f, int page) {
    const PageLayout::PageInfo info = f.viewer->page_layout().page_info(page);
    const QRectF shown =
        QRectF(info.pos - f.viewer->scroll(), info.size) & QRectF(QPointF(0, 0), QSizeF(f.vp()));
    return shown.center().toPoint();
}

using Progress = QList<QPair<QString, int>>;

Progress progress_of(const QSignalSpy& spy) {
    Progress out;
    for (const QList<QVariant>& args : spy) out.append({args[0].toString(), args[1].toInt()});
    return out;
}

}  // namespace

class TestViewerWidget : public QObject {
    Q_OBJECT

private slots:
    void reportsLoadProgress_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<Progress>("expected");
        QTest::newRow("45 pages") << 45
                                  << Progress{{"Preparing document…", 5},
                                              {"Loading page sizes 20 / 45…", 18},
                                              {"Loading page sizes 40 / 45…", 31},
                                              {"Loading page sizes 45 / 45…", 35},
                                              {"Opening cache…", 40},
                                              {"Loading annotations 20 / 45…", 62},
                                              {"Loading annotations 40 / 45…", 84},
                                              {"Loading annotations 45 / 45…", 90},
                                              {"Ready", 100}};
        QTest::newRow("no pages") << 0
                                  << Progress{{"Preparing document…", 5},
                                              {"Opening cache…", 40},
                                              {"Ready", 100}};
    }
    void reportsLoadProgress() {
        QFETCH(int, pages);
        QFETCH(Progress, expected);
        Fixture f(pages);
        QSignalSpy progress(f.viewer.get(), &ViewerWidget::load_progress);
        QSignalSpy finished(f.viewer.get(), &ViewerWidget::load_finished);
        QSignalSpy state(f.viewer.get(), &ViewerWidget::document_state_changed);
        QSignalSpy replaced(f.viewer.get(), &ViewerWidget::document_replaced);
        f.open();
        QCOMPARE(progress_of(progress), expected);
        // Once, as the load starts: the end of the load replaces nothing.
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(replaced[0][0].toBool(), true);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), true);
        QCOMPARE(state.size(), 1);
        QVERIFY(f.viewer->has_document());
    }

    void loadsWithoutBridgeAndFinishesReady() {
        ViewerWidget viewer(nullptr, nullptr, nullptr);
        viewer.set_tab_id(next_tab());
        QSignalSpy progress(&viewer, &ViewerWidget::load_progress);
        Fixture::load(viewer, 3);
        QCOMPARE(progress.last()[0].toString(), QStringLiteral("Ready"));
        QVERIFY(viewer.render_page_to_image(0).isNull());
    }

    void loadsAnnotationsFromBridgeWithFreshLoadedIds() {
        pelmar::test::LogCapture log;
        Fixture f(3);
        Annotation square;
        square.page = 1;
        square.type = "Square";
        square.rect = QRectF(100, 100, 50, 50);
        square.color = QColor();  // invalid: shown black
        square.alpha = 0;         // shown opaque
        f.bridge.annotations[1] = {square, square};
        f.open();
        QCOMPARE(f.viewer->annotation_layer().count(), 2);
        const QList<AnnotationView> views = f.viewer->annotation_layer().page_annotations(1);
        QVERIFY(views[0].id >= pelmar::IdGenerator::kLoadedFirst);
        QCOMPARE(views[1].id, views[0].id + 1);
        QCOMPARE(views[0].color, QColor(0, 0, 0));
        QCOMPARE(views[0].opacity, 255);
        QVERIFY(log.contains("[Viewer] annotations loaded: 0 from cache, 3 from PDFium"));
        f.open();  // a reload clears the layer first and draws new ids
        QCOMPARE(f.viewer->annotation_layer().count(), 2);
        QVERIFY(f.viewer->annotation_layer().page_annotations(1)[0].id > views[1].id);
    }

    void clearsUndoHistoryOnOpenAndClose() {
        Fixture f(3);
        f.open();
        AnnotationView view;
        view.id = 42;
        view.page = 0;
        view.type = "Highlight";
        view.rect = QRectF(10, 10, 10, 10);
        f.viewer->annotation_history().push(std::make_unique<AddCommand>(view), f.viewer->annotation_layer());
        QVERIFY(f.viewer->annotation_history().can_undo());
        f.viewer->on_document_closed();
        QVERIFY(!f.viewer->annotation_history().can_undo());
        f.open();
        f.viewer->annotation_history().push(std::make_unique<AddCommand>(view), f.viewer->annotation_layer());
        QVERIFY(f.viewer->annotation_history().undo(f.viewer->annotation_layer()));
        f.open();  // a document opened over another one
        QVERIFY(!f.viewer->annotation_history().can_redo());
        QVERIFY(!f.viewer->annotation_history().undo(f.viewer->annotation_layer()));
    }

    void closingEmptiesViewAndLocationContext() {
        Fixture f(3);
        f.open();
        QVERIFY(LocationBrain::instance().has_context(f.tab));
        QSignalSpy state(f.viewer.get(), &ViewerWidget::document_state_changed);
        QSignalSpy replaced(f.viewer.get(), &ViewerWidget::document_replaced);
        QSignalSpy page(f.viewer.get(), &ViewerWidget::current_page_derived);
        f.viewer->on_document_closed();
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(replaced[0][0].toBool(), false);
        QVERIFY(!f.viewer->has_document());
        QCOMPARE(f.viewer->page_count(), 0);
        QCOMPARE(f.viewer->render_cache().size(), 0);
        QVERIFY(!LocationBrain::instance().has_context(f.tab));
        QCOMPARE(state.size(), 1);
        QCOMPARE(state[0][0].toBool(), false);
        QCOMPARE(page.size(), 1);
        QVERIFY(f.viewer->document_path().isEmpty());
    }

    void bindsToTabOnce() {
        ViewerWidget viewer(nullptr, nullptr, nullptr);
        viewer.set_tab_id(0);
        viewer.set_tab_id(-3);
        QCOMPARE(viewer.tab_id(), 0);
        QVERIFY(!viewer.property("tab_id").isValid());
        const int tab = next_tab();
        viewer.set_tab_id(tab);
        QCOMPARE(viewer.property("tab_id").toInt(), tab);
        QCOMPARE(viewer.render_cache().tab_id(), tab);
    }

    void changesToolAndPointerOnlyOnChange() {
        Fixture f(2);
        QSignalSpy tool(f.viewer.get(), &ViewerWidget::tool_mode_changed);
        f.viewer->set_tool_mode(pelmar::ui::viewer::ToolMode::Select);
        f.viewer->set_tool_mode(pelmar::ui::viewer::ToolMode::Select);
        QCOMPARE(tool.size(), 1);
        QCOMPARE(tool[0][0].toInt(), 1);
        QCOMPARE(f.viewer->viewport()->cursor().shape(), Qt::IBeamCursor);
        f.open();  // a load returns to the Hand tool
        QCOMPARE(f.viewer->tool_mode(), pelmar::ui::viewer::ToolMode::Hand);
        QCOMPARE(f.viewer->viewport()->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(tool.size(), 2);
    }

    void documentEnabledEmitsOnlyOnChange() {
        ViewerWidget viewer(nullptr, nullptr, nullptr);
        QSignalSpy state(&viewer, &ViewerWidget::document_state_changed);
        viewer.set_document_enabled(true);
        QCOMPARE(state.size(), 1);
        QVERIFY(viewer.has_document());
        viewer.set_document_enabled(true);
        QCOMPARE(state.size(), 1);
    }

    void convertsWithoutDocumentToZero() {
        ViewerWidget viewer(nullptr, nullptr, nullptr);
        viewer.set_tab_id(next_tab());
        QCOMPARE(viewer.widget_to_pdf(QPoint(30, 40)), QPointF(0, 0));
        QCOMPARE(viewer.pdf_to_widget_rect(QRectF(10, 10, 0, 20)), QRectF(0, 0, 0, 0));
    }

    void mapsCurrentPageRectangleYUp() {
        Fixture f(3);
        f.open();
        const QRectF r = f.viewer->pdf_to_widget_rect(QRectF(100, 700, 50, 20));
        const QPointF top_left = f.viewer->pdf_to_widget(QPointF(100, 720));
        QCOMPARE(r.topLeft(), top_left);
        QCOMPARE(r.size(), QSizeF(50, 20));
    }

    void anchoredZoomKeepsPointUnderAnchor_data() {
        QTest::addColumn<bool>("anchored");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("anchor (100, 50)") << true << QPointF(0, 400) << QPointF(100, 850);
        QTest::newRow("no anchor") << false << QPointF(30, 400) << QPointF(60, 800);
    }
    void anchoredZoomKeepsPointUnderAnchor() {
        QFETCH(bool, anchored);
        QFETCH(QPointF, start);
        QFETCH(QPointF, expected);
        Fixture f(10, QSizeF(1000, 800));
        f.open();
        f.viewer->set_scroll(start);
        QCOMPARE(f.viewer->scroll(), start);
        if (anchored) f.viewer->set_zoom_anchor(QPoint(100, 50));
        QSignalSpy zoomed(f.viewer.get(), &ViewerWidget::zoom_changed);
        f.viewer->on_zoom_changed(2.0);
        QCOMPARE(f.viewer->zoom(), 2.0);
        QCOMPARE(f.viewer->scroll(), expected);
        QCOMPARE(f.viewer->verticalScrollBar()->value(), int(expected.y()));
        QCOMPARE(zoomed.size(), 1);
        QCOMPARE(f.viewer->coordinate_map().zoom(), 2.0);
        QCOMPARE(LocationBrain::instance().zoom(f.tab), 2.0);
        QCOMPARE(LocationBrain::instance().scroll(f.tab), expected);
    }

    void clampsAppliedZoom_data() {
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("applied");
        QTest::newRow("25") << 25.0 << 10.0;
        QTest::newRow("0.01") << 0.01 << 0.1;
        QTest::newRow("-1") << -1.0 << 1.0;
    }
    void clampsAppliedZoom() {
        QFETCH(double, factor);
        QFETCH(double, applied);
        Fixture f(2);
        f.open();
        f.viewer->on_zoom_changed(factor);
        QCOMPARE(f.viewer->zoom(), applied);
    }

    // One zoom step shows at once; the steps of a burst that follow it are applied together when it ends.
    void appliesOneZoomStepAtOnceAndABurstTogether() {
        Fixture f(5);
        f.open();
        QSignalSpy zoomed(f.viewer.get(), &ViewerWidget::zoom_changed);
        f.viewer->set_zoom(1.2);
        QCOMPARE(f.viewer->zoom(), 1.2);
        QCOMPARE(zoomed.size(), 1);
        f.viewer->set_zoom(1.3);
        f.viewer->set_zoom(1.5);
        f.viewer->set_zoom(1.2);  // equals the applied zoom: ignored, 1.5 stays pending
        QCOMPARE(f.viewer->zoom(), 1.2);
        QCOMPARE(f.viewer->zoom_target(), 1.5);
        QVERIFY(zoomed.wait(30000));
        QCOMPARE(zoomed.size(), 2);
        QCOMPARE(zoomed[1][0].toDouble(), 1.5);
        QCOMPARE(f.viewer->zoom(), 1.5);
        QVERIFY(!zoomed.wait(250));
    }

    void fitsCurrentPageAtOnce_data() {
        QTest::addColumn<bool>("whole_page");
        QTest::newRow("width") << false;
        QTest::newRow("page") << true;
    }
    void fitsCurrentPageAtOnce() {
        QFETCH(bool, whole_page);
        Fixture f(3, QSizeF(400, 1000));
        f.open();
        QSignalSpy zoomed(f.viewer.get(), &ViewerWidget::zoom_changed);
        if (whole_page) {
            f.viewer->apply_fit_page();
        } else {
            f.viewer->apply_fit_width();
        }
        QCOMPARE(zoomed.size(), 1);
        const double width_fit = (f.viewer->width() - 40) / 400.0;
        const double height_fit = (f.viewer->height() - 40) / 1000.0;
        QCOMPARE(f.viewer->zoom(), whole_page ? std::min(width_fit, height_fit) : width_fit);
    }

    void twoPageModeNeverScrollsSideways() {
        Fixture f(6, QSizeF(900, 800));
        f.open();
        f.viewer->on_layout_mode_changed(PageLayout::TwoPage);
        f.viewer->set_scroll(QPointF(300, 100));
        QCOMPARE(f.viewer->scroll(), QPointF(0, 100));
        QCOMPARE(f.viewer->horizontalScrollBar()->maximum(), 0);
    }

    void tracksCurrentPageWhileScrolling() {
        Fixture f(10);
        f.open();
        QSignalSpy derived(f.viewer.get(), &ViewerWidget::current_page_derived);
        const double vh = f.vp().height();
        // The viewport's middle lands in page 3 (tops 0, 808, 1616, 2424, ...).
        f.viewer->set_scroll(QPointF(0, 2424 + 100 - vh / 2));
        QCOMPARE(f.viewer->current_page(), 3);
        QCOMPARE(derived.size(), 1);
        QCOMPARE(derived[0][0].toInt(), 3);
        // Through the scroll bar, as the user drags it.
        f.viewer->verticalScrollBar()->setValue(int(5 * 808 + 50 - vh / 2));
        QCOMPARE(f.viewer->current_page(), 5);
        QCOMPARE(f.viewer->scroll().y(), double(int(5 * 808 + 50 - vh / 2)));
        // The middle inside the 8-pixel gap goes to the nearer page.
        f.viewer->set_scroll(QPointF(0, 808 * 2 - 2 - vh / 2));
        QCOMPARE(f.viewer->current_page(), 2);
    }

    void pageJumpDoesNotDeriveAnotherPage() {
        Fixture f(20, QSizeF(100, 100));  // pages far shorter than half the viewport
        f.open();
        QSignalSpy derived(f.viewer.get(), &ViewerWidget::current_page_derived);
        f.viewer->scroll_to_page(2);
        QCOMPARE(f.viewer->current_page(), 2);
        QCOMPARE(f.viewer->scroll().y(), 216.0);
        QCOMPARE(derived.size(), 1);
        f.viewer->on_current_page_changed(4);
        QCOMPARE(f.viewer->current_page(), 4);
        QCOMPARE(f.viewer->scroll().y(), 432.0);
        QCOMPARE(f.viewer->verticalScrollBar()->value(), 432);  // the bar follows the jump
        f.viewer->scroll_to_page(40);                           // out of range
        QCOMPARE(f.viewer->current_page(), 4);
    }

    void scrollsHitCharactersToAThirdOfHeight() {
        Fixture f(5);
        f.bridge.set_line(3, QString(19, QChar('a')), 72, 700);
        f.bridge.set_line(3, "b", 72, 500);  // character 19, alone on its line
        f.open();
        QSignalSpy derived(f.viewer.get(), &ViewerWidget::current_page_derived);
        f.viewer->scroll_to_hit_chars(3, 50, 10);  // limited to character 19
        const double expected = 3 * 808 + (800 - 500) - f.viewer->height() / 3.0;
        // The page's text is read on a worker: the view reaches the line once it is in.
        QTRY_COMPARE(f.viewer->scroll().y(), expected);
        QCOMPARE(f.viewer->current_page(), 3);
        QCOMPARE(derived.last()[0].toInt(), 3);
    }

    void emptyHitRectangleJumpsToPageTop() {
        Fixture f(5);
        f.open();
        f.viewer->set_scroll(QPointF(0, 300));
        f.viewer->scroll_to_hit(2, QRectF());
        QCOMPARE(f.viewer->scroll(), QPointF(0, 1616));
        f.viewer->scroll_to_hit(1, QRectF(72, 400, 30, 10));
        QCOMPARE(f.viewer->scroll().y(), 808 + (800 - 400) - f.viewer->height() / 3.0);
    }

    void switchesLayoutModes() {
        Fixture f(10);
        f.open();
        f.viewer->on_layout_mode_changed(9);
        QCOMPARE(f.viewer->current_layout_mode(), int(PageLayout::Continuous));
        f.viewer->scroll_to_page(5);
        f.viewer->on_layout_mode_changed(PageLayout::TwoPage);
        QVERIFY(f.viewer->is_snap_mode());
        QCOMPARE(f.viewer->scroll().y(), f.viewer->page_layout().page_info(4).pos.y());
        QCOMPARE(f.viewer->render_cache().size(), 0);
        f.viewer->update_scrollbars();
        QCOMPARE(f.viewer->horizontalScrollBar()->maximum(), 0);
    }

    void widePagesGetHorizontalRangeInContinuousMode() {
        Fixture f(3, QSizeF(2000, 800));
        f.open();
        f.viewer->update_scrollbars();
        QCOMPARE(f.viewer->horizontalScrollBar()->maximum(), 2000 - f.vp().width());
    }

    void rereadsPageSizesWhenPageCountChanges() {
        Fixture f(3);
        f.open();
        f.bridge.set_line(2, "old page three");
        QVERIFY(f.viewer->text_layers().get(2));
        f.bridge.pages = 4;
        f.bridge.sizes[3] = QSizeF(300, 200);
        f.viewer->on_page_count_changed(4);
        QCOMPARE(f.viewer->page_count(), 4);
        QCOMPARE(f.viewer->page_layout().page_sizes().size(), 4);
        // The location model answers hit tests from its own list: it must know the new page's real size.
        QCOMPARE(LocationBrain::instance().page_size(f.tab, 3), QSizeF(300, 200));
        f.bridge.pages = 2;
        f.viewer->on_page_count_changed(2);
        QVERIFY(!LocationBrain::instance().has_page(f.tab, 3));
        QVERIFY(!f.viewer->text_layers().is_cached(2));  // text of the old numbering is gone
    }

    void viewRotationLeavesScrollAlone() {
        Fixture f(4);
        f.open();
        f.viewer->set_scroll(QPointF(0, 500));
        f.viewer->set_view_rotation(2, 90);
        QCOMPARE(f.viewer->rotation().rotation(2), 90);
        f.viewer->set_view_rotation(2, 0);
        QCOMPARE(f.viewer->rotation().rotation(2), 0);
        QCOMPARE(f.viewer->scroll(), QPointF(0, 500));
    }

    // A page turned a quarter on screen gets a slot of its turned size: it fills the slot and leaves its
    // neighbours alone, and page points (annotations, selection, hits) turn with it.
    void viewRotationTurnsSlotImageAndHits() {
        Fixture f(3, QSizeF(300, 400));
        f.open();
        f.viewer->set_view_rotation(0, 90);
        const PageLayout& layout = f.viewer->page_layout();
        QCOMPARE(layout.page_info(0).size, QSizeF(400, 300));
        QCOMPARE(layout.page_info(1).pos.y(), 308.0);
        const auto& map = f.viewer->coordinate_map();
        const QPointF o = map.page_origin_widget(0);
        const QColor page0 = QColor::fromHsv(0, 200, 230);
        const QPoint far_end(int(o.x()) + 390, int(o.y()) + 10);
        const QPoint gap(int(o.x()) + 10, int(o.y()) + 304);
        QTRY_COMPARE(f.viewer->viewport()->grab().toImage().pixelColor(far_end).rgb(), page0.rgb());
        QCOMPARE(f.viewer->viewport()->grab().toImage().pixelColor(gap), QColor(0x80, 0x80, 0x80));
        // The unturned page's top-left corner is the turned slot's top-right corner.
        const QPointF now = map.page_origin_widget(0);
        QCOMPARE(map.page_pdf_to_widget(0, QPointF(0, 400)), now + QPointF(400, 0));
        const auto hit = map.widget_to_page_pdf(map.page_pdf_to_widget(0, QPointF(100, 250)));
        QCOMPARE(hit.page, 0);
        QVERIFY(std::abs(hit.pdf_point.x() - 100) < 1e-9 && std::abs(hit.pdf_point.y() - 250) < 1e-9);
        const QRectF r = map.page_pdf_to_widget(0, QRectF(0, 300, 100, 100));  // the page's top-left block
        QCOMPARE(r, QRectF(now + QPointF(300, 0), QSizeF(100, 100)));
    }

    // The document holds the turn now: the old image goes, the engine's turned size is the slot, and page
    // points turn with the image without a view turn on top.
    void documentRotationDropsTheTurnedPage() {
        Fixture f(3, QSizeF(300, 400));
        f.open();
        QTRY_VERIFY(f.viewer->render_cache().contains(0, 1.0));
        f.bridge.sizes[0] = QSizeF(400, 300);
        f.viewer->on_page_rotated(0, 90);
        QVERIFY(!f.viewer->render_cache().contains(0, 1.0));
        QCOMPARE(f.viewer->page_layout().page_info(0).size, QSizeF(400, 300));
        QCOMPARE(f.viewer->rotation().rotation(0), 0);
        QCOMPARE(f.viewer->display_rotation(0), 90);
        const QPointF o = f.viewer->coordinate_map().page_origin_widget(0);
        QCOMPARE(f.viewer->coordinate_map().page_pdf_to_widget(0, QPointF(0, 400)), o + QPointF(400, 0));
        QTRY_VERIFY(f.viewer->render_cache().contains(0, 1.0));
    }

    // Keys the viewer leaves unaccepted are not handled by the scroll area a second time.
    void keysTheViewerLeavesDoNothing_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("expected_y");
        QTest::newRow("TwoPage Down") << int(PageLayout::TwoPage) << int(Qt::Key_Down) << 0.0;
        QTest::newRow("Single Down") << int(PageLayout::Single) << int(Qt::Key_Down) << 0.0;
        QTest::newRow("Continuous PageDown") << int(PageLayout::Continuous) << int(Qt::Key_PageDown) << 0.0;
        QTest::newRow("Continuous Up at the top") << int(PageLayout::Continuous) << int(Qt::Key_Up) << 0.0;
        QTest::newRow("Continuous Down") << int(PageLayout::Continuous) << int(Qt::Key_Down) << 40.0;
    }
    void keysTheViewerLeavesDoNothing() {
        QFETCH(int, layout);
        QFETCH(int, key);
        QFETCH(double, expected_y);
        Fixture f(10);
        f.open();
        f.viewer->on_layout_mode_changed(layout);
        QCOMPARE(f.viewer->scroll(), QPointF(0, 0));
        QTest::keyClick(f.viewer->viewport(), Qt::Key(key));
        QCOMPARE(f.viewer->scroll().y(), expected_y);
        QCOMPARE(f.viewer->verticalScrollBar()->value(), int(expected_y));
    }

    // Zoom steps faster than the debounce build on the zoom still waiting, not on the applied one.
    void zoomStepsAddUp_data() {
        QTest::addColumn<bool>("wheel");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("expected");
        QTest::newRow("ten Ctrl+wheel clicks") << true << 10 << std::pow(1.1, 10);
        QTest::newRow("forty zoom-in steps") << false << 40 << 8.0;
        QTest::newRow("there and back") << true << 0 << 1.0;
    }
    void zoomStepsAddUp() {
        QFETCH(bool, wheel);
        QFETCH(int, steps);
        QFETCH(double, expected);
        Fixture f(5);
        f.open();
        QSignalSpy zoomed(f.viewer.get(), &ViewerWidget::zoom_changed);
        QWidget* area = f.viewer->viewport();
        auto wheel_step = [area](int delta) {
            const QPointF at(100, 100);
            QWheelEvent event(at, area->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area, &event);
        };
        if (steps == 0) {
            for (int i = 0; i < 3; ++i) wheel_step(120);
            for (int i = 0; i < 3; ++i) wheel_step(-120);
            QVERIFY(!zoomed.wait(300));
            QCOMPARE(f.viewer->zoom(), expected);
            return;
        }
        for (int i = 0; i < steps; ++i) {
            if (wheel)
                wheel_step(120);
            else  // what the window's Zoom In does: a step on the zoom still waiting
                f.viewer->set_zoom(std::min(f.viewer->zoom_target() * 1.1, 8.0));
        }
        // The first step showed at once, the rest of the burst together at its end.
        QCOMPARE(zoomed.size(), 1);
        QVERIFY(zoomed.wait(30000));
        QCOMPARE(zoomed.size(), 2);
        QVERIFY(qFuzzyCompare(f.viewer->zoom(), expected));
    }

    void fitPageShowsTheWholePage() {
        Fixture f(10);
        f.open();
        f.viewer->scroll_to_page(3);
        f.viewer->scroll_by(QPointF(0, 300));
        QCOMPARE(f.viewer->current_page(), 3);
        QSignalSpy zoomed(f.viewer.get(), &ViewerWidget::zoom_changed);
        f.viewer->apply_fit_page();
        QCOMPARE(zoomed.size(), 1);
        QCOMPARE(f.viewer->current_page(), 3);
        const PageLayout::PageInfo info = f.viewer->page_layout().page_info(3);
        const QRectF shown(info.pos - f.viewer->scroll(), info.size);
        QVERIFY2(QRectF(QPointF(0, 0), QSizeF(f.vp())).contains(shown),
                 qPrintable(QStringLiteral("page at %1,%2 %3x%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())));
    }

    // Back to a smaller zoom after zooming in (Fit Page after 400%): the first picture at the new zoom shows
    // the page from its image at the larger zoom, scaled down, before any render of it finishes; the render
    // at the new zoom then takes its place.
    void backToASmallerZoomShowsThePageBeforeItsRender_data() {
        QTest::addColumn<double>("zoomed_in");
        QTest::newRow("from 400%") << 4.0;
        QTest::newRow("from 200%") << 2.0;
    }
    void backToASmallerZoomShowsThePageBeforeItsRender() {
        QFETCH(double, zoomed_in);
        Fixture f(3, QSizeF(300, 400));
        f.open();
        f.viewer->on_zoom_changed(zoomed_in);
        QTRY_VERIFY_WITH_TIMEOUT(
            (f.viewer->viewport()->grab(), f.viewer->render_cache().contains(0, zoomed_in)), 30000);
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const size_t renders_before = f.bridge.render_order().size();
        f.bridge.gated = true;
        const auto open_gate = qScopeGuard([&f] {
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        f.viewer->apply_fit_page();
        const double fit = f.viewer->zoom();
        QVERIFY(fit < zoomed_in);
        f.viewer->viewport()->grab();
        QVERIFY(f.viewer->render_cache().contains(0, fit));
        QCOMPARE(f.bridge.render_order().size(), renders_before);
        QCOMPARE(f.viewer->viewport()->grab().toImage().pixelColor(centre_of(f, 0)).rgb(),
                 colour_of(0).rgb());
        f.bridge.gated = false;
        f.bridge.gate.release(100);
        const pelmar::ui::viewer::RenderCache::Key key{0, pelmar::ui::viewer::RenderCache::bucket_zoom(fit),
                                                       -1};
        QTRY_VERIFY_WITH_TIMEOUT((f.viewer->viewport()->grab(), !f.viewer->render_cache().is_stale(key)),
                                 30000);
    }

    // Back to Fit Page from 400% when the page at Fit Page is drawn within the paint's wait: the first picture
    // at the new zoom is that page drawn afresh, not a stand-in made from its image at 400%.
    void theFirstPictureAtANewZoomIsThePageDrawnAtIt() {
        Fixture f(3, QSizeF(300, 400));
        f.open();
        f.viewer->on_zoom_changed(4.0);
        QTRY_VERIFY_WITH_TIMEOUT((f.viewer->viewport()->grab(), f.viewer->render_cache().contains(0, 4.0)), 30000);
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        f.bridge.started.tryAcquire(f.bridge.started.available());
        f.bridge.gated = true;
        // The page's render takes 30 ms once it has started; the paint may wait longer than it would on its
        // own, as a loaded machine may draw slowly.
        f.viewer->set_new_zoom_render_wait(10000);
        std::thread drawn([&f] {
            if (!f.bridge.started.tryAcquire(1, 30000)) return;
            QThread::msleep(30);
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        const auto join = qScopeGuard([&f, &drawn] {
            f.bridge.started.release();
            drawn.join();
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        f.viewer->apply_fit_page();
        const QImage first = f.viewer->viewport()->grab().toImage();
        const pelmar::ui::viewer::RenderCache::Key key{
            0, pelmar::ui::viewer::RenderCache::bucket_zoom(f.viewer->zoom()), -1};
        QVERIFY(f.viewer->zoom() < 4.0);
        QVERIFY2(f.viewer->render_cache().contains(0, f.viewer->zoom()) && !f.viewer->render_cache().is_stale(key),
                 "the first picture at Fit Page was a stand-in");
        QCOMPARE(first.pixelColor(centre_of(f, 0)).rgb(), colour_of(0).rgb());
    }

    // A close look is most often left for Fit Page, at a zoom the pages may never have been drawn at (a page
    // of another size than those read before it). Once the view is still at 400%, the pages Fit Page shows are
    // drawn, and back at Fit Page the first picture has them, drawn at that zoom, without a render; unless
    // their images and those on screen would pass the cache's budget, where each would push out another.
    void aCloseLookDrawsWhatFitPageShows_data() {
        QTest::addColumn<bool>("within_budget");
        QTest::newRow("within the budget") << true;
        QTest::newRow("past the budget") << false;
    }
    void aCloseLookDrawsWhatFitPageShows() {
        using pelmar::ui::viewer::RenderCache;
        QFETCH(bool, within_budget);
        Fixture f(3, QSizeF(300, 400));
        f.open();
        const double fit = std::min((f.viewer->height() - 40) / 400.0, (f.viewer->width() - 40) / 300.0);
        const RenderCache::Key key{0, RenderCache::bucket_zoom(fit), -1};
        QVERIFY(!f.viewer->render_cache().contains(0, fit));
        f.viewer->on_zoom_changed(4.0);
        QTRY_VERIFY_WITH_TIMEOUT((f.viewer->viewport()->grab(), f.viewer->render_cache().contains(0, 4.0)), 30000);
        if (!within_budget) f.viewer->render_cache().set_byte_budget(1);
        const auto still = [&f] {
            RenderCache::render_pool()->waitForDone(30000);
            QTest::qWait(400);
            f.viewer->viewport()->grab();
            RenderCache::render_pool()->waitForDone(30000);
            QCoreApplication::processEvents();
        };
        if (within_budget) {
            QTRY_VERIFY_WITH_TIMEOUT((f.viewer->viewport()->grab(), f.viewer->render_cache().contains(0, fit)),
                                     30000);
        }
        still();
        const size_t renders_before = f.bridge.render_order().size();
        still();
        QCOMPARE(f.bridge.render_order().size(), renders_before);
        QCOMPARE(f.viewer->render_cache().contains(0, fit), within_budget);
        if (!within_budget) return;
        f.bridge.gated = true;
        const auto open_gate = qScopeGuard([&f] {
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        f.viewer->apply_fit_page();
        QCOMPARE(RenderCache::bucket_zoom(f.viewer->zoom()), key.zoom);
        const QImage first = f.viewer->viewport()->grab().toImage();
        QVERIFY2(!f.viewer->render_cache().is_stale(key), "the first picture at Fit Page was a stand-in");
        QCOMPARE(f.bridge.render_order().size(), renders_before);
        QCOMPARE(first.pixelColor(centre_of(f, 0)).rgb(), colour_of(0).rgb());
    }

    // A page far larger than the view read at the zoom the document opened at is no close look: nothing is
    // drawn for a Fit Page nobody came from.
    void aLargePageReadAtItsZoomDrawsNothingForFitPage() {
        using pelmar::ui::viewer::RenderCache;
        Fixture f(3, QSizeF(1200, 1600));
        f.open();
        const double fit = std::min((f.viewer->height() - 40) / 1600.0, (f.viewer->width() - 40) / 1200.0);
        QVERIFY(f.viewer->zoom() >= 2 * fit);
        QElapsedTimer still;
        still.start();
        while (still.elapsed() < 1500) {
            f.viewer->viewport()->grab();
            RenderCache::render_pool()->waitForDone(30000);
            QTest::qWait(100);
        }
        QVERIFY(f.viewer->render_cache().contains(0, f.viewer->zoom()));
        QVERIFY(!f.viewer->render_cache().contains(0, fit));
    }

    // Two pages in the view, the reader's in the middle and the bottom of the one before at the top: the
    // engine draws the reader's first.
    void thePageInTheMiddleOfTheViewRendersFirst() {
        Fixture f(12);
        f.open();
        f.bridge.takes_engine = true;
        const PageLayout::PageInfo middle = f.viewer->page_layout().page_info(6);
        f.viewer->set_scroll(QPointF(f.viewer->scroll().x(), middle.pos.y() - 150));
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const QRectF shown(middle.pos - f.viewer->scroll(), middle.size);
        QVERIFY(shown.contains(QRectF(QPointF(0, 0), QSizeF(f.vp())).center()));
        QVERIFY(shown.top() > 0);
        f.viewer->render_cache().clear();
        const size_t before = f.bridge.render_order().size();
        f.viewer->invalidate_all_layers();
        f.viewer->viewport()->grab();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const std::vector<int> order = f.bridge.render_order();
        QVERIFY(order.size() >= before + 2);
        QCOMPARE(order[before], 6);
        QCOMPARE(order[before + 1], 5);
    }

    // A render that finished while the view was busy (its handover queued behind the next paint) is in that
    // paint, not only in one after it.
    void aPaintShowsTheRendersFinishedBeforeIt() {
        Fixture f(12);
        f.open();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        f.bridge.gated = true;
        const auto open_gate = qScopeGuard([&f] {
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        f.viewer->scroll_to_page(8);
        const auto shows_page = [&f](const QImage& image) {
            return image.pixelColor(centre_of(f, 8)).rgb() == colour_of(8).rgb();
        };
        // The sheet stands in while the page renders; the render then finishes with no event handled.
        QVERIFY(!shows_page(f.viewer->viewport()->grab().toImage()));
        f.bridge.gated = false;
        f.bridge.gate.release(100);
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QVERIFY(shows_page(f.viewer->viewport()->grab().toImage()));
    }

    // A page the reader looked at (the first one, shown at open, or one read further on) keeps its image
    // while many pages are paged past and the last page is shown: going back to it (Home after End) shows it
    // at once from that image, with no render.
    void goingBackToAPageLookedAtNeedsNoRender_data() {
        QTest::addColumn<int>("looked_at");
        QTest::newRow("the first page, shown at open") << 0;
        QTest::newRow("a page read further on") << 6;
    }
    void goingBackToAPageLookedAtNeedsNoRender() {
        QFETCH(int, looked_at);
        Fixture f(40);
        f.open();
        f.viewer->scroll_to_page(looked_at);
        const auto shows = [&f](int page) {
            return f.viewer->viewport()->grab().toImage().pixelColor(centre_of(f, page)).rgb() ==
                   colour_of(page).rgb();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(looked_at), 30000);
        // Read for a second.
        QTest::qWait(1000);
        // Paged past one after the other, each shown only until its image is there, up to the last page.
        for (int page = looked_at + 1; page < f.bridge.pages; ++page) {
            f.viewer->scroll_to_page(page);
            QTRY_VERIFY_WITH_TIMEOUT(shows(page), 30000);
        }
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const size_t renders_before = f.bridge.render_order().size();
        f.viewer->scroll_to_page(looked_at);
        QVERIFY(shows(looked_at));
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const std::vector<int> order = f.bridge.render_order();
        QVERIFY(std::find(order.begin() + qsizetype(renders_before), order.end(), looked_at) == order.end());
    }

    // Once the view has rested after a scroll, End and Home show what they jump to from images drawn ahead:
    // the window's first picture after the key has every page of it, and the engine is asked for none. Right
    // after a zoom, with no scroll since, nothing is drawn ahead.
    void endsShowAtOnceAfterARest_data() {
        QTest::addColumn<int>("resting_on");
        QTest::addColumn<double>("zoom");  // 0: the zoom the document opened at
        QTest::addColumn<int>("read_on");  // the page scrolled to after the zoom; -1: none
        QTest::addColumn<int>("jump_to");
        QTest::addColumn<bool>("drawn_ahead");
        QTest::newRow("End from a page read") << 3 << 0.0 << -1 << 39 << true;
        // At a zoom the first page was never drawn at.
        QTest::newRow("Home from a page read further on") << 20 << 1.25 << 21 << 0 << true;
        QTest::newRow("End right after a zoom") << 20 << 1.25 << -1 << 39 << false;
    }
    void endsShowAtOnceAfterARest() {
        using pelmar::ui::viewer::RenderCache;
        QFETCH(int, resting_on);
        QFETCH(double, zoom);
        QFETCH(int, read_on);
        QFETCH(int, jump_to);
        QFETCH(bool, drawn_ahead);
        // Pages lower than the view: the last page shows under the end of the one above it.
        Fixture f(40, QSizeF(500, 400));
        f.open();
        const auto shows = [&f](int page) {
            return f.viewer->viewport()->grab().toImage().pixelColor(centre_of(f, page)).rgb() ==
                   colour_of(page).rgb();
        };
        f.viewer->scroll_to_page(resting_on);
        QTRY_VERIFY_WITH_TIMEOUT(shows(resting_on), 30000);
        if (zoom > 0) {
            f.viewer->on_zoom_changed(zoom);
            QTRY_VERIFY_WITH_TIMEOUT(shows(resting_on), 30000);
        }
        if (read_on >= 0) {
            f.viewer->scroll_to_page(read_on);
            QTRY_VERIFY_WITH_TIMEOUT(shows(read_on), 30000);
        }
        QTest::qWait(int(RenderCache::kRestMs) + 300);
        RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        if (!drawn_ahead) {
            QVERIFY(!f.viewer->render_cache().contains(jump_to, f.viewer->zoom()));
            return;
        }
        const size_t renders_before = f.bridge.render_order().size();
        f.bridge.gated = true;
        const auto open_gate = qScopeGuard([&f] {
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        f.viewer->on_current_page_changed(jump_to);
        const QImage first = f.viewer->viewport()->grab().toImage();
        QList<int> shown;
        for (const PageLayout::PageInfo& info : f.viewer->page_layout().visible_pages(f.viewer->scroll(), f.vp()))
            if (QRectF(info.pos - f.viewer->scroll(), info.size).intersects(QRectF(QPointF(0, 0), QSizeF(f.vp()))))
                shown.append(info.page);
        QVERIFY(shown.contains(jump_to));
        QCOMPARE(shown.size(), 2);
        // Drawn at this zoom, not a stand-in from another (which would show the same colour).
        for (const int page : std::as_const(shown)) {
            QCOMPARE(first.pixelColor(centre_of(f, page)).rgb(), colour_of(page).rgb());
            QVERIFY(f.viewer->render_cache().contains(page, f.viewer->zoom()));
            QVERIFY(!f.viewer->render_cache().is_stale({page, RenderCache::bucket_zoom(f.viewer->zoom()), -1}));
        }
        QCOMPARE(f.bridge.render_order().size(), renders_before);
    }

    // A jump (the last page, a page chosen) or a zoom asks for the page it shows at once, before the window
    // paints: the window lays out and paints its other parts first, and the page's render need not wait for
    // that. No event is handled after the step here, so no paint can be what asked for it.
    void aJumpOrAZoomAsksForItsPageBeforeThePaint_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("page");
        // Not the last page: once the view has rested, that one is drawn ahead (endsShowAtOnceAfterARest).
        QTest::newRow("a page gone to") << QStringLiteral("page") << 30;
        QTest::newRow("a page scrolled to") << QStringLiteral("scroll to page") << 17;
        QTest::newRow("a zoom step") << QStringLiteral("zoom") << 0;
        QTest::newRow("Fit Page") << QStringLiteral("fit page") << 0;
    }
    void aJumpOrAZoomAsksForItsPageBeforeThePaint() {
        QFETCH(QString, step);
        QFETCH(int, page);
        Fixture f(40);
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(
            f.viewer->viewport()->grab().toImage().pixelColor(centre_of(f, 0)).rgb() == colour_of(0).rgb(),
            30000);
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const size_t before = f.bridge.render_order().size();
        if (step == QLatin1String("page"))
            f.viewer->on_current_page_changed(page);
        else if (step == QLatin1String("scroll to page"))
            f.viewer->scroll_to_page(page);
        else if (step == QLatin1String("zoom"))
            f.viewer->set_zoom(f.viewer->zoom() * 1.5);
        else
            f.viewer->apply_fit_page();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        const std::vector<int> order = f.bridge.render_order();
        QVERIFY2(std::find(order.begin() + qsizetype(before), order.end(), page) != order.end(),
                 "the page was not asked for before a paint");
    }

    // A word chosen by double click in the Hand tool is drawn, not only copied.
    void doubleClickSelectionIsDrawn() {
        Fixture f(2);
        f.bridge.set_line(0, "hello world");
        f.open();
        QCOMPARE(f.viewer->tool_mode(), pelmar::ui::viewer::ToolMode::Hand);
        const QPoint at = f.viewer->coordinate_map().page_pdf_to_widget(0, QPointF(75, 705)).toPoint();
        const QColor page0 = QColor::fromHsv(0, 200, 230);
        QTRY_COMPARE(f.viewer->viewport()->grab().toImage().pixelColor(at).rgb(), page0.rgb());
        QSignalSpy selected(f.viewer.get(), &ViewerWidget::text_selection_changed);
        QTest::mouseDClick(f.viewer->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected[0][1].toString(), QStringLiteral("hello"));
        QVERIFY(f.viewer->viewport()->grab().toImage().pixelColor(at).rgb() != page0.rgb());
    }

    // At zoom 8 a whole page image would be about 124 MB: only the tiles under the viewport are rendered and
    // kept, and the page still shows.
    void highZoomRendersTilesNotWholePages() {
        Fixture f(4, QSizeF(612, 792));
        f.open();
        f.viewer->on_zoom_changed(8.0);
        f.viewer->set_scroll(QPointF(2000, 2500));
        const QPoint middle(f.vp().width() / 2, f.vp().height() / 2);
        const QColor page0 = QColor::fromHsv(0, 200, 230);
        QTRY_VERIFY((f.viewer->viewport()->grab(), f.bridge.region_renders.load() > 0));
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
        QCoreApplication::processEvents();
        QCOMPARE(f.viewer->viewport()->grab().toImage().pixelColor(middle).rgb(), page0.rgb());
        QCOMPARE(f.bridge.whole_renders_above_zoom_2.load(), 0);
        QVERIFY(!f.viewer->render_cache().contains(0, 8.0));
        // A screen's worth of 512-pixel tiles plus the zoom-1 images: far below one whole page.
        QVERIFY2(f.viewer->render_cache().bytes() < (qint64(24) << 20),
                 qPrintable(QString::number(f.viewer->render_cache().bytes())));
    }

    // At 400% on a small page beside a page of large photographs (1247 x 1984 pt), the neighbour's whole
    // image would be some 150 MB: the pages around are prefetched only where their whole image keeps to the
    // limit the page on screen keeps to.
    void prefetchBesideALargePageKeepsToTheByteLimit_data() {
        QTest::addColumn<int>("large_page");
        QTest::newRow("next page") << 3;
        QTest::newRow("page before") << 1;
        QTest::newRow("two pages on") << 4;
    }
    void prefetchBesideALargePageKeepsToTheByteLimit() {
        QFETCH(int, large_page);
        Fixture f(6, QSizeF(300, 400));
        f.bridge.sizes.insert(large_page, QSizeF(1247, 1984));
        f.open();
        f.viewer->on_zoom_changed(4.0);
        f.viewer->scroll_to_page(2);
        QCOMPARE(f.viewer->current_page(), 2);
        auto& cache = f.viewer->render_cache();
        const auto small_neighbours_in = [&] {
            for (int page : {0, 1, 3, 4})
                if (page != large_page && !cache.contains(page, 4.0)) return false;
            return true;
        };
        // The neighbours go out once the user has been still a moment: each paint may send them. Once the
        // small ones are in, the large one was asked for before them or is on its way, if it was asked for at
        // all.
        QTRY_VERIFY_WITH_TIMEOUT(
            (PrefetchThrottle::reset(), f.viewer->viewport()->grab(), small_neighbours_in()), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!cache.image_coming(large_page), 30000);
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        QVERIFY(!cache.contains(large_page, 4.0));
        QVERIFY2(
            f.bridge.largest_whole_render_bytes.load() <= pelmar::ui::viewer::PagePainter::kWholePageLimit,
            qPrintable(QString::number(f.bridge.largest_whole_render_bytes.load())));
    }

    // Zoomed in step by step to about 400%, each step leaves images of the page on screen and of those beside
    // it at that zoom; a fresh view keeps 64 MB of them at most (the steps' images alone come to some 200 MB
    // on these A4 pages), and the page still shows.
    void zoomingInStepByStepKeepsToTheDefaultBudget() {
        Fixture f(6, QSizeF(595, 842));
        f.open();
        f.viewer->scroll_to_page(2);
        auto& cache = f.viewer->render_cache();
        double zoom = 1.0;
        qint64 most = 0;
        for (int step = 0; step < 15; ++step) {
            zoom *= 1.1;
            f.viewer->on_zoom_changed(zoom);
            for (int round = 0; round < 3; ++round) {
                PrefetchThrottle::reset();
                f.viewer->viewport()->grab();
                pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
                QCoreApplication::processEvents();
            }
            most = std::max(most, cache.bytes());
        }
        QVERIFY2(most <= (qint64(64) << 20), qPrintable(QString::number(most)));
        const QPoint middle(f.vp().width() / 2, f.vp().height() / 2);
        QTRY_COMPARE(f.viewer->viewport()->grab().toImage().pixelColor(middle).rgb(),
                     colour_of(f.viewer->current_page()).rgb());
    }

    // The memory kept for the next page images is only held once the user has left the window: a view that has
    // been still a while lets it go (and hands the heap's free memory back), whether it was paged or zoomed last.
    void aStillViewLetsGoOfThePageImageMemoryItKept_data() {
        QTest::addColumn<bool>("zoomed");
        QTest::newRow("paged") << false;
        QTest::newRow("zoomed") << true;
    }
    void aStillViewLetsGoOfThePageImageMemoryItKept() {
        QFETCH(bool, zoomed);
        Fixture f(6);
        f.open();
        auto& memory = pelmar::detail::PageImageMemory::shared();
        // Two large page images let go, as renders at two zooms leave them: blocks of 10 and 14 MB (whole 2 MB
        // pages), or one larger block taken twice.
        {
            const QImage smaller = memory.image(QSize(1200, 1800));
            const QImage larger = memory.image(QSize(1600, 2000));
        }
        const qsizetype kept_before = memory.kept_bytes();
        QVERIFY(kept_before >= qsizetype(24) << 20);
        if (zoomed)
            f.viewer->on_zoom_changed(2.0);
        else
            f.viewer->scroll_to_page(3);
        f.viewer->viewport()->repaint();
        // All but the newest block, which the next page at its size takes.
        QTRY_VERIFY_WITH_TIMEOUT(memory.kept_bytes() <= qsizetype(16) << 20,
                                 pelmar::detail::IdleHeapRelease::kStillMs + 10000);
    }

    // A reader who stopped keeps the page images on screen and beside them, and those of what Home and End
    // show; those of the pages passed on the way go once the view has been still a while, whichever way the
    // reader paged.
    void aStillViewKeepsOnlyThePagesNearWhatItShows_data() {
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("passed");
        QTest::newRow("paged forward") << 14 << 8;
        QTest::newRow("paged back") << 2 << 8;
    }
    void aStillViewKeepsOnlyThePagesNearWhatItShows() {
        QFETCH(int, stop);
        QFETCH(int, passed);
        Fixture f(20);
        f.open();
        auto& cache = f.viewer->render_cache();
        const double zoom = f.viewer->zoom();
        for (int page = 0; page <= 14; ++page) {
            f.viewer->scroll_to_page(page);
            f.viewer->viewport()->repaint();
            QTRY_VERIFY(cache.contains(page, zoom));
        }
        f.viewer->scroll_to_page(stop);
        f.viewer->viewport()->repaint();
        QTRY_VERIFY(cache.contains(stop, zoom));
        QVERIFY(cache.contains(passed, zoom));
        const qint64 held = cache.bytes();
        QTRY_VERIFY_WITH_TIMEOUT(!cache.contains(passed, zoom),
                                 pelmar::detail::IdleHeapRelease::kStillMs + 10000);
        QVERIFY(cache.contains(stop, zoom));
        QVERIFY(cache.bytes() < held);
        // The view wants its page and the margin painted ahead around it (the pages before and after), and
        // keeps two pages beyond those; Home and End show the first and the last, with that margin.
        const QList<int> ends{0, 1, f.bridge.pages - 2, f.bridge.pages - 1};
        for (int page = 0; page < f.bridge.pages; ++page)
            if (std::abs(page - stop) > 3 && !ends.contains(page))
                QVERIFY2(!cache.contains(page, zoom), qPrintable(QStringLiteral("page %1 is kept").arg(page)));
    }

    // A document whose pages differ in size is laid out with each page's own size from the first paint on, so
    // the first page is drawn where it stays once every size is read.
    void firstLayoutHasEachPagesOwnSize_data() {
        QTest::addColumn<int>("wide_page");
        QTest::addColumn<QSizeF>("wide_size");
        QTest::newRow("a wide page further on") << 4 << QSizeF(1400, 800);
        QTest::newRow("a tall page further on") << 2 << QSizeF(600, 2000);
        QTest::newRow("a wide last page") << 9 << QSizeF(1100, 600);
    }
    void firstLayoutHasEachPagesOwnSize() {
        QFETCH(int, wide_page);
        QFETCH(QSizeF, wide_size);
        Fixture f(10);
        f.bridge.sizes.insert(wide_page, wide_size);
        QSignalSpy loaded(f.viewer.get(), &ViewerWidget::load_finished);
        f.viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"), f.bridge.pages);
        const QList<QSizeF> first_sizes = f.viewer->page_layout().page_sizes();
        const QPointF first_place = f.viewer->page_layout().page_info(0).pos - f.viewer->scroll();
        if (loaded.isEmpty()) QVERIFY(loaded.wait(30000));
        QCOMPARE(first_sizes.value(wide_page), wide_size);
        QCOMPARE(first_sizes, f.viewer->page_layout().page_sizes());
        QCOMPARE(f.viewer->page_layout().page_info(0).pos - f.viewer->scroll(), first_place);
    }

    // The paint never waits for the engine: a page not rendered yet shows as an empty sheet at once and its
    // image follows.
    void paintDoesNotWaitForTheEngine() {
        Fixture f(3);
        f.open();
        f.viewer->render_cache().clear();
        f.bridge.gated = true;
        // The render is held until the paint has answered, or for 30 s when the paint waits for it instead.
        QSemaphore painted;
        std::atomic<bool> rendering_let_go{false};
        std::thread releaser([&] {
            static_cast<void>(painted.tryAcquire(1, 30000));
            rendering_let_go = true;
            f.bridge.gate.release(100);
        });
        // A failed check returns early: the thread is still joined, so the failure is reported, not an abort.
        const auto join = qScopeGuard([&] {
            painted.release();
            if (releaser.joinable()) releaser.join();
            f.bridge.gated = false;
        });
        f.viewer->invalidate_all_layers();
        const QImage first = f.viewer->viewport()->grab().toImage();
        const bool waited = rendering_let_go.load();
        painted.release();
        const QPointF origin = f.viewer->coordinate_map().page_origin_widget(0);
        const QPoint inside(int(origin.x()) + 300, int(origin.y()) + 300);
        QCOMPARE(first.pixelColor(inside), QColor(Qt::white));
        QVERIFY2(!waited, "the paint waited for the page's render");
        const QColor page0 = QColor::fromHsv(0, 200, 230);
        QTRY_COMPARE_WITH_TIMEOUT(f.viewer->viewport()->grab().toImage().pixelColor(inside).rgb(),
                                  page0.rgb(), 30000);
    }

    // What waits for the first page (the document cache, the outline) runs on the GUI thread: it starts once
    // the page's own image is on screen, not at a sheet painted while that image is still rendering, which it
    // would hold off the screen. A page whose image never comes counts as shown a little later.
    void pageCountsAsShownOnceItsImageIsOnScreen_data() {
        QTest::addColumn<bool>("renders");
        QTest::newRow("image held, then drawn") << true;
        QTest::newRow("image never comes") << false;
    }
    void pageCountsAsShownOnceItsImageIsOnScreen() {
        QFETCH(bool, renders);
        Fixture f(3);
        if (!renders) f.bridge.failing_pages = {0, 1, 2};
        f.bridge.gated = true;
        const auto let_go = qScopeGuard([&] {
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        QSignalSpy shown(f.viewer.get(), &ViewerWidget::page_shown_first);
        // What the screen held when the page counted as shown.
        QColor on_screen;
        connect(f.viewer.get(), &ViewerWidget::page_shown_first, this, [&] {
            const QPointF origin = f.viewer->coordinate_map().page_origin_widget(0);
            on_screen = f.viewer->viewport()->grab().toImage().pixelColor(int(origin.x()) + 300, int(origin.y()) + 300);
        });
        f.viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"), 3);
        QVERIFY(f.bridge.started.tryAcquire(1, 30000));
        QTest::qWait(300);  // the load stopped waiting for the image and painted the sheet
        f.viewer->viewport()->grab();
        QCOMPARE(shown.size(), 0);
        QVERIFY(!f.viewer->page_shown());
        f.bridge.gate.release(100);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30000);
        QVERIFY(f.viewer->page_shown());
        if (renders) QCOMPARE(on_screen.rgb(), QColor::fromHsv(0, 200, 230).rgb());
        QTest::qWait(1200);
        QCOMPARE(shown.size(), 1);  // once per document
    }

    // A grid of many small pages: every repaint finds its pages cached instead of evicting and rendering
    // them again.
    void gridOfManyPagesIsNotRenderedAgainOnRepaint() {
        Fixture f(60, QSizeF(300, 400));
        f.open();
        f.viewer->on_layout_mode_changed(PageLayout::Grid);
        f.viewer->on_zoom_changed(0.2);
        auto settle = [&] {
            f.viewer->invalidate_all_layers();
            f.viewer->viewport()->grab();
            pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
            QThreadPool::globalInstance()->waitForDone(30000);
            QCoreApplication::processEvents();
        };
        QTRY_VERIFY((settle(), f.viewer->render_cache().size() > 24));
        settle();
        const int renders = f.bridge.renders.load();
        for (int i = 0; i < 5; ++i) settle();
        QCOMPARE(f.bridge.renders.load(), renders);
    }

    // A load reads each page's size once, and its first page is painted before the sizes and annotations
    // are read.
    void loadReadsEachSizeOnceAndPaintsFirst() {
        Fixture f(45);
        QSignalSpy finished(f.viewer.get(), &ViewerWidget::load_finished);
        f.bridge.size_reads = 0;
        // Whether a paint had drawn the first page with its own image when the first slice of sizes was read
        // (the image may arrive within that paint, so a paint is judged by what it drew, not by what the
        // cache held when it began).
        std::optional<bool> shown_before_slices;
        connect(f.viewer.get(), &ViewerWidget::load_progress, f.viewer.get(), [&](const QString& text, int) {
            if (!shown_before_slices && text.startsWith("Loading page sizes"))
                shown_before_slices = f.viewer->page_shown();
        });
        f.viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"), 45);
        QVERIFY(f.viewer->is_loading());
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(30000));
        QVERIFY(shown_before_slices.has_value());
        QVERIFY(*shown_before_slices);
        QCOMPARE(f.bridge.size_reads.load(), 45);
        QCOMPARE(f.viewer->page_layout().page_sizes().size(), 45);
    }

    // The first page of a document just opened is rendered once: its render starts before the other pages' sizes
    // are known, at the size the finished layout keeps, and neither those sizes (other pages larger and smaller)
    // nor a window grown after the first image (as a window that maximises when shown) ask for it again.
    void theFirstPageOfADocumentJustOpenedIsRenderedOnce() {
        Fixture f(12, QSizeF(600, 800));
        for (int page = 1; page < 12; ++page) f.bridge.sizes[page] = page % 2 ? QSizeF(300, 400) : QSizeF(900, 1200);
        f.open();
        QTRY_VERIFY(f.viewer->render_cache().contains(0, 1.0));
        f.viewer->resize(1200, 1000);
        for (int i = 0; i < 3; ++i) {
            f.viewer->viewport()->grab();
            QTest::qWait(300);
            pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
            QCoreApplication::processEvents();
        }
        const std::vector<int> order = f.bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 0), 1);
    }

    // The first picture of a document just opened is the one it keeps: its first page is in it when the
    // page's image is rendered by then (the paint takes the image over rather than going out without it while
    // the image's handover waits behind the paint), and the scroll bars the document needs are there with the
    // page where it stays, not added a moment later with the page drawn again a few pixels over. The
    // thumbnail column hears of the image once.
    void theFirstPictureOfADocumentIsTheOneItKeeps() {
        Fixture f(3);
        QSignalSpy images(f.viewer.get(), &ViewerWidget::page_image_ready);
        const auto first_page_images = [&images] {
            return std::count_if(images.begin(), images.end(),
                                 [](const QList<QVariant>& args) { return args[0].toInt() == 0; });
        };
        QSignalSpy loaded(f.viewer.get(), &ViewerWidget::load_finished);
        f.viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"), 3);
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);  // rendered; not yet handed over
        const QImage first = f.viewer->grab().toImage();
        const QPoint middle = f.viewer->viewport()->geometry().center();
        QCOMPARE(first.pixel(middle), QColor::fromHsv(0, 200, 230).rgb());
        QCOMPARE(first_page_images(), 1);
        QVERIFY(loaded.wait(30000));
        QCoreApplication::processEvents();
        QVERIFY(f.viewer->verticalScrollBar()->isVisible());
        QCOMPARE(f.viewer->grab().toImage(), first);
        QCOMPARE(first_page_images(), 1);
        const std::vector<int> order = f.bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 0), 1);
    }

    // Reading a page's annotations loads the whole page, its images' data included, on the engine: while the first
    // page of a document just opened still waits for its image, the load reads the page sizes the layout needs
    // but not the annotations, which start once that image is handed over.
    void theAnnotationReadWaitsForTheFirstPageImage() {
        Fixture f(6);
        f.bridge.gated = true;  // the first page's render is slow
        const auto open_gate = qScopeGuard([&f] {
            f.bridge.gated = false;
            f.bridge.gate.release(100);
        });
        QSignalSpy background(f.viewer.get(), &ViewerWidget::load_in_background);
        QSignalSpy finished(f.viewer.get(), &ViewerWidget::load_finished);
        f.viewer->on_document_opened(QStringLiteral("/tmp/doc.pdf"), 6);
        QVERIFY(f.bridge.started.tryAcquire(1, 30000));  // the first page's render has the engine
        // The sizes are read (each after the renders waiting for the engine): the annotations are next.
        QTRY_VERIFY_WITH_TIMEOUT(!background.isEmpty(), 20000);
        QTest::qWait(300);
        QCOMPARE(f.bridge.annotation_reads.load(), 0);
        QVERIFY(!f.viewer->render_cache().contains(0, 1.0));
        f.bridge.gated = false;
        f.bridge.gate.release(100);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
        QVERIFY(f.viewer->render_cache().contains(0, 1.0));
        QCOMPARE(f.bridge.annotation_reads.load(), 6);
    }

    // A document whose files hold no annotation has none to read: the load ends without loading a page for
    // them (a page of large photographs is read whole to count its annotations), and lists none.
    void aDocumentWithoutAnnotationsLoadsNoPageForThem() {
        Fixture f(6);
        f.bridge.no_annotations = true;
        f.open();
        QCOMPARE(f.bridge.annotation_reads.load(), 0);
        QCOMPARE(f.viewer->annotation_layer().count(), 0);
    }

    // Most files written today keep their pages in a compressed object stream: one whose pages hold no
    // annotation is vouched for like a plain file, and its load asks the engine for no page.
    void aFileWithPagesInAnObjectStreamLoadsNoPageForAnnotations() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("packed.pdf"));
        const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
        const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page, page,
                                        page};
        QVERIFY(pelmar::test::write_file(path,
                                         pelmar::test::pdf_with_object_stream(objects, int(objects.size()))));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(path));
        pelmar::test::LogCapture log;
        ViewerWidget viewer(nullptr, &bridge, nullptr);
        viewer.resize(800, 600);
        viewer.show();
        viewer.set_tab_id(next_tab());
        QSignalSpy loaded(&viewer, &ViewerWidget::load_finished);
        viewer.on_document_opened(path, bridge.page_count());
        QVERIFY(loaded.wait(10000));
        QVERIFY(log.contains(QStringLiteral("[Viewer] annotations loaded: 0 from cache, 0 from PDFium")));
    }

    // A render holding the engine for a long page makes the load's reads wait, never the window: the reads
    // run on the load's worker. (Read on the GUI thread, the load stopped the window for the whole render.)
    void answersWhileTheEngineIsBusy() {
        // Takes the engine lock as the real bridge does.
        struct EngineBridge : FakeBridge {
            QSizeF page_size(int page) override {
                pelmar::engine::EngineLock lock;
                return FakeBridge::page_size(page);
            }
            QList<Annotation> get_annotations(int page) override {
                pelmar::engine::EngineLock lock;
                return FakeBridge::get_annotations(page);
            }
        } bridge;
        bridge.pages = 200;
        ViewerWidget viewer(nullptr, &bridge, nullptr);
        viewer.resize(800, 600);
        viewer.show();
        viewer.set_tab_id(next_tab());
        QSignalSpy finished(&viewer, &ViewerWidget::load_finished);
        viewer.on_document_opened(QStringLiteral("/tmp/doc.pdf"), 200);
        QVERIFY(viewer.is_loading());

        static constexpr int kBusyMs = 1500;
        QSemaphore held;
        std::thread busy([&held] {
            pelmar::engine::EngineLock lock;
            held.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs));
        });
        held.acquire();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest_gap = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &tick, [&] {
            longest_gap = std::max(longest_gap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(10);
        QTest::qWait(kBusyMs + 200);
        tick.stop();
        busy.join();
        QVERIFY2(longest_gap < kBusyMs / 2, qPrintable(QString::number(longest_gap)));
        if (finished.isEmpty()) QVERIFY(finished.wait(30000));
        QCOMPARE(viewer.page_layout().page_sizes().size(), 200);
        QCOMPARE(viewer.page_layout().page_sizes().last(), bridge.size);
    }

    void paintsPagesAndAnnotations() {
        Fixture f(3);
        Annotation square;
        square.page = 0;
        square.type = "Square";
        square.rect = QRectF(100, 500, 200, 100);
        square.color = QColor(255, 0, 0);
        square.alpha = 255;
        f.bridge.annotations[0] = {square};
        f.open();
        const QRectF r = f.viewer->coordinate_map().page_pdf_to_widget(0, square.rect);
        // The page image arrives from a background render; until then an empty sheet stands in.
        const QColor page = QColor::fromHsv(0, 200, 230);
        QImage shot;
        QTRY_COMPARE((shot = f.viewer->viewport()->grab().toImage()).pixelColor(r.center().toPoint()).rgb(),
                     page.rgb());
        const QPoint edge(int(r.center().x()), int(r.top()));
        QCOMPARE(shot.pixelColor(edge), QColor(255, 0, 0));

        const QPointF origin = f.viewer->coordinate_map().page_origin_widget(0);
        QCOMPARE(shot.pixelColor(int(origin.x()) - 3, 10), QColor(0x80, 0x80, 0x80));
    }

    void paintsPlaceholderWithoutDocument() {
        ViewerWidget viewer(nullptr, nullptr, nullptr);
        viewer.resize(400, 300);
        const QImage shot = viewer.viewport()->grab().toImage();
        QCOMPARE(shot.pixelColor(5, 5), QColor(0x80, 0x80, 0x80));
    }

    void throttlesPrefetchAcrossRepaints() {
        Fixture f(10);
        f.open();
        PrefetchThrottle::reset();
        f.viewer->viewport()->grab();  // renders the visible pages 0 and 1, then prefetches page 2
        QTRY_VERIFY(f.viewer->render_cache().contains(2, 1.0));
        // A prefetch that met the visible pages rendering comes back after a pause; let every such one land
        // before counting, or its render would be taken for one of the repaints'.
        std::size_t settled = 0;
        do {
            settled = f.bridge.render_order().size();
            QTest::qWait(400);
            pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
            QThreadPool::globalInstance()->waitForDone(30000);
            QCoreApplication::processEvents();
        } while (f.bridge.render_order().size() != settled);
        const std::size_t renders_before = f.bridge.render_order().size();
        f.viewer->render_cache().clear();
        PrefetchThrottle::reset();
        QElapsedTimer repainting;
        repainting.start();
        QVERIFY(PrefetchThrottle::try_acquire());  // some viewer has just prefetched
        for (int i = 0; i < 5; ++i) {
            f.viewer->invalidate_all_layers();
            f.viewer->viewport()->grab();
        }
        const qint64 elapsed = repainting.elapsed();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
        QCoreApplication::processEvents();
        auto order = f.bridge.render_order();
        order.erase(order.begin(), order.begin() + std::ptrdiff_t(renders_before));
        QVERIFY(std::count(order.begin(), order.end(), 0) >= 1);  // the repaints did ask for the visible page
        // A slow machine (or a sanitizer build) may let an interval pass during the repaints; each one that
        // passes allows one more prefetch, and none beyond that.
        const long allowed_again = long(elapsed / PrefetchThrottle::kIntervalMs);
        QVERIFY2(std::count(order.begin(), order.end(), 2) <= allowed_again,
                 qPrintable(QStringLiteral("page 2 rendered %1 times in %2 ms")
                                .arg(std::count(order.begin(), order.end(), 2))
                                .arg(elapsed)));
        if (allowed_again == 0) QVERIFY(!f.viewer->render_cache().contains(2, 1.0));
    }

    // Run under AddressSanitizer: the tab closes (viewer, then bridge) while a page is still rendering.
    void tabClosedDuringSlowRender() {
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 10;
        auto viewer = std::make_unique<ViewerWidget>(nullptr, bridge.get(), nullptr);
        viewer->resize(800, 600);
        viewer->set_tab_id(next_tab());
        Fixture::load(*viewer, 10);
        bridge->gated = true;
        viewer->render_cache().prefetch_neighbors(5, 1.0, 2, 10);
        QVERIFY(bridge->started.tryAcquire(1, 30000));
        std::thread releaser([&] {
            QThread::msleep(50);
            bridge->gate.release(4);
        });
        viewer.reset();
        QCOMPARE(bridge->running.load(), 0);
        releaser.join();
        bridge.reset();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
};

QTEST_MAIN(TestViewerWidget)
#include "test_viewer_widget.moc"
