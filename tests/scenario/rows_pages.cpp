// Changes of the page list as a user makes them: what the window shows by page (thumbnails, page total)
// follows, and the saved file has the pages.
#include <QTest>

#include <QFileInfo>
#include <QListWidget>

#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/page_writers.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_pages {

using pelmar::scenario::save_as;
using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// Three pages of minutes, one sentence each, with capitals, punctuation and descenders.
const QStringList kPages{
    QStringLiteral("Minutes of the July meeting: Gary typed, Polly kept the agenda."),
    QStringLiteral("Agreed: the quarterly figures go to Peggy by Friday, signed and dated."),
    QStringLiteral("Any other business? Only the broken lift (again); adjourned at eight."),
};

// The bounds of the ink in `area` (screen coordinates): its pixels well darker than the white page.
QRect ink_in(const QImage& shot, const QRect& area) {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!shot.rect().contains(x, y)) continue;
            if (qGray(shot.pixel(x, y)) < 200) bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// The screen rectangle of the picture in page `page`'s thumbnail (the item scrolled into view, without the
// page label under the picture).
QRect thumbnail_picture(Scenario& s, int page) {
    pelmar::ui::panels::ThumbnailPanel* panel = s.window().sidebar()->thumbnail_panel();
    QListWidget* list = panel->list();
    QListWidgetItem* item = list->item(page);
    if (!item) return {};
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    return QRect(list->viewport()->mapToGlobal(r.topLeft()), QSize(r.width(), panel->thumb_size().height()));
}

}  // namespace

// The Document Ops toolbar's Duplicate copies the current page right after it: the total follows at once, and
// the saved file has the page twice.
PELMAR_SCENARIO_ROW(duplicateButtonCopiesThePageIntoTheSavedFile) {
    const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kPages);
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(Qt::Key_PageDown)));
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 3"));
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->duplicate_action));
    QTRY_COMPARE(s.viewer()->page_count(), 4);
    QTRY_COMPARE(s.window().status_bar()->page_text(), QStringLiteral("Page 2 / 4"));
    QTRY_COMPARE(s.window().sidebar()->thumbnail_panel()->list()->count(), 4);
    const QString copy = s.path(QStringLiteral("letter with copy.pdf"));
    QVERIFY(save_as(s, copy));
    const test::QpdfJson saved(copy);
    QVERIFY(saved.ok());
    QCOMPARE(saved.page_count(), 4);
    const QStringList expected{kPages[0], kPages[1], kPages[1], kPages[2]};
    for (int page = 0; page < 4; ++page)
        QCOMPARE(scenario::pdf_text(copy, page + 1).value_or(QString()).simplified(), expected[page]);
}

// View › Rotate Right turns the page's thumbnail too: the page's line of text, across the thumbnail before,
// runs down it after.
PELMAR_SCENARIO_ROW(rotatedPagesThumbnailTurns) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    if (!s.window().sidebar()->isVisible()) QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_VERIFY(s.window().sidebar()->thumbnail_panel()->list()->isVisible());
    QRect ink;
    const auto line_runs = [&](Qt::Orientation way) {
        return Scenario::wait([&] {
            ink = ink_in(scenario::screen_shot(), thumbnail_picture(s, 0));
            const QSize along = way == Qt::Horizontal ? ink.size() : ink.size().transposed();
            return along.width() > 40 && along.height() < 15;
        });
    };
    const auto said = [&] {
        return QStringLiteral("ink %1 x %2").arg(ink.width()).arg(ink.height()).toUtf8();
    };
    QVERIFY2(line_runs(Qt::Horizontal), said().constData());
    QVERIFY(s.choose({QStringLiteral("View"), QStringLiteral("Rotate Right")}));
    QVERIFY2(line_runs(Qt::Vertical), said().constData());
}

// A rectangle drawn on the page shows in the page's thumbnail, and leaves it again with Undo: the thumbnail's
// pixels inside the rectangle's place change each time.
PELMAR_SCENARIO_ROW(thumbnailShowsAnnotationDrawnAndUndone) {
    QVERIFY(s.open(s.make_document(QStringLiteral("letter.pdf"), kPages)));
    if (!s.window().sidebar()->isVisible()) QVERIFY(s.input().key(QKeySequence(Qt::Key_F4)));
    QTRY_VERIFY(s.window().sidebar()->thumbnail_panel()->list()->isVisible());
    // The page's line of text in the thumbnail says its picture has arrived.
    QVERIFY(Scenario::wait([&] { return ink_in(scenario::screen_shot(), thumbnail_picture(s, 0)).width() > 40; }));
    scenario::XInput::settle(300);
    const QRect picture = thumbnail_picture(s, 0);
    const QImage plain = scenario::screen_shot();
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    s.input().drag(s.on_page(QPointF(150, 250)), s.on_page(QPointF(450, 450)), 16);
    // The rectangle's border, about 60 x 40 pixels at the thumbnail's scale: well over 60 pixels change.
    QVERIFY2(scenario::wait_region_changes(plain, picture, 60) >= 60, "the drawn rectangle is not in the thumbnail");
    scenario::XInput::settle(300);
    const QImage drawn = scenario::screen_shot();
    QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Undo")}));
    QVERIFY2(scenario::wait_region_changes(drawn, picture, 60) >= 60, "the undone rectangle stays in the thumbnail");
}

}  // namespace rows_pages
