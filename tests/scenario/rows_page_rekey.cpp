// Changes of the page list in a document whose pages carry annotations: afterwards every annotation is drawn on
// its own page (window pixels), can be picked and deleted there, the comment list names its page, an undo
// acts on the right page or says why it cannot, and the saved file (qpdf) has each annotation on its page.
#include <QTest>

#include <QApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QListWidget>
#include <QVariantMap>

#include <functional>

#include "app/composition.h"
#include "bus/command_router.h"
#include "handlers/page_command_ids.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_page_rekey {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

constexpr int kPages = 3;
// Each page's square, filled in its own colour, and its note (a comment the list shows), both made by
// another program; the square's middle is where the window is looked at.
const QRectF kSquare(150, 300, 300, 300);
const QPointF kMiddle(300, 450);
const QList<QColor> kFills{QColor(224, 0, 0), QColor(0, 160, 0), QColor(0, 0, 224)};

QByteArray rgb(const QColor& c) {
    return QByteArray::number(c.redF(), 'f', 3) + ' ' + QByteArray::number(c.greenF(), 'f', 3) + ' ' +
           QByteArray::number(c.blueF(), 'f', 3);
}

// Three Letter pages ("Page 1" ...); page k holds "square k" and "note k". Objects after the pages: per page
// the square, its appearance and the note.
QString annotated_pages(const Scenario& s, const QString& name) {
    QList<test::RawPage> pages;
    QList<QByteArray> objects;
    for (int k = 0; k < kPages; ++k) {
        const int square = test::extra_object(kPages, 3 * k);
        test::RawPage page;
        page.content = test::text_content("Page " + QByteArray::number(k + 1), 72, 700);
        page.extra = "/Annots [" + QByteArray::number(square) + " 0 R " + QByteArray::number(square + 2) + " 0 R]";
        pages << page;
        const QByteArray look = rgb(kFills[k]) + " rg 0 0 300 300 re f";
        objects << "<< /Type /Annot /Subtype /Square /Rect [150 300 450 600] /C [" + rgb(kFills[k]) + "] /IC [" +
                       rgb(kFills[k]) + "] /F 4 /Border [0 0 1] /T (Reviewer) /Contents (square " +
                       QByteArray::number(k + 1) + ") /AP << /N " + QByteArray::number(square + 1) + " 0 R >> >>";
        objects << "<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Length " +
                       QByteArray::number(look.size()) + " >>\nstream\n" + look + "\nendstream";
        objects << "<< /Type /Annot /Subtype /Text /Rect [520 740 540 760] /F 4 /T (Reviewer) /Contents (note " +
                       QByteArray::number(k + 1) + ") >>";
    }
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf(pages, {}, objects)) ? pdf : QString();
}

bool alike(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 &&
           std::abs(a.blue() - b.blue()) <= 40;
}

// The colour the window shows at the middle of page `page`'s square, once it is `wanted` (or after the wait).
QColor shown_at_middle(Scenario& s, int page, const QColor& wanted) {
    s.viewer()->scroll_to_page(page);
    QColor seen;
    Scenario::wait(
        [&] {
            seen = scenario::screen_shot().pixelColor(s.on_page(kMiddle));
            return s.viewer()->current_page() == page && alike(seen, wanted);
        },
        30000);
    return seen;
}

// The /Contents of each page's annotations in the saved file, page by page.
QList<QStringList> saved_contents(const QString& pdf) {
    QList<QStringList> out;
    const test::QpdfJson json(pdf);
    if (!json.ok()) return out;
    for (int page = 0; page < json.page_count(); ++page) {
        QStringList contents;
        for (const QJsonObject& a : json.annotations(page)) contents << a.value("/Contents").toString();
        contents.sort();
        out << contents;
    }
    return out;
}

// What page k of the fixture holds ("square k", "note k"), qpdf's way ("u:" before a text string).
QStringList fixture_contents(int k) {
    return {QStringLiteral("u:note %1").arg(k + 1), QStringLiteral("u:square %1").arg(k + 1)};
}

// Picks the square on the current page with the shape tool and deletes it with Edit › Delete.
bool delete_square_here(Scenario& s) {
    if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")})) return false;
    s.input().click(s.on_page(kMiddle));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    return s.choose({QStringLiteral("Edit"), QStringLiteral("Delete")});
}

QStringList comment_list(Scenario& s) {
    QStringList items;
    QListWidget* list = s.window().sidebar()->comment_panel()->list();
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text().simplified();
    return items;
}

