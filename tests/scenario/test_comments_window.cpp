// Comments as a reviewer meets them in the real window: the Cloud Comment tool, the comment list that takes
// the reader to a comment and lists every kind of review mark, and Help › Documentation. Input goes through
// the X server; results are read from outside: the saved file with qpdf, its page as poppler draws it, the
// screen's pixels and the URL handed to the desktop's opener.
#include <QTest>

#include <QAction>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <cmath>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/menu/help_menu.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/comment_popup.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

constexpr double kLetterHeight = 792;

QListWidget* comment_list(Scenario& s) {
    return s.window().sidebar()->comment_panel()->list();
}

QStringList listed(Scenario& s) {
    QStringList items;
    QListWidget* list = comment_list(s);
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

// Brings the sidebar's Comments tab forward with a click on its tab, as a reader does.
bool show_comment_list(Scenario& s) {
    QTabWidget* tabs = s.window().sidebar()->tabs();
    const int index = tabs->indexOf(s.window().sidebar()->comment_panel());
    if (index < 0) return false;
    if (tabs->currentIndex() != index) {
        QTabBar* bar = tabs->tabBar();
        s.input().click(bar->mapToGlobal(bar->tabRect(index).center()));
    }
    return Scenario::wait(
        [&] { return tabs->currentIndex() == index && Scenario::wait_in_place(comment_list(s)); });
}

// The screen point of the list's entry that contains `text`, or a null point.
QPoint entry_point(Scenario& s, const QString& text) {
    QListWidget* list = comment_list(s);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (!item->text().contains(text)) continue;
        list->scrollToItem(item);
        return list->viewport()->mapToGlobal(list->visualItemRect(item).center());
    }
    return {};
}

QString status_page(Scenario& s) {
    auto* label = s.window().findChild<QLabel*>(QStringLiteral("PageLabel"));
    return label ? label->text() : QString();
}

pelmar::ui::panels::CommentPopup* shown_popup(Scenario& s) {
    pelmar::ui::panels::CommentPopup* popup = s.viewer() ? s.viewer()->tools().comment_popup() : nullptr;
    return popup && popup->isVisible() ? popup : nullptr;
}

bool yellowish(const QColor& c) {
    return c.red() > 200 && c.green() > 150 && c.blue() < 120;
}

// Whether the screen shows the note's yellow around its page point `at` (on the page now current).
bool note_shown_at(Scenario& s, QPointF at) {
    const QImage shot = scenario::screen_shot();
    const QPoint p = s.on_page(at);
    for (int dy = -6; dy <= 6; dy += 2)
        for (int dx = -6; dx <= 6; dx += 2)
            if (shot.rect().contains(p + QPoint(dx, dy)) && yellowish(shot.pixelColor(p + QPoint(dx, dy))))
                return true;
    return false;
}

// Ten pages of a report with a note by Ada on page 1 and one by Rui on page 10, written as another program
// writes them.
constexpr QPointF kLastNote(312, 512);  // the middle of the note on page 10

QString ten_page_report(const Scenario& s) {
    QList<test::RawPage> pages;
    for (int i = 0; i < 10; ++i) {
        test::RawPage page;
        page.content = test::text_content(
            QByteArray("Annual report, page ") + QByteArray::number(i + 1) + ": figures, as agreed.", 72,
            700);
        if (i == 0) page.extra = "/Annots [23 0 R]";
        if (i == 9) page.extra = "/Annots [24 0 R]";
        pages << page;
    }
    const QList<QByteArray> notes{
        "<< /Type /Annot /Subtype /Text /Rect [300 600 324 624] /F 4 /T (Ada) /C [1 0.8 0] "
        "/Contents (Opening remarks look fine.) >>",
        "<< /Type /Annot /Subtype /Text /Rect [300 500 324 524] /F 4 /T (Rui) /C [1 0.8 0] "
        "/Contents (Check the totals on the last page.) >>"};
    const QString pdf = s.path(QStringLiteral("report.pdf"));
    return test::write_file(pdf, test::raw_pdf(pages, {}, notes)) ? pdf : QString();
}

