// The right-click menu of an annotation: what it offers does something the saved file keeps, and what the
// document cannot do is shown disabled with the reason.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QJsonObject>
#include <QMenu>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_annotation_menu {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// A Letter page with two overlapping squares made elsewhere, "lower" first in the page's list, then "upper".
QString two_squares(const Scenario& s, const QString& name) {
    test::RawPage page;
    page.content = test::text_content("Two squares, one over the other.", 72, 700);
    page.extra = "/Annots [5 0 R 6 0 R]";
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Square /Rect [150 300 350 500] /C [1 0 0] /F 4 /Border [0 0 2] "
        "/Contents (lower) >>",
        "<< /Type /Annot /Subtype /Square /Rect [250 400 450 600] /C [0 0 1] /F 4 /Border [0 0 2] "
        "/Contents (upper) >>",
    };
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

// The /Contents of the page's annotations in the saved file's order.
QStringList saved_order(const QString& pdf) {
    QStringList order;
    for (const QJsonObject& a : test::QpdfJson(pdf).annotations(0)) order << a.value("/Contents").toString();
    return order;
}

}  // namespace

// Send to Back cannot change the order the file keeps its annotations in: the annotation's menu shows it
// disabled with the reason, and the saved file keeps its order.
PELMAR_SCENARIO_ROW(sendToBackIsDisabledWithItsReason) {
    const QString pdf = two_squares(s, QStringLiteral("order.pdf"));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    const QStringList before = saved_order(pdf);
    QCOMPARE(before, (QStringList{"u:lower", "u:upper"}));

    QString entry;
    Scenario::when([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                   [&] {
                       auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                       entry = QStringLiteral("missing");
                       for (QAction* a : menu->actions()) {
                           if (a->text().remove('&') != QLatin1String("Send to Back")) continue;
                           entry = a->isEnabled()           ? QStringLiteral("offered")
                                   : a->toolTip().isEmpty() ? QStringLiteral("disabled without a reason")
                                                            : QStringLiteral("disabled with its reason");
                       }
                       menu->close();
                   });
    // On the upper square's border, clear of the lower one.
    s.input().click(s.on_page(QPointF(449, 570)), Qt::RightButton);
    QVERIFY(Scenario::wait([&] { return !entry.isEmpty(); }, 10000));
    QCOMPARE(entry, QStringLiteral("disabled with its reason"));
    // Nothing to choose: the menu offers no Send to Back that acts.
    QVERIFY(!s.choose_from_context_menu(QPointF(449, 570), QStringLiteral("Send to Back")));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
    scenario::XInput::settle(800);
    QCOMPARE(saved_order(pdf), before);
}

}  // namespace rows_annotation_menu