// One change of the page list, made the way a user (or a menu) makes it with page 2 (index 1) current, and
// the page order after it: for each page, the fixture page it shows (-1 for a new blank page).
struct PageChange {
    const char* name;
    std::function<bool(Scenario&)> make;
    QList<int> order;
};

bool click_doc_ops(Scenario& s, QAction* pelmar::ui::toolbar::DocumentOpsToolbar::*action) {
    auto* toolbar = s.window().toolbar_manager()->doc_ops_toolbar();
    return s.click_toolbar(toolbar->*action);
}

// The page commands a page's menu sends (the tab's page named in the payload).
bool issue_page_command(Scenario& s, pelmar::CommandId id) {
    s.program().router().issue(id, 0, QStringLiteral("Menu"), {{QStringLiteral("page"), 1}});
    return true;
}

QList<PageChange> page_changes() {
    using Toolbar = pelmar::ui::toolbar::DocumentOpsToolbar;
    return {
        {"Insert Before (toolbar)", [](Scenario& s) { return click_doc_ops(s, &Toolbar::insert_before_action); },
         {0, -1, 1, 2}},
        {"Insert After (toolbar)", [](Scenario& s) { return click_doc_ops(s, &Toolbar::insert_after_action); },
         {0, 1, -1, 2}},
        {"Delete (toolbar)", [](Scenario& s) { return click_doc_ops(s, &Toolbar::delete_action); }, {0, 2}},
        {"Duplicate (toolbar)", [](Scenario& s) { return click_doc_ops(s, &Toolbar::duplicate_action); },
         {0, 1, 1, 2}},
        {"Move Down (toolbar)", [](Scenario& s) { return click_doc_ops(s, &Toolbar::move_down_action); },
         {0, 2, 1}},
        {"Move Up (toolbar)", [](Scenario& s) { return click_doc_ops(s, &Toolbar::move_up_action); }, {1, 0, 2}},
        {"Delete Pages... (Document Operations)",
         [](Scenario& s) {
             s.prompts().texts.enqueue(QStringLiteral("2"));
             s.prompts().answers.enqueue(QMessageBox::Yes);
             return s.choose({QStringLiteral("File"), QStringLiteral("Document Operations"),
                              QStringLiteral("Delete Pages...")});
         },
         {0, 2}},
        {"Delete (page command)", [](Scenario& s) { return issue_page_command(s, pelmar::cmd::PAGE_DELETE); },
         {0, 2}},
        {"Duplicate (page command)",
         [](Scenario& s) { return issue_page_command(s, pelmar::cmd::PAGE_DUPLICATE); }, {0, 1, 1, 2}},
        {"Rotate Right (View menu)",
         [](Scenario& s) { return s.choose({QStringLiteral("View"), QStringLiteral("Rotate Right")}); },
         {0, 1, 2}},
    };
}

// Runs one change on a fresh copy of the fixture; empty when everything held, else what did not.
QString check_page_change(Scenario& s, const PageChange& change, int n) {
    const QString pdf = annotated_pages(s, QStringLiteral("pages %1.pdf").arg(n));
    if (pdf.isEmpty() || !s.open(pdf)) return QStringLiteral("the fixture did not open");
    s.viewer()->scroll_to_page(1);
    if (!Scenario::wait([&] { return s.viewer()->current_page() == 1; })) return QStringLiteral("no page 2");
    if (!change.make(s)) return QStringLiteral("the change could not be made");
    const int total = int(change.order.size());
    if (!Scenario::wait([&] { return s.viewer()->page_count() == total; }))
        return QStringLiteral("%1 pages, not %2").arg(s.viewer()->page_count()).arg(total);

    QStringList faults;
    // Drawn on its own page: each page shows its fixture page's fill, a new page shows paper.
    for (int page = 0; page < total; ++page) {
        if (page == 1 && QByteArray(change.name).startsWith("Rotate")) continue;  // turned: looked at below
        const int from = change.order[page];
        const QColor wanted = from < 0 ? QColor(Qt::white) : kFills[from];
        const QColor seen = shown_at_middle(s, page, wanted);
        if (!alike(seen, wanted))
            faults << QStringLiteral("page %1 shows %2, not %3").arg(page + 1).arg(seen.name(), wanted.name());
    }
    // The comment list names each note's and square's page as it is now (the note is the higher of the two).
    QStringList listed;
    for (int page = 0; page < total; ++page)
        if (change.order[page] >= 0)
            for (const char* kind : {"note", "square"})
                listed << QStringLiteral("Page %1 — Reviewer %2 %3")
                              .arg(page + 1)
                              .arg(QLatin1String(kind))
                              .arg(change.order[page] + 1);
    QStringList shown;
    Scenario::wait([&] { return (shown = comment_list(s)) == listed; }, 30000);
    if (shown != listed) faults << QStringLiteral("comment list: %1").arg(shown.join(QStringLiteral(" | ")));

    // Picked and deleted on the last page, and saved.
    const int last = total - 1;
    shown_at_middle(s, last, kFills[change.order[last]]);
    if (!delete_square_here(s)) faults << QStringLiteral("no Delete on the last page");
    if (!s.save_with_keys(pdf)) return faults.join(QStringLiteral("; ")) + QStringLiteral("; not saved");
    QList<QStringList> expected;
    for (int page = 0; page < total; ++page) {
        const int from = change.order[page];
        QStringList on_page = from < 0 ? QStringList() : fixture_contents(from);
        if (page == last) on_page.removeAll(QStringLiteral("u:square %1").arg(from + 1));
        expected << on_page;
    }
    const QList<QStringList> saved = saved_contents(pdf);
    if (saved != expected) {
        QStringList pages;
        for (const QStringList& page : saved) pages << QStringLiteral("[%1]").arg(page.join(QStringLiteral(", ")));
        faults << QStringLiteral("saved %1").arg(pages.join(QLatin1Char(' ')));
    }
    return faults.join(QStringLiteral("; "));
}

}  // namespace