// Two pages marked up by reviewers in another program: a highlight and an underline on page 1; a strike-out
// without an author, a circle without a text and a square on page 2; and a link, which is no review mark.
QString marked_up_file(const Scenario& s) {
    test::RawPage first, second;
    first.content = test::text_content("Sales rose in July; costs did not.", 72, 700) +
                    test::text_content("Spelling of the July total is off.", 72, 660);
    first.extra = "/Annots [7 0 R 8 0 R 12 0 R]";
    second.content = test::text_content("This line should go entirely.", 72, 700);
    second.extra = "/Annots [9 0 R 10 0 R 11 0 R]";
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Highlight /Rect [72 695 290 715] "
        "/QuadPoints [72 715 290 715 72 695 290 695] /F 4 /C [1 1 0] /T (Ann) "
        "/Contents (Check this figure, please.) >>",
        "<< /Type /Annot /Subtype /Underline /Rect [72 655 270 675] "
        "/QuadPoints [72 675 270 675 72 655 270 655] /F 4 /C [0 0 1] /T (Ben) "
        "/Contents (Spelling: July's total.) >>",
        "<< /Type /Annot /Subtype /StrikeOut /Rect [72 695 250 715] "
        "/QuadPoints [72 715 250 715 72 695 250 695] /F 4 /C [1 0 0] /Contents (Remove this line.) >>",
        "<< /Type /Annot /Subtype /Circle /Rect [350 500 450 600] /F 4 /C [0 0.6 0] /T (Dee) >>",
        "<< /Type /Annot /Subtype /Square /Rect [100 300 300 400] /F 4 /C [0 0 1] /T (Cy) "
        "/Contents (Boxed total is wrong.) >>",
        "<< /Type /Annot /Subtype /Link /Rect [72 100 200 120] /Border [0 0 0] "
        "/A << /S /URI /URI (https://example.com/) >> >>"};
    const QString pdf = s.path(QStringLiteral("marked.pdf"));
    return test::write_file(pdf, test::raw_pdf({first, second}, {}, objects)) ? pdf : QString();
}

QAction* toolbar_action(Scenario& s, const QString& text) {
    for (QToolBar* bar : s.window().findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->text().remove('&') == text) return a;
    return nullptr;
}

bool near(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance;
}

// Pixels along the edges of `box` (page points) in poppler's drawing of a Letter page at 72 dpi that are
// drawn in a neutral grey (not white, red, green and blue alike).
int grey_on_edges(const QImage& page, const QRectF& box) {
    int grey = 0;
    auto look = [&](int x, int y) {
        for (int d = -2; d <= 2; ++d) {
            const QPoint p(x, y + d), q(x + d, y);
            for (const QPoint& at : {p, q}) {
                if (!page.rect().contains(at)) continue;
                const QColor c = page.pixelColor(at);
                const int spread =
                    std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
                if (c.red() < 230 && spread < 12) {
                    ++grey;
                    return;
                }
            }
        }
    };
    const int left = int(box.left()), right = int(box.right());
    const int top = int(kLetterHeight - box.bottom()), bottom = int(kLetterHeight - box.top());
    for (int x = left + 4; x <= right - 4; x += 4) {
        look(x, top);
        look(x, bottom);
    }
    for (int y = top + 4; y <= bottom - 4; y += 4) {
        look(left, y);
        look(right, y);
    }
    return grey;
}

// Pixels inside `box` (inset by 6 points) that poppler drew in anything but white.
int drawn_inside(const QImage& page, const QRectF& box) {
    int drawn = 0;
    for (int y = int(kLetterHeight - box.bottom()) + 6; y < int(kLetterHeight - box.top()) - 6; ++y)
        for (int x = int(box.left()) + 6; x < int(box.right()) - 6; ++x)
            drawn += qGray(page.pixel(x, y)) < 240;
    return drawn;
}

}  // namespace

