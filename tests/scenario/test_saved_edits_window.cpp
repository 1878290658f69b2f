// Edits made through the real window (menus, toolbar, drags and typing sent through the X server), saved with
// Ctrl+S, then checked from outside: the saved file with qpdf, and the saved page as poppler draws it compared
// with the window's own screen at the same page points.
#include <QtTest>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QListWidget>
#include <QTextEdit>
#include <QThread>

#include <cmath>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/handlers/saved_page_render.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/comment_popup.h"
#include "ui/panels/sidebar_panel.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

const QStringList kLetter{QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two.")};
constexpr double kLetterHeight = 792;

bool save_with_keys(Scenario& s, const QString& pdf) {
    const QDateTime before = QFileInfo(pdf).lastModified();
    const qint64 size = QFileInfo(pdf).size();
    QThread::msleep(20);
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+S")))) return false;
    return Scenario::wait([&] {
        const QFileInfo now(pdf);
        return now.lastModified() != before || now.size() != size;
    });
}

QList<QJsonObject> saved_annotations(const QString& pdf) {
    const test::QpdfJson json(pdf);
    return json.ok() ? json.annotations(0) : QList<QJsonObject>{};
}

// The colour at a page point: in poppler's drawing of the saved page, and on the window's screen.
QColor poppler_at(const QImage& page, QPointF pdf) {
    return page.pixelColor(int(std::lround(pdf.x())), int(std::lround(kLetterHeight - pdf.y())));
}

QColor screen_at(const Scenario& s, QPointF pdf) {
    return scenario::screen_shot().pixelColor(s.on_page(pdf));
}

bool is_white(const QColor& c) {
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

// Whether `image` has a drawn (not white) pixel within `radius` pixels of `at`.
bool drawn_near(const QImage& image, QPoint at, int radius = 3) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && !is_white(image.pixelColor(p))) return true;
        }
    return false;
}

QString names(const QColor& a, const QColor& b) {
    return a.name() + " / " + b.name();
}

}  // namespace

class TestSavedEditsWindow : public QObject {
    Q_OBJECT
private slots:
    // Tools › Draw › Highlighter draws a wide translucent stroke: saved as ink with /CA below 1 and an
    // appearance; poppler and the window both show it light yellow at its points and nothing above it.
    void highlighterStrokeIsTranslucentEverywhere() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        QVERIFY(s.open(pdf));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Highlighter")}));
        s.input().drag(s.on_page(QPointF(150, 500)), s.on_page(QPointF(450, 500)), 16);
        scenario::XInput::settle(200);
        const QPointF on_stroke(300, 500), above(300, 530);
        const QColor shown = screen_at(s, on_stroke);
        QVERIFY2(!is_white(shown) && shown.red() > 200 && shown.green() > 180, qPrintable(shown.name()));
        QVERIFY(save_with_keys(s, pdf));

