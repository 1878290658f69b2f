// What the window shows of an annotation a file brought with it, written by another program, after an edit
// whose result the saved file holds as the file's own appearance: Change Color then Undo (the annotation is
// again as the file had it), and Duplicate (the copy is drawn with its original's appearance). The window's
// pixels where the annotation lies are compared with poppler's drawing of the file as opened (after the undo)
// or as saved (after the duplicate), at the window's scale (tests/scenario/look_measure.h).
#include <QTest>

#include <QFile>

#include <memory>

#include "tests/scenario/foreign_annotation_table.h"
#include "tests/scenario/look_measure.h"
#include "tests/scenario/scenario.h"
#include "tests/scenario/x_input.h"
#include "ui/main_window/main_window.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace foreign = pelmar::scenario::foreign;
namespace scenario = pelmar::scenario;

namespace {

// How far Duplicate puts the copy, up and right, in points.
constexpr double kCopyShift = 10.0;

int kind_named(const char* name) {
    for (int i = 0; i < foreign::kind_count(); ++i)
        if (foreign::kind_name(i) == QLatin1String(name)) return i;
    return -1;
}

}  // namespace

class TestAnnotationLookAfterEdits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        s_ = std::make_unique<Scenario>();
        QVERIFY(s_->start());
    }
    void cleanupTestCase() { s_.reset(); }

    // Change Color, Ctrl+S, then Ctrl+Z: the window shows the annotation as the file draws it, as poppler
    // draws the file as it was opened.
    void undoneRecolourShowsTheFilesOwnAppearance_data() {
        QTest::addColumn<int>("kind");
        for (const char* name : {"Caret", "Stamp", "FreeText"}) QTest::addRow("%s", name) << kind_named(name);
    }
    void undoneRecolourShowsTheFilesOwnAppearance() {
        QFETCH(int, kind);
        QVERIFY(kind >= 0);
        const QString name = foreign::kind_name(kind);
        const QString pdf = s_->path(name + QStringLiteral("-recoloured.pdf"));
        const QString as_opened = s_->path(name + QStringLiteral("-as-opened.pdf"));
        QVERIFY(foreign::write_kind_file(kind, pdf));
        QVERIFY(foreign::write_kind_file(kind, as_opened));
        open_with_select_tool(pdf, foreign::kind_rect(kind));
        if (QTest::currentTestFailed()) return;
        QVERIFY(foreign::choose_from_submenu(*s_, foreign::kind_grip(kind), QStringLiteral("Change Color"),
                                             QStringLiteral("Blue")));
        scenario::XInput::settle(400);
        // Saved in between, as a user would: the file then holds the new colour and its drawing.
        QVERIFY(s_->save_with_keys(pdf));
        QVERIFY(s_->input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
        check_window_shows(as_opened, {foreign::kind_rect(kind)});
        // The next row opens its file in a window with nothing left unsaved.
        QVERIFY(s_->save_with_keys(pdf));
    }

    // Duplicate: the copy shows its original's appearance, as poppler draws the saved file.
    void duplicateShowsTheOriginalsAppearance_data() {
        QTest::addColumn<int>("kind");
        for (const char* name : {"Polygon", "PolyLine", "Caret", "Stamp", "FreeText"})
            QTest::addRow("%s", name) << kind_named(name);
    }
    void duplicateShowsTheOriginalsAppearance() {
        QFETCH(int, kind);
        QVERIFY(kind >= 0);
        const QString pdf = s_->path(foreign::kind_name(kind) + QStringLiteral("-duplicated.pdf"));
        QVERIFY(foreign::write_kind_file(kind, pdf));
        const QRectF copy = foreign::kind_rect(kind).translated(kCopyShift, kCopyShift);
        open_with_select_tool(pdf, foreign::kind_rect(kind).united(copy));
        if (QTest::currentTestFailed()) return;
        QVERIFY(s_->choose_from_context_menu(foreign::kind_grip(kind), QStringLiteral("Duplicate")));
        scenario::XInput::settle(400);
        QVERIFY(s_->save_with_keys(pdf));
        check_window_shows(pdf, {copy});
    }

    // Duplicate, then the original moved away: the copy keeps the original's appearance (a stamp's picture,
    // drawn from the file), as poppler draws the saved file.
    void copyKeepsItsLookWhenTheOriginalMoves() {
        const int kind = kind_named("Stamp");
        QVERIFY(kind >= 0);
        const QString pdf = s_->path(QStringLiteral("Stamp-duplicated-then-moved.pdf"));
        QVERIFY(foreign::write_kind_file(kind, pdf));
        const QRectF original = foreign::kind_rect(kind);
        const QRectF copy = original.translated(kCopyShift, kCopyShift);
        open_with_select_tool(pdf, original.united(copy));
        if (QTest::currentTestFailed()) return;
        QVERIFY(s_->choose_from_context_menu(foreign::kind_grip(kind), QStringLiteral("Duplicate")));
        scenario::XInput::settle(400);
        // A point of the original the copy does not cover, away from its handles, dragged up and left, clear
        // of the copy.
        const QPoint grip = s_->on_page(original.topLeft() + QPointF(40, 5));
        s_->input().drag(grip, grip + QPoint(-200, -150), 12);
        scenario::XInput::settle(400);
        QVERIFY(s_->save_with_keys(pdf));
        check_window_shows(pdf, {copy});
    }

private:
    // Opens `pdf` at the size the window gives it and scrolls, when need be, until `shown` (page space) is in
    // view; with the Select tool.
    void open_with_select_tool(const QString& pdf, const QRectF& shown) {
        QVERIFY(s_->open(pdf));
        const QRect view = s_->viewer()->rect().translated(s_->viewer()->mapToGlobal(QPoint(0, 0)));
        auto in_view = [&] {
            return view.contains(s_->on_page(shown.topLeft())) &&
                   view.contains(s_->on_page(shown.bottomRight()));
        };
        for (int i = 0; i < 12 && !in_view(); ++i) {
            QVERIFY(s_->input().key(QKeySequence(Qt::Key_Down)));
            scenario::XInput::settle(100);
        }
        QVERIFY(in_view());
        QVERIFY(s_->click_toolbar(s_->window().mode_toolbar()->select_action));
        scenario::XInput::settle(400);
    }

    // Leaves the annotation unselected (its frame would cover its edges) and waits until the window agrees
    // with poppler's drawing of `reference` in every rectangle of `compared`.
    void check_window_shows(const QString& reference, const QList<QRectF>& compared) {
        QVERIFY(s_->input().key(QKeySequence(Qt::Key_Escape)));
        scenario::XInput::settle(400);
        QVERIFY(Scenario::wait([&] { return s_->viewer() && !s_->viewer()->is_loading(); }, 10000));
        const double scale = scenario::window_scale(*s_);
        QVERIFY2(scale > 0.3, qPrintable(QString::number(scale)));
        const QImage theirs = scenario::poppler_page(reference, 72 * scale);
        QVERIFY(!theirs.isNull());
        const QString failure = scenario::disagreement(*s_, theirs, compared, 0, scale, QString());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    std::unique_ptr<Scenario> s_;
};

PELMAR_SCENARIO_MAIN(TestAnnotationLookAfterEdits)
#include "test_annotation_look_after_edits.moc"