class TestCommentsWindow : public QObject {
    Q_OBJECT
private slots:
    // The Cloud Comment tool places, on a drag, a grey (#888888) square where the box was dragged: the list
    // shows it, the saved file holds it as a Square with the comment's colour, opacity and author, and
    // poppler draws its grey border there and nothing inside. Deleted from the list's menu, it leaves the
    // list and the saved file.
    void cloudToolPlacesAGreySquareThatIsListedSavedAndDeleted() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"),
                                            {QStringLiteral("Dear Jenny, the figures are enclosed.")});
        QVERIFY(s.open(pdf));
        QVERIFY(show_comment_list(s));
        QAction* cloud = toolbar_action(s, QStringLiteral("Cloud Comment"));
        QVERIFY(cloud);
        QVERIFY2(cloud->isEnabled(), qPrintable(cloud->toolTip()));
        QVERIFY(s.click_toolbar(cloud));
        QVERIFY(Scenario::wait([&] { return cloud->isChecked(); }));
        scenario::XInput::settle(200);
        const QRectF box(150, 400, 250, 120);  // page points, y up
        s.input().drag(s.on_page(QPointF(box.left(), box.bottom())),
                       s.on_page(QPointF(box.right(), box.top())), 12);
        QVERIFY2(Scenario::wait([&] { return listed(s).size() == 1; }), qPrintable(listed(s).join(" | ")));
        QCOMPARE(listed(s).first(), QStringLiteral("Page 1 — Pelmar\n(empty)"));
        QVERIFY(s.save_with_keys(pdf));

        const test::QpdfJson json(pdf);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> annots = json.annotations(0);
        QCOMPARE(annots.size(), 1);
        const QJsonObject& square = annots.first();
        QCOMPARE(square.value("/Subtype").toString(), QStringLiteral("/Square"));
        const QList<double> colour = test::QpdfJson::numbers(square.value("/C"));
        QCOMPARE(colour.size(), 3);
        for (double c : colour) QVERIFY2(near(c * 255, 136, 1), qPrintable(QString::number(c)));
        QVERIFY2(near(square.value("/CA").toDouble(), 200.0 / 255, 0.01),
                 qPrintable(QString::number(square.value("/CA").toDouble())));
        QCOMPARE(square.value("/T").toString(), QStringLiteral("u:Pelmar"));
        const QList<double> rect = test::QpdfJson::numbers(square.value("/Rect"));
        QCOMPARE(rect.size(), 4);
        const QRectF saved = QRectF(QPointF(rect[0], rect[1]), QPointF(rect[2], rect[3])).normalized();
        QVERIFY2(
            near(saved.left(), box.left(), 3) && near(saved.right(), box.right(), 3) &&
                near(saved.top(), box.top(), 3) && near(saved.bottom(), box.bottom(), 3),
            qPrintable(QStringLiteral("%1 %2 %3 %4").arg(rect[0]).arg(rect[1]).arg(rect[2]).arg(rect[3])));

        const QImage drawn = scenario::pdf_page_image(pdf);
        QVERIFY(!drawn.isNull());
        const int grey = grey_on_edges(drawn, saved);
        QVERIFY2(grey > 150, qPrintable(QStringLiteral("%1 grey border points").arg(grey)));
        QCOMPARE(drawn_inside(drawn, saved), 0);

        const QPoint entry = entry_point(s, QStringLiteral("Pelmar"));
        QVERIFY(!entry.isNull());
        QVERIFY(s.choose_from_menu_at(entry, QStringLiteral("Delete")));
        QVERIFY2(Scenario::wait([&] { return listed(s).isEmpty(); }), qPrintable(listed(s).join(" | ")));
        QVERIFY(s.save_with_keys(pdf));
        QCOMPARE(test::QpdfJson(pdf).annotations(0).size(), 0);
    }

    // Help › Documentation, from the menu or with F1, hands the documentation page of the product's site to
    // the desktop's opener, as the other Help links hand theirs.
    void documentationOpensTheDocsPage_data() {
        QTest::addColumn<bool>("key");
        QTest::newRow("F1") << true;
        QTest::newRow("Help menu") << false;
    }
    void documentationOpensTheDocsPage() {
        QFETCH(bool, key);
        Scenario s;
        QVERIFY(s.start());
        if (key)
            QVERIFY(s.input().key(QKeySequence(Qt::Key_F1)));
        else
            QVERIFY(s.choose({QStringLiteral("Help"), QStringLiteral("Documentation")}));
        QVERIFY(Scenario::wait([&] { return !s.prompts().urls.isEmpty(); }, 5000));
        QCOMPARE(s.prompts().urls.size(), 1);
        const QUrl docs = s.prompts().urls.first();
        QCOMPARE(docs.toString(), pelmar::ui::menu::HelpMenu::website_url() + QStringLiteral("/docs"));
        QCOMPARE(docs.scheme(), QStringLiteral("https"));
    }

    // A click on the list's entry for the note on page 10, with page 1 in view, takes the view to page 10
    // (the status bar says so, the note shows on screen) and selects the note there.
    void clickOnAnEntryTakesTheViewToTheComment() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = ten_page_report(s);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        QVERIFY(show_comment_list(s));
        QVERIFY2(Scenario::wait([&] { return listed(s).size() == 2; }), qPrintable(listed(s).join(" | ")));
        QVERIFY2(status_page(s).startsWith(QStringLiteral("Page 1 ")), qPrintable(status_page(s)));
        const QPoint entry = entry_point(s, QStringLiteral("Check the totals"));
        QVERIFY(!entry.isNull());
        s.input().click(entry);
        QVERIFY2(Scenario::wait([&] {
                     return s.viewer()->current_page() == 9 && status_page(s).startsWith("Page 10 ");
                 }),
                 qPrintable(status_page(s)));
        QVERIFY2(Scenario::wait([&] { return note_shown_at(s, kLastNote); }), "the note is not on screen");
        const pelmar::ui::viewer::AnnotationLayer& layer = s.viewer()->annotation_layer();
        const pelmar::ui::viewer::AnnotationView* selected = layer.find(layer.selected_id());
        QVERIFY(selected);
        QCOMPARE(selected->contents, QStringLiteral("Check the totals on the last page."));
        QCOMPARE(selected->page, 9);
    }

    // A double click on the entry opens the note's popup beside the note, on its page, which the view shows.
    void doubleClickOpensThePopupByTheNote() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = ten_page_report(s);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        QVERIFY(show_comment_list(s));
        QVERIFY2(Scenario::wait([&] { return listed(s).size() == 2; }), qPrintable(listed(s).join(" | ")));
        const QPoint entry = entry_point(s, QStringLiteral("Check the totals"));
        QVERIFY(!entry.isNull());
        s.input().click(entry, Qt::LeftButton, 2);
        QVERIFY(Scenario::wait([&] { return shown_popup(s) != nullptr; }));
        QCOMPARE(shown_popup(s)->text(), QStringLiteral("Check the totals on the last page."));
        QVERIFY2(Scenario::wait([&] { return status_page(s).startsWith("Page 10 "); }),
                 qPrintable(status_page(s)));
        QVERIFY2(Scenario::wait([&] { return note_shown_at(s, kLastNote); }), "the note is not on screen");
        // Beside the note: the popup's frame comes within 60 pixels of the note's point on screen.
        const QRect popup = Scenario::global_rect(shown_popup(s));
        const QPoint note = s.on_page(kLastNote);
        const int gap_x = std::max({popup.left() - note.x(), note.x() - popup.right(), 0});
        const int gap_y = std::max({popup.top() - note.y(), note.y() - popup.bottom(), 0});
        QVERIFY2(gap_x <= 60 && gap_y <= 60, qPrintable(QStringLiteral("popup at %1,%2 %3x%4, note at %5,%6")
                                                            .arg(popup.x())
                                                            .arg(popup.y())
                                                            .arg(popup.width())
                                                            .arg(popup.height())
                                                            .arg(note.x())
                                                            .arg(note.y())));
    }

    // The list shows every review mark of the document with its page, author and text, in page order and top
    // to bottom: highlights, underlines, strike-outs and shapes of a file made elsewhere (not its link), and
    // a rectangle drawn in the window.
    void listShowsMarkupAndShapesWithPageAuthorAndText() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = marked_up_file(s);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        QVERIFY(show_comment_list(s));
        const QStringList expected{QStringLiteral("Page 1 — Ann\nCheck this figure, please."),
                                   QStringLiteral("Page 1 — Ben\nSpelling: July's total."),
                                   QStringLiteral("Page 2 — Unknown\nRemove this line."),
                                   QStringLiteral("Page 2 — Dee\n(empty)"),
                                   QStringLiteral("Page 2 — Cy\nBoxed total is wrong.")};
        QVERIFY2(Scenario::wait([&] { return listed(s) == expected; }), qPrintable(listed(s).join(" | ")));

        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
        s.input().drag(s.on_page(QPointF(350, 400)), s.on_page(QPointF(500, 300)), 12);
        QStringList now = expected;
        now.insert(2, QStringLiteral("Page 1 — Pelmar\n(empty)"));
        QVERIFY2(Scenario::wait([&] { return listed(s) == now; }), qPrintable(listed(s).join(" | ")));
    }
};

PELMAR_SCENARIO_MAIN(TestCommentsWindow)
#include "test_comments_window.moc"
