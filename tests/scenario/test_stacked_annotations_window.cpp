// Two like annotations at one place, as a file made elsewhere holds them: a filled red square under an unfilled
// blue one with the same /Rect. What the user picks in the window (the one a click finds on top, the lower one
// through its fill) is the one an edit changes in the saved file; the other keeps every key it had.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/foreign_annotation_table.h"
#include "tests/scenario/scenario.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace foreign = pelmar::scenario::foreign;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// Inside both squares, where only the lower one's fill is drawn: a click there picks the lower one.
const QPointF kLowerFill(250, 400);
// On the border both squares share: a click there picks the one drawn on top.
const QPointF kBorder(150, 400);

// The squares by their /Contents: "lower" is first in the page's list, "upper" drawn over it.
QString stacked_squares(const Scenario& s, const QString& name) {
    test::RawPage page;
    page.content = test::text_content("Two squares at one place.", 72, 700);
    page.extra = "/Annots [5 0 R 6 0 R]";
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Square /Rect [150 300 350 500] /C [1 0 0] /IC [1 0.8 0.8] /F 4 "
        "/Border [0 0 2] /Contents (lower) /NM (lower-square) >>",
        "<< /Type /Annot /Subtype /Square /Rect [150 300 350 500] /C [0 0 1] /F 4 /Border [0 0 2] "
        "/Contents (upper) /NM (upper-square) >>",
    };
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

// The page's annotations in the file, by their /Contents ("u:lower", "u:upper").
QMap<QString, QJsonObject> saved_squares(const QString& pdf) {
    QMap<QString, QJsonObject> out;
    for (const QJsonObject& a : test::QpdfJson(pdf).annotations(0)) out.insert(a.value("/Contents").toString(), a);
    return out;
}

void settle() {
    scenario::XInput::settle(400);
}

// One thing the user does. Each returns false (with a warning) when the window did not let it be done.
enum class Step {
    BringLowerToFront,  // right-click the lower one's fill, Bring to Front
    RecolourTopGreen,   // right-click the shared border, Change Color › Green
    DeleteTop,          // right-click the shared border, Delete
    DeleteLower,        // right-click the lower one's fill, Delete
    Undo,               // Ctrl+Z
    SaveKeepsBoth,      // Ctrl+S: the file holds both squares as it did when opened
};

// What the saved file holds of a square at the end of a row.
enum class Outcome { Kept, Gone, Green };

bool key(Scenario& s, const char* keys) {
    const bool sent = s.input().key(QKeySequence(QString::fromLatin1(keys)));
    settle();
    return sent;
}

// Where the saved squares differ from `opened` against what the row expects of each; empty when as expected.
QStringList unexpected(const QMap<QString, QJsonObject>& opened, const QMap<QString, QJsonObject>& saved,
                       const QMap<QString, Outcome>& expected) {
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString& name = it.key();
        if (it.value() == Outcome::Gone) {
            if (saved.contains(name)) out << name + QStringLiteral(": still in the file");
            continue;
        }
        if (!saved.contains(name)) {
            out << name + QStringLiteral(": gone from the file");
            continue;
        }
        if (it.value() == Outcome::Kept) {
            for (const QString& d : foreign::differences(opened.value(name), saved.value(name), {}, {}))
                out << name + QStringLiteral(" changed ") + d;
            continue;
        }
        const QList<double> c = test::QpdfJson::numbers(saved.value(name).value("/C"));
        const bool green = c.size() == 3 && std::abs(c[0] - 0x27 / 255.0) < 0.01 &&
                           std::abs(c[1] - 0xae / 255.0) < 0.01 && std::abs(c[2] - 0x60 / 255.0) < 0.01;
        if (!green) out << name + QStringLiteral(": not recoloured green");
    }
    return out;
}

// Saves with Ctrl+S and waits until the file holds the squares `expected` names as it expects.
QStringList save_and_compare(Scenario& s, const QString& pdf, const QMap<QString, QJsonObject>& opened,
                             const QMap<QString, Outcome>& expected) {
    if (!s.save_with_keys(pdf)) return {QStringLiteral("the save did not reach the file")};
    QStringList faults;
    // The clean-up after a save runs beside the window: the file is read until it settles or the wait ends.
    Scenario::wait([&] {
        faults = unexpected(opened, saved_squares(pdf), expected);
        return faults.isEmpty();
    });
    return faults;
}

bool run_step(Scenario& s, Step step, const QString& pdf, const QMap<QString, QJsonObject>& opened) {
    switch (step) {
        case Step::BringLowerToFront:
            return s.choose_from_context_menu(kLowerFill, QStringLiteral("Bring to Front"));
        case Step::RecolourTopGreen:
            return foreign::choose_from_submenu(s, kBorder, QStringLiteral("Change Color"), QStringLiteral("Green"));
        case Step::DeleteTop:
            return s.choose_from_context_menu(kBorder, QStringLiteral("Delete"));
        case Step::DeleteLower:
            return s.choose_from_context_menu(kLowerFill, QStringLiteral("Delete"));
        case Step::Undo:
            return key(s, "Ctrl+Z");
        case Step::SaveKeepsBoth: {
            const QStringList faults = save_and_compare(
                s, pdf, opened, {{QStringLiteral("u:lower"), Outcome::Kept}, {QStringLiteral("u:upper"), Outcome::Kept}});
            if (!faults.isEmpty()) qWarning().noquote() << "after the save in the middle:" << faults;
            return faults.isEmpty();
        }
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(Outcome)

class TestStackedAnnotationsWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }

    void editActsOnTheOnePicked_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<Outcome>("lower");
        QTest::addColumn<Outcome>("upper");
        QTest::newRow("recolour of the one brought to the front and picked on top")
            << QList<Step>{Step::BringLowerToFront, Step::RecolourTopGreen} << Outcome::Green << Outcome::Kept;
        QTest::newRow("delete of the one brought to the front and picked on top")
            << QList<Step>{Step::BringLowerToFront, Step::DeleteTop} << Outcome::Gone << Outcome::Kept;
        QTest::newRow("delete, undo, then delete again of the lower one")
            << QList<Step>{Step::DeleteLower, Step::Undo, Step::SaveKeepsBoth, Step::DeleteLower} << Outcome::Gone
            << Outcome::Kept;
    }
    void editActsOnTheOnePicked() {
        QFETCH(QList<Step>, steps);
        QFETCH(Outcome, lower);
        QFETCH(Outcome, upper);
        const QString pdf = stacked_squares(*s_, QStringLiteral("stacked-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(!pdf.isEmpty());
        const QMap<QString, QJsonObject> opened = saved_squares(pdf);
        QCOMPARE(opened.keys(), (QStringList{"u:lower", "u:upper"}));
        QVERIFY(s_->open(pdf));
        // The page shows before its annotations are read: a click earlier would find nothing to pick.
        QVERIFY(Scenario::wait([&] {
            return s_->viewer() && s_->viewer()->annotation_layer().page_annotations(0).size() == 2;
        }));
        for (Step step : steps) QVERIFY2(run_step(*s_, step, pdf, opened), "a step could not be taken");
        const QStringList faults = save_and_compare(
            *s_, pdf, opened, {{QStringLiteral("u:lower"), lower}, {QStringLiteral("u:upper"), upper}});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

private:
    std::unique_ptr<Scenario> s_;
};

PELMAR_SCENARIO_MAIN(TestStackedAnnotationsWindow)
#include "test_stacked_annotations_window.moc"