        const QList<QJsonObject> annots = saved_annotations(pdf);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Subtype").toString(), QString("/Ink"));
        const double ca = annots[0].value("/CA").toDouble();
        QVERIFY2(ca > 0.2 && ca < 0.6, qPrintable(QString::number(ca)));
        QVERIFY(annots[0].contains("/AP"));
        const QImage theirs = test::poppler_page(pdf, 0);
        QVERIFY(!theirs.isNull());
        const QColor drawn = poppler_at(theirs, on_stroke);
        QVERIFY2(drawn.red() > 230 && drawn.green() > 200 && drawn.blue() > 100 && drawn.blue() < 235,
                 qPrintable(names(drawn, shown)));
        QVERIFY2(is_white(poppler_at(theirs, above)) && is_white(screen_at(s, above)),
                 qPrintable(names(poppler_at(theirs, above), screen_at(s, above))));
    }

    // Tools › Draw › Eraser erases the stroke its drag crosses; the saved file has no ink left.
    void eraserErasesTheStrokeItCrosses() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        QVERIFY(s.open(pdf));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Pen")}));
        s.input().drag(s.on_page(QPointF(150, 400)), s.on_page(QPointF(450, 400)), 16);
        scenario::XInput::settle(200);
        QVERIFY(!is_white(screen_at(s, QPointF(300, 400))));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Eraser")}));
        s.input().drag(s.on_page(QPointF(300, 440)), s.on_page(QPointF(300, 360)), 12);
        QTRY_VERIFY(is_white(screen_at(s, QPointF(300, 400))));
        QVERIFY(save_with_keys(s, pdf));
        QCOMPARE(saved_annotations(pdf).size(), 0);
    }

    // Tools › Shapes: a circle and an arrow drawn with drags are saved as drawn (a circle, an ink arrow with
    // its head), and poppler draws them where the window shows them.
    void shapesAreSavedAsDrawn() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        QVERIFY(s.open(pdf));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Circle")}));
        s.input().drag(s.on_page(QPointF(150, 300)), s.on_page(QPointF(300, 400)), 12);
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Arrow")}));
        s.input().drag(s.on_page(QPointF(350, 200)), s.on_page(QPointF(500, 260)), 12);
        scenario::XInput::settle(200);
        QVERIFY(save_with_keys(s, pdf));

        const QList<QJsonObject> annots = saved_annotations(pdf);
        QCOMPARE(annots.size(), 2);
        QCOMPARE(annots[0].value("/Subtype").toString(), QString("/Circle"));
        const QList<double> r = test::QpdfJson::numbers(annots[0].value("/Rect"));
        QVERIFY2(std::abs((r[2] - r[0]) - (r[3] - r[1])) < 1.0, "not a circle");
        QCOMPARE(annots[1].value("/Subtype").toString(), QString("/Ink"));
        QCOMPARE(annots[1].value("/InkList").toArray().size(), 3);
        const QImage theirs = test::poppler_page(pdf, 0);
        // The circle's leftmost point, on its centre line; the arrow's middle; empty paper beside both.
        const QPointF circle_left(r[0] + 1, (r[1] + r[3]) / 2), arrow_middle(425, 230), empty(250, 230);
        const QImage screen = scenario::screen_shot();
        for (const QPointF& p : {circle_left, arrow_middle}) {
            const QPoint in_poppler(int(std::lround(p.x())), int(std::lround(kLetterHeight - p.y())));
            QVERIFY2(drawn_near(theirs, in_poppler) && drawn_near(screen, s.on_page(p)),
                     qPrintable(QString("(%1,%2) ").arg(p.x()).arg(p.y()) +
                                names(poppler_at(theirs, p), screen_at(s, p))));
        }
        QVERIFY(is_white(poppler_at(theirs, empty)) && is_white(screen_at(s, empty)));
    }

    // A file made elsewhere with its own note: the note is in the comment list (page 1), a double click on
    // it opens its popup, and what is typed there is in the saved file.
    void noteOfAFileMadeElsewhereIsEditedInItsPopup() {
        Scenario s;
        QVERIFY(s.start());
        test::RawPage page;
        page.content = test::text_content("Quarterly figures, as agreed: page one.", 72, 700);
        page.extra = "/Annots [5 0 R]";
        const QString pdf = s.path(QStringLiteral("noted.pdf"));
        QVERIFY(test::write_file(
            pdf, test::raw_pdf({page}, {},
                               {"<< /Type /Annot /Subtype /Text /Rect [300 500 324 524] /T (Reviewer) "
                                "/Contents (Check the figures) /C [1 0.8 0] >>"})));
        QVERIFY(s.open(pdf));
        pelmar::ui::panels::CommentPanel* list = s.window().sidebar()->comment_panel();
        QTRY_COMPARE(list->list()->count(), 1);
        QVERIFY2(list->list()->item(0)->text().startsWith(QStringLiteral("Page 1")),
                 qPrintable(list->list()->item(0)->text()));
        s.input().click(s.on_page(QPointF(312, 512)), Qt::LeftButton, 2);
        scenario::XInput::settle(300);
        auto shown_popup = [&s] {
            for (auto* popup : s.window().findChildren<pelmar::ui::panels::CommentPopup*>())
                if (popup->isVisible()) return popup;
            return static_cast<pelmar::ui::panels::CommentPopup*>(nullptr);
        };
        QTRY_VERIFY(shown_popup());
        QCOMPARE(shown_popup()->text(), QString("Check the figures"));
        // The user clicks into the popup's text and goes to its end before typing.
        QTextEdit* field = shown_popup()->findChild<QTextEdit*>();
        QVERIFY(field);
        s.input().click(Scenario::centre_of(field));
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+End"))));
        QVERIFY(s.input().type(QStringLiteral(", please; they jump.")));
        scenario::XInput::settle(800);
        s.input().click(s.on_page(QPointF(100, 300)));
        scenario::XInput::settle(300);
        QVERIFY(save_with_keys(s, pdf));
        const QList<QJsonObject> annots = saved_annotations(pdf);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Contents").toString(), QString("u:Check the figures, please; they jump."));
        QCOMPARE(annots[0].value("/T").toString(), QString("u:Reviewer"));
    }
};

PELMAR_SCENARIO_MAIN(TestSavedEditsWindow)
#include "test_saved_edits_window.moc"
