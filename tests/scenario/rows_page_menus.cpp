// Pages turned on screen and the thumbnails' page menu: a page turned in the view stays turned through a change
// of the page list (window pixels), and a right-click on a thumbnail offers the page commands for that page,
// whose result the saved file shows (qpdf).
#include <QTest>

#include <QJsonObject>
#include <QListWidget>
#include <QScrollBar>

#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_page_menus {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

bool paper(QRgb c) {
    return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235;
}

// The size on screen of page `page`'s sheet, from the window's pixels: scrolled to its top (so a later page
// must follow it to fill the view), the run of paper across it a few pixels below its top edge, and the run
// down from that edge through the middle of the run. An empty size when the whole sheet is not in sight.
QSize sheet_size(Scenario& s, int page) {
    s.viewer()->scroll_to_page(page);
    // The view repaints after the scroll: what the screen shows once it has.
    scenario::XInput::settle(400);
    QSize size;
    Scenario::wait(
        [&] {
            if (s.viewer()->current_page() != page) return false;
            const QImage shot = scenario::screen_shot();
            const QRect area = s.page_area() & shot.rect();
            // The first paper in the rows at the top of the view, and its run across.
            const auto first_paper = [&](int y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    if (paper(shot.pixel(x, y))) return x;
                return -1;
            };
            int top = area.top();
            while (top < area.top() + 60 && first_paper(top) < 0) ++top;
            const int y = top + 4;
            const int left = first_paper(y);
            if (left < 0) return false;
            int right = left;
            while (right + 1 <= area.right() && paper(shot.pixel(right + 1, y))) ++right;
            const int cx = (left + right) / 2;
            int bottom = top;
            while (bottom + 1 <= area.bottom() && paper(shot.pixel(cx, bottom + 1))) ++bottom;
            if (bottom >= area.bottom()) return false;
            size = QSize(right - left + 1, bottom - top + 1);
            return true;
        },
        3000);
    return size;
}

QString said(const QList<QSize>& sizes) {
    QStringList out;
    for (const QSize& size : sizes) out << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    return out.join(QStringLiteral(", "));
}

// The sheets of the first `count` pages, each wider than tall ("turned") or not ("upright"); "unseen" when it
// could not be measured.
QStringList sheets(Scenario& s, int count, QList<QSize>* sizes = nullptr) {
    QStringList out;
    for (int page = 0; page < count; ++page) {
        const QSize size = sheet_size(s, page);
        if (sizes) *sizes << size;
        out << (size.isEmpty()                      ? QStringLiteral("unseen")
                : size.width() > size.height()      ? QStringLiteral("turned")
                                                    : QStringLiteral("upright"));
    }
    return out;
}

// The /Rotate of each page of the saved file.
QList<int> saved_rotations(const QString& pdf) {
    QList<int> out;
    const test::QpdfJson json(pdf);
    for (int page = 0; page < json.page_count(); ++page) out << json.page(page).value("/Rotate").toInt();
    return out;
}

// Right-clicks the thumbnail of `page` and clicks `entry` in the menu that opens; false when none opens or it
// has no such enabled entry.
bool choose_from_thumbnail(Scenario& s, int page, const QString& entry) {
    QListWidget* list = s.window().sidebar()->thumbnail_panel()->list();
    QListWidgetItem* item = list->item(page);
    if (!item) return false;
    list->scrollToItem(item);
    QTest::qWait(200);
    const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(item).center());
    return s.choose_from_menu_at(at, entry);
}

}  // namespace

// A page turned with the page menu's Rotate Right (the view's own turn, not the file's) stays turned after a page
// is inserted before it, and the new page, now where the turned page was, is not turned.
PELMAR_SCENARIO_ROW(viewTurnStaysWithItsPageThroughAnInsert) {
    // Five pages: the ones looked at are followed by enough pages to fill the view below them.
    const QString pdf = s.make_document(QStringLiteral("five.pdf"), {"One", "Two", "Three", "Four", "Five"});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    // Small enough that a whole sheet is in sight.
    s.viewer()->set_zoom(0.4);
    QVERIFY(Scenario::wait([&] { return std::abs(s.viewer()->zoom() - 0.4) < 0.01; }));
    QCOMPARE(sheets(s, 3), (QStringList{"upright", "upright", "upright"}));

    s.viewer()->scroll_to_page(1);
    QVERIFY(Scenario::wait([&] { return s.viewer()->current_page() == 1; }));
    QVERIFY(s.choose_from_context_menu(QPointF(306, 500), QStringLiteral("Rotate Right")));
    QVERIFY(Scenario::wait([&] { return sheet_size(s, 1).width() > sheet_size(s, 1).height(); }));
    QList<QSize> turned;
    const QStringList before = sheets(s, 3, &turned);
    QVERIFY2(before == (QStringList{"upright", "turned", "upright"}),
             qPrintable(before.join(QStringLiteral(", ")) + QStringLiteral(" (") + said(turned) + ")"));

    s.viewer()->scroll_to_page(1);
    QVERIFY(Scenario::wait([&] { return s.viewer()->current_page() == 1; }));
    auto* toolbar = s.window().toolbar_manager()->doc_ops_toolbar();
    QVERIFY(s.click_toolbar(toolbar->insert_before_action));
    QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 6; }));
    QList<QSize> sizes;
    const QStringList after = sheets(s, 4, &sizes);
    QVERIFY2(after == (QStringList{"upright", "upright", "turned", "upright"}),
             qPrintable(after.join(QStringLiteral(", ")) + QStringLiteral(" (") + said(sizes) + ")"));
    // The turn was the view's: the saved file turns no page.
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_rotations(pdf), (QList<int>{0, 0, 0, 0, 0, 0}));
}

// A right-click on a thumbnail opens that page's menu: Rotate Right turns the page right-clicked (not the one
// shown), undoably, and Delete removes it; the saved file shows each step.
PELMAR_SCENARIO_ROW(thumbnailMenuRotatesAndDeletesTheClickedPage) {
    const QString pdf = s.make_document(QStringLiteral("thumbs.pdf"), {QStringLiteral("One"), QStringLiteral("Two"),
                                                                        QStringLiteral("Three")});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    pelmar::ui::panels::ThumbnailPanel* thumbnails = s.window().sidebar()->thumbnail_panel();
    if (!thumbnails->isVisible())
        QVERIFY(s.choose({QStringLiteral("View"), QStringLiteral("Show/Hide"), QStringLiteral("Sidebar")}));
    QVERIFY(Scenario::wait([&] { return thumbnails->isVisible() && thumbnails->list()->count() == 3; }));
    QCOMPARE(s.viewer()->current_page(), 0);

    QVERIFY(choose_from_thumbnail(s, 2, QStringLiteral("Rotate Right")));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_rotations(pdf), (QList<int>{0, 0, 90}));
    // The turn is a step of the undo history, as View › Rotate's is.
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_rotations(pdf), (QList<int>{0, 0, 0}));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Y"))));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_rotations(pdf), (QList<int>{0, 0, 90}));

    QVERIFY(choose_from_thumbnail(s, 0, QStringLiteral("Delete")));
    QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 2; }));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_rotations(pdf), (QList<int>{0, 90}));
    QCOMPARE(scenario::pdf_text(pdf, 1).value_or(QString()).simplified(), QStringLiteral("Two"));
}

}  // namespace rows_page_menus
