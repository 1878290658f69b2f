// Two like annotations at one place, as a file made elsewhere holds them: a filled red square under an
// unfilled blue one with the same /Rect. What the user picks in the window (the one a click finds on top, the
// lower one through its fill) is the one an edit changes in the saved file; the other keeps every key it had.
// Likewise for ink: what the draw tools wrote or erased, next to the file's ink at the same place, is what
// their undo, redo and a later deletion act on.
#include <QTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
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

// Ink the file brings, by its /Contents: one stroke each, all on page 1.
struct FileInk {
    QByteArray contents;
    QByteArray rect;      // "l b r t"
    QByteArray ink_list;  // its one stroke: a line "x1 y1 x2 y2"
};

QString inked_file(const Scenario& s, const QString& name, const QList<FileInk>& inks) {
    test::RawPage page;
    page.content = test::text_content("Ink at one place.", 72, 700);
    QByteArray annots = "/Annots [";
    QList<QByteArray> objects;
    const qsizetype count = inks.size();
    for (qsizetype i = 0; i < count; ++i) {
        annots += QByteArray::number(5 + i) + " 0 R ";
        // Each draws itself from its own appearance, so no reader makes one up (and grows its /Rect for it).
        objects << "<< /Type /Annot /Subtype /Ink /Rect [" + inks[i].rect +
                       "] /C [0 0 1] /F 4 /BS << /W 3 >> /Contents (" + inks[i].contents +
                       ") /InkList [[" + inks[i].ink_list + "]] /AP << /N " +
                       QByteArray::number(5 + count + i) + " 0 R >> >>";
    }
    for (const FileInk& ink : inks) {
        const QByteArray look = "0 0 1 RG 3 w " + ink.ink_list.split(' ').mid(0, 2).join(' ') + " m " +
                                ink.ink_list.split(' ').mid(2, 2).join(' ') + " l S";
        objects << "<< /Type /XObject /Subtype /Form /BBox [" + ink.rect + "] /Length " +
                       QByteArray::number(look.size()) + " >>\nstream\n" + look + "\nendstream";
    }
    page.extra = annots + "]";
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

// The strokes of every Ink the file holds, each as its numbers, in the page's order.
QList<QList<double>> saved_ink_strokes(const QString& pdf) {
    QList<QList<double>> out;
    for (const QJsonObject& a : test::QpdfJson(pdf).annotations(0)) {
        if (a.value("/Subtype").toString() != QLatin1String("/Ink")) continue;
        for (const QJsonValue& stroke : a.value("/InkList").toArray()) out << test::QpdfJson::numbers(stroke);
    }
    return out;
}

// Whether the strokes are `wanted`, in any order, each number within a hundredth of a point.
bool same_strokes(QList<QList<double>> saved, const QList<QList<double>>& wanted) {
    if (saved.size() != wanted.size()) return false;
    for (const QList<double>& stroke : wanted) {
        const auto match = std::find_if(saved.begin(), saved.end(), [&](const QList<double>& other) {
            if (other.size() != stroke.size()) return false;
            for (qsizetype i = 0; i < stroke.size(); ++i)
                if (std::abs(other[i] - stroke[i]) >= 0.01) return false;
            return true;
        });
        if (match == saved.end()) return false;
        saved.erase(match);
    }
    return true;
}

QString strokes_text(const QList<QList<double>>& strokes) {
    QStringList out;
    for (const QList<double>& stroke : strokes) {
        QStringList numbers;
        for (double n : stroke) numbers << QString::number(n);
        out << QLatin1Char('[') + numbers.join(QLatin1Char(' ')) + QLatin1Char(']');
    }
    return out.join(QStringLiteral(", "));
}

// One thing the user does with the ink tools, at page points.
enum class InkStep {
    HighlightAlongTheTop,  // Tools › Draw › Highlighter, a drag along y = 788, 4 points under the page's top
    PenAcross,             // Tools › Draw › Pen, a drag along y = 500
    EraseDownFrom395,      // Tools › Draw › Eraser, a drag down x = 200 from y = 395 to 360
    Undo,                  // Ctrl+Z
    Redo,                  // Ctrl+Y
    DeleteThePenStroke,    // right-click the pen stroke's middle, Delete
};

bool run_ink_step(Scenario& s, InkStep step) {
    auto draw = [&s](const QString& tool, QPointF from, QPointF to) {
        if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), tool})) return false;
        s.input().drag(s.on_page(from), s.on_page(to), 12);
        settle();
        return true;
    };
    switch (step) {
        case InkStep::HighlightAlongTheTop:
            return draw(QStringLiteral("Highlighter"), {150, 788}, {400, 788});
        case InkStep::PenAcross:
            return draw(QStringLiteral("Pen"), {150, 500}, {400, 500});
        case InkStep::EraseDownFrom395:
            return draw(QStringLiteral("Eraser"), {200, 395}, {200, 360});
        case InkStep::Undo:
            return key(s, "Ctrl+Z");
        case InkStep::Redo:
            return key(s, "Ctrl+Y");
        case InkStep::DeleteThePenStroke:
            return s.choose_from_context_menu({275, 500}, QStringLiteral("Delete"));
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(QList<InkStep>)
Q_DECLARE_METATYPE(QList<FileInk>)
Q_DECLARE_METATYPE(QList<QList<double>>)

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

    // Ink the draw tools wrote or took, next to ink of the file at the same place: undo, redo, the eraser and
    // a deletion act on the very ink the user drew or erased, and the saved file holds exactly the strokes
    // expected.
    void inkToolsActOnTheInkTheyTouched_data() {
        QTest::addColumn<QList<FileInk>>("inks");
        QTest::addColumn<QList<InkStep>>("steps");
        QTest::addColumn<QList<QList<double>>>("strokes");
        // The highlighter's stroke is written with its box of 143 781 407 795 cut at the page's top (792);
        // the file's ink has that very box.
        QTest::newRow("highlighter stroke over the file's ink at the page's top, undone")
            << QList<FileInk>{{"file ink", "143 781 407 795", "160 784 390 784"}}
            << QList<InkStep>{InkStep::HighlightAlongTheTop, InkStep::Undo}
            << QList<QList<double>>{{160, 784, 390, 784}};
        QTest::newRow("eraser across the upper of two inks at one place, undone")
            << QList<FileInk>{{"lower", "100 300 300 400", "110 320 290 320"},
                              {"upper", "100 300 300 400", "110 380 290 380"}}
            << QList<InkStep>{InkStep::EraseDownFrom395, InkStep::Undo}
            << QList<QList<double>>{{110, 320, 290, 320}, {110, 380, 290, 380}};
        QTest::newRow("pen stroke undone, redone, then deleted")
            << QList<FileInk>{{"file ink", "100 300 300 400", "110 320 290 320"}}
            << QList<InkStep>{InkStep::PenAcross, InkStep::Undo, InkStep::Redo, InkStep::DeleteThePenStroke}
            << QList<QList<double>>{{110, 320, 290, 320}};
    }
    void inkToolsActOnTheInkTheyTouched() {
        QFETCH(QList<FileInk>, inks);
        QFETCH(QList<InkStep>, steps);
        QFETCH(QList<QList<double>>, strokes);
        const QString pdf =
            inked_file(*s_, QStringLiteral("inked-%1.pdf").arg(QTest::currentDataTag()), inks);
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(saved_ink_strokes(pdf).size(), inks.size());
        QVERIFY(s_->open(pdf));
        QVERIFY(Scenario::wait([&] {
            return s_->viewer() && s_->viewer()->annotation_layer().page_annotations(0).size() == inks.size();
        }));
        for (InkStep step : steps) QVERIFY2(run_ink_step(*s_, step), "a step could not be taken");
        QVERIFY(s_->save_with_keys(pdf));
        QList<QList<double>> saved;
        // The clean-up after a save runs beside the window: the file is read until it settles or the wait
        // ends.
        const bool as_expected =
            Scenario::wait([&] { return same_strokes(saved = saved_ink_strokes(pdf), strokes); });
        QVERIFY2(
            as_expected,
            qPrintable(
                QStringLiteral("the file holds %1, not %2").arg(strokes_text(saved), strokes_text(strokes))));
    }

private:
    std::unique_ptr<Scenario> s_;
};

PELMAR_SCENARIO_MAIN(TestStackedAnnotationsWindow)
#include "test_stacked_annotations_window.moc"
