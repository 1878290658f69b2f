// Zooming through the real window: keys and the zoom box typed into through the X server, and the page's size
// read from the screen's pixels.
#include <QTest>

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/main_window/main_window.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;

namespace {

// A band of one colour crosses the page from edge to edge, so the page's width on screen is the longest run of
// that colour (the paper above and below it stays white).
const QColor kPageColour(40, 120, 200);
constexpr double kPageWidthPt = 200;
constexpr double kPageHeightPt = 150;

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 45;
}

// The width in screen pixels of the page drawn in the viewer, read from a shot of the screen; 0 when none
// shows.
int page_width_on_screen(Scenario& s) {
    if (!s.viewer()) return 0;
    const QRect area = Scenario::global_rect(s.viewer());
    const QImage shot = scenario::screen_shot();
    int widest = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        int run = 0;
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool page = shot.rect().contains(x, y) && near(shot.pixelColor(x, y), kPageColour);
            run = page ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return widest;
}

// Waits until the page shows `percent` wide (within two pixels); the last width read either way.
int wait_for_width(Scenario& s, double percent) {
    const int expected = int(std::lround(kPageWidthPt * percent / 100.0));
    int width = 0;
    Scenario::wait([&] { return std::abs((width = page_width_on_screen(s)) - expected) <= 2; }, 10000);
    return width;
}

// Types `text` into the zoom box and presses Return, as a user asks for a zoom there.
bool type_into_zoom_box(Scenario& s, const QString& text) {
    QLineEdit* box = s.window().zoom_toolbar()->combo->lineEdit();
    s.input().click(Scenario::centre_of(box), Qt::LeftButton, 3);
    if (!Scenario::wait([box] { return box->hasFocus(); })) return false;
    return s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))) &&
           s.input().type(text + QStringLiteral("\n"));
}

}  // namespace

class TestZoomWindow : public QObject {
    Q_OBJECT

private slots:
    // Fit Page, a preset typed into the zoom box, Fit Page again and the same preset typed again: the page
    // takes the preset's size both times.
    void aPresetTypedAgainZooms_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("percent");
        QTest::newRow("200") << QStringLiteral("200") << 200.0;
        QTest::newRow("50%") << QStringLiteral("50%") << 50.0;
    }
    void aPresetTypedAgainZooms() {
        QFETCH(QString, typed);
        QFETCH(double, percent);
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.path(QStringLiteral("one-colour.pdf"));
        pelmar::test::PageSpec page;
        page.size = QSizeF(kPageWidthPt, kPageHeightPt);
        page.rects = {{QRectF(0, kPageHeightPt / 4, kPageWidthPt, kPageHeightPt / 2), kPageColour}};
        QVERIFY(pelmar::test::make_pdf(pdf, {page}));
        QVERIFY(s.open(pdf));
        for (int round = 1; round <= 2; ++round) {
            const QString when = QStringLiteral("round %1").arg(round);
            QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+1"))));
            // Fit Page makes the small page far larger than either preset.
            QVERIFY2(Scenario::wait([&] { return page_width_on_screen(s) > kPageWidthPt * 2.5; }, 10000),
                     qPrintable(when + QStringLiteral(": Fit Page did not show")));
            QVERIFY2(type_into_zoom_box(s, typed), qPrintable(when));
            const int width = wait_for_width(s, percent);
            QVERIFY2(std::abs(width - kPageWidthPt * percent / 100.0) <= 2,
                     qPrintable(when + QStringLiteral(": the page is %1 pixels wide").arg(width)));
        }
    }
};

PELMAR_SCENARIO_MAIN(TestZoomWindow)
#include "test_zoom_window.moc"