// Every page-list change, with annotations on the pages before and after the changed one: each annotation is
// drawn on its own page, the comment list names that page, a square picked and deleted on the last page
// leaves the saved file, and the saved file has every other annotation on its own page.
PELMAR_SCENARIO_ROW(pageListChangesKeepEveryAnnotationOnItsPage) {
    const QList<PageChange> changes = page_changes();
    QStringList failed;
    for (int n = 0; n < changes.size(); ++n) {
        const QString fault = check_page_change(s, changes[n], n);
        if (!fault.isEmpty()) failed << QStringLiteral("%1: %2").arg(QString::fromLatin1(changes[n].name), fault);
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("\n"))));
}

// An undo after a page change acts on the annotation's page as it is now; when that page was deleted, it
// says so in the status bar and the saved file is left as it was.
PELMAR_SCENARIO_ROW(undoAfterPageChangeActsOnTheRightPageOrSaysWhyNot) {
    // The square of page 3 deleted, a page inserted before page 1, then Ctrl+Z: the square is back on page 4.
    const QString moved = annotated_pages(s, QStringLiteral("undo after insert.pdf"));
    QVERIFY(s.open(moved));
    QVERIFY(!shown_at_middle(s, 2, kFills[2]).name().isEmpty());
    QVERIFY(delete_square_here(s));
    QVERIFY(Scenario::wait([&] { return alike(scenario::screen_shot().pixelColor(s.on_page(kMiddle)), Qt::white); }));
    s.viewer()->scroll_to_page(0);
    QVERIFY(Scenario::wait([&] { return s.viewer()->current_page() == 0; }));
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->insert_before_action));
    QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 4; }));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    const QColor back = shown_at_middle(s, 3, kFills[2]);
    QVERIFY2(alike(back, kFills[2]), qPrintable(back.name()));
    QVERIFY(s.save_with_keys(moved));
    QCOMPARE(saved_contents(moved),
             (QList<QStringList>{{}, fixture_contents(0), fixture_contents(1), fixture_contents(2)}));

    // The square of page 2 deleted, then page 2 itself, then Ctrl+Z: nothing comes back, and the status bar
    // says why.
    const QString gone = annotated_pages(s, QStringLiteral("undo after delete.pdf"));
    QVERIFY(s.open(gone));
    QVERIFY(!shown_at_middle(s, 1, kFills[1]).name().isEmpty());
    QVERIFY(delete_square_here(s));
    QVERIFY(Scenario::wait([&] { return alike(scenario::screen_shot().pixelColor(s.on_page(kMiddle)), Qt::white); }));
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->delete_action));
    QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 2; }));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QTRY_VERIFY2(s.window().status_bar()->currentMessage().contains(QStringLiteral("page was deleted")),
                 qPrintable(s.window().status_bar()->currentMessage()));
    for (int page = 0; page < 2; ++page) {
        const QColor seen = shown_at_middle(s, page, kFills[page * 2]);
        QVERIFY2(alike(seen, kFills[page * 2]), qPrintable(QStringLiteral("page %1: %2").arg(page + 1).arg(seen.name())));
    }
    QVERIFY(s.save_with_keys(gone));
    QCOMPARE(saved_contents(gone), (QList<QStringList>{fixture_contents(0), fixture_contents(2)}));
}

}  // namespace rows_page_rekey
