/*
 * Drives the command sources with hand-built events, argument lists and direct triggers, then
 * checks the commands they emit. A QSignalSpy on command_issued records each emission, and
 * issued() unpacks one into typed fields for comparison. The later tests move up a level: sources
 * are put into a SourceRegistry, which connects them to a CommandRouter that passes commands to a
 * recording handler. Every test builds its own sources, so the slots share no objects and can run
 * alone.
 */
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <limits>

#include "bus/command_router.h"
#include "bus/source_registry.h"
#include "bus/sources.h"
#include "recording_handler.h"
#include "tests/support/log_capture.h"

using namespace pelmar;
using namespace pelmar::sources;
using namespace Qt::StringLiterals;
using pelmar::test::RecordingHandler;

namespace {

// The one position serves as both local and global, and the button is also given as the
// held-buttons state. Qt events cannot be copied freely, so the helper returns a temporary that is
// built directly in the caller's variable.
QMouseEvent mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button) {
    return QMouseEvent(type, pos, pos, button, button, Qt::NoModifier);
}

// Only the angle delta carries movement; the pixel delta stays null, so a source under test has to
// read the angle. One notch of an ordinary wheel is 120.
QWheelEvent wheel(QPoint angle, Qt::KeyboardModifiers mods) {
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase,
                       false);
}

// One issued command as the spy saw it.
struct Issued {
    CommandId id;
    TabId tab;
    QString source;
    QVariantMap payload;
};
// The indexes follow the parameter order of command_issued: id, tab, source name, payload. The spy
// must already hold more than i emissions, so tests that expect none check the count instead of
// calling this.
Issued issued(const QSignalSpy& spy, int i = 0) {
    const QList<QVariant>& a = spy.at(i);
    return {a[0].value<CommandId>(), a[1].value<TabId>(), a[2].toString(), a[3].toMap()};
}

}  // namespace

class TestSources : public QObject {
    Q_OBJECT
private slots:
    void sourcesCarryTheirNames() {
        QCOMPARE(MenuSource().name(), u"Menu"_s);
        QCOMPARE(ToolbarSource().name(), u"Toolbar"_s);
        QCOMPARE(KeyboardSource().name(), u"Keyboard"_s);
        QCOMPARE(CommentSource().name(), u"Comment"_s);
        QCOMPARE(MouseSource().name(), u"Mouse"_s);
        QCOMPARE(WheelSource().name(), u"Wheel"_s);
        QCOMPARE(TouchSource().name(), u"Touch"_s);
        QCOMPARE(CliSource().name(), u"Cli"_s);
    }

    void triggerIssuesWithTabZeroUnlessDisabled() {
        ToolbarSource source;
        QSignalSpy spy(&source, &SourceBase::command_issued);
        QVERIFY(source.is_enabled());
        // Calling by name goes through the meta-object, so this holds only while trigger stays
        // invokable with an id alone, the payload being optional.
        QVERIFY(QMetaObject::invokeMethod(&source, "trigger", Q_ARG(pelmar::CommandId, 101u)));
        source.trigger(102, {{u"k"_s, 1}});
        // A command triggered while disabled is dropped, not queued: after re-enabling, the spy
        // holds 101, 102 and 104, and 103 never turns up.
        source.set_enabled(false);
        source.trigger(103);
        source.set_enabled(true);
        source.trigger(104);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(issued(spy, 0).id, 101u);
        QCOMPARE(issued(spy, 1).payload, (QVariantMap{{u"k"_s, 1}}));
        QCOMPARE(issued(spy, 1).tab, 0u);
        QCOMPARE(issued(spy, 1).source, u"Toolbar"_s);
        QCOMPARE(issued(spy, 2).id, 104u);
    }

    void keyboardSourceTakesNoKeys() {
        KeyboardSource source;
        QSignalSpy spy(&source, &SourceBase::command_issued);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        // Even a real key press is declined and emits nothing; a null event gets the same answer.
        QVERIFY(!source.handle_key(&key));
        QVERIFY(!source.handle_key(nullptr));
        QCOMPARE(spy.count(), 0);
    }

    void mouseRoundsAndClamps_data() {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        constexpr int kMax = std::numeric_limits<int>::max();
        constexpr int kMin = std::numeric_limits<int>::min();
        QTest::newRow("halves up, below half down") << QPointF(10.5, 20.4) << 11 << 20;
        QTest::newRow("negative halves away from zero") << QPointF(-10.5, -0.4) << -11 << 0;
        // Both halves go up, which rules out rounding to the nearest even number: that would turn
        // 2.5 into 2.
        QTest::newRow("two and a half") << QPointF(2.5, 3.5) << 3 << 4;
        // 1e12 does not fit in an int, so each coordinate must be limited to the int range before
        // conversion rather than cast as it is.
        QTest::newRow("far outside") << QPointF(1e12, -1e12) << kMax << kMin;
    }
    void mouseRoundsAndClamps() {
        QFETCH(QPointF, pos);
        QFETCH(int, x);
        QFETCH(int, y);
        MouseSource source;
        QSignalSpy spy(&source, &SourceBase::command_issued);
        QMouseEvent e = mouse(QEvent::MouseButtonPress, pos, Qt::MiddleButton);
        QVERIFY(source.handle_press(&e));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(issued(spy).id, 1374u);
        // Comparing the maps would not notice a double, because QVariant treats 11 and 11.0 as
        // equal. The stored type is therefore checked separately.
        QCOMPARE(issued(spy).payload.value(u"x"_s).typeId(), QMetaType::Int);
        QCOMPARE(issued(spy).payload, (QVariantMap{{u"x"_s, x}, {u"y"_s, y}}));
    }

    // Pins which mouse input is claimed: a middle press and a left double click. A declined event
    // returns false and emits nothing, so the caller can tell that it was not used.
    void mouseTakesOnlyItsButtons() {
        MouseSource source;
        QSignalSpy spy(&source, &SourceBase::command_issued);
        QMouseEvent left = mouse(QEvent::MouseButtonPress, {1, 2}, Qt::LeftButton);
        QMouseEvent middle = mouse(QEvent::MouseButtonPress, {1, 2}, Qt::MiddleButton);
        QMouseEvent dbl_right = mouse(QEvent::MouseButtonDblClick, {1, 2}, Qt::RightButton);
        QMouseEvent dbl_left = mouse(QEvent::MouseButtonDblClick, {7.6, 2}, Qt::LeftButton);
        QVERIFY(!source.handle_press(nullptr));
        QVERIFY(!source.handle_press(&left));
        QVERIFY(!source.handle_double_click(&dbl_right));
        QVERIFY(!source.handle_release(&middle));
        // The same middle press is accepted while enabled, as the rounding test shows, so here the
        // refusal comes from the disabled state alone.
        source.set_enabled(false);
        QVERIFY(!source.handle_press(&middle));
        QCOMPARE(spy.count(), 0);
        source.set_enabled(true);
        QVERIFY(source.handle_double_click(&dbl_left));
        QCOMPARE(issued(spy).id, 209u);
        QCOMPARE(issued(spy).payload, (QVariantMap{{u"x"_s, 8}, {u"y"_s, 2}}));
    }

    // An id of 0 marks a row where no command is expected. With Ctrl the sign of the vertical
    // angle picks 300 or 301; without it both directions give 398, and the signed delta tells them
    // apart.
    void wheelMapsToZoomOrScroll_data() {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("delta");
        QTest::newRow("ctrl away zooms in") << QPoint(0, 120) << true << 300u << 120;
        QTest::newRow("ctrl towards zooms out") << QPoint(0, -120) << true << 301u << -120;
        QTest::newRow("plain towards scrolls") << QPoint(0, -240) << false << 398u << -240;
        // The horizontal part, 30, is left out: the payload holds only the vertical 60.
        QTest::newRow("plain away scrolls") << QPoint(30, 60) << false << 398u << 60;
        QTest::newRow("horizontal only") << QPoint(120, 0) << true << 0u << 0;
    }
    void wheelMapsToZoomOrScroll() {
        QFETCH(QPoint, angle);
        QFETCH(bool, ctrl);
        QFETCH(uint, id);
        QFETCH(int, delta);
        WheelSource source;
        QSignalSpy spy(&source, &SourceBase::command_issued);
        QWheelEvent e = wheel(angle, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(source.handle_wheel(&e), id != 0);
        // Nothing was emitted for such a row, so leaving here keeps issued() from reading an empty
        // spy.
        if (id == 0) {
            QCOMPARE(spy.count(), 0);
            return;
        }
        QCOMPARE(issued(spy).id, id);
        QCOMPARE(issued(spy).payload, (QVariantMap{{u"delta"_s, delta}}));
    }

    void wheelIgnoresNullAndDisabled() {
        WheelSource source;
        QVERIFY(!source.handle_wheel(nullptr));
        source.set_enabled(false);
        QWheelEvent e = wheel({0, 120}, Qt::NoModifier);
        QVERIFY(!source.handle_wheel(&e));
    }

    void cliKeepsOnlyExistingPdfFiles() {
        QTemporaryDir dir;
        // The files are created empty, so acceptance rests on the name and on being an existing
        // file, not on the content.
        const auto touch = [&](const QString& name) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        touch(u"Book.PDF"_s);
        touch(u"notes.txt"_s);
        QVERIFY(QDir(dir.path()).mkdir(u"folder.pdf"_s));
        // These byte arrays own the text that argv points to, so they must outlive the calls that
        // read argv.
        const QByteArray pdf = dir.filePath(u"Book.PDF"_s).toLocal8Bit();
        const QByteArray txt = dir.filePath(u"notes.txt"_s).toLocal8Bit();
        const QByteArray missing = dir.filePath(u"gone.pdf"_s).toLocal8Bit();
        const QByteArray folder = dir.filePath(u"folder.pdf"_s).toLocal8Bit();
        // Of the five arguments after the program name, the text file, the missing file and the
        // folder named like a PDF are dropped. Book.PDF passes despite its upper-case ending and,
        // being listed twice, is kept twice.
        const char* argv[] = {"pelmar_editor",     pdf.constData(),    txt.constData(),
                              missing.constData(), folder.constData(), pdf.constData()};

        CliSource cli;
        pelmar::test::LogCapture log;
        cli.parse(6, argv);
        const QString abs = QFileInfo(QString::fromLocal8Bit(pdf)).absoluteFilePath();
        QCOMPARE(cli.paths(), (QStringList{abs, abs}));
        QVERIFY(log.contains(u"CliSource: found 2 PDF(s)"_s));

        // An argument count of 1 leaves just the program name. The empty result shows that parsing
        // replaces the earlier list instead of adding to it.
        cli.parse(1, argv);
        QVERIFY(cli.paths().isEmpty());
        QVERIFY(log.contains(u"CliSource: found 0 PDF(s)"_s));

        cli.feed(2, argv);
        // The spy is attached after feed, so the two commands it counts come from the dispatch
        // calls. One fed path gives two commands because dispatching does not use up the list.
        QSignalSpy spy(&cli, &SourceBase::command_issued);
        cli.dispatch();
        cli.dispatch();
        QCOMPARE(spy.count(), 2);
        const Issued open = issued(spy);
        QCOMPARE(open.id, 100u);
        QCOMPARE(open.tab, 0u);
        QCOMPARE(open.source, u"Cli"_s);
        QCOMPARE(open.payload, (QVariantMap{{u"path"_s, abs}}));
    }

    void cliResolvesRelativePaths() {
        QTemporaryDir dir;
        QFile f(dir.filePath(u"a.pdf"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const char* argv[] = {"pelmar_editor", "a.pdf"};
        CliSource cli;
        cli.parse(2, argv);
        // The working directory belongs to the whole process, so it is restored before the check,
        // which would leave the function on failure. The order also proves that parse itself made
        // the path absolute: resolved later, "a.pdf" would land in the old directory.
        QDir::setCurrent(old);
        QCOMPARE(cli.paths(), QStringList{QFileInfo(dir.filePath(u"a.pdf"_s)).absoluteFilePath()});
    }

    void registryKeepsFirstOfEachName() {
        SourceRegistry registry;
        QSignalSpy spy(&registry, &SourceRegistry::source_registered);
        MenuSource first, second;
        ToolbarSource toolbar;
        // Four registrations yield two signals: the null pointer and the second source named
        // "Menu" are ignored, and the first keeps its place. Lookup is case-sensitive and gives
        // null for an unknown name.
        registry.register_source(nullptr);
        registry.register_source(&first);
        registry.register_source(&second);
        registry.register_source(&toolbar);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), u"Menu"_s);
        QCOMPARE(registry.get(u"Menu"_s), &first);
        QVERIFY(!registry.get(u"menu"_s));
        QCOMPARE(registry.all().size(), 2);
    }

    void wiringConnectsRegisteredSourcesOnly() {
        CommandRouter router;
        RecordingHandler zoom(u"zoom"_s);
        router.register_handler(u"zoom"_s, &zoom);
        QList<SignalContract> rows;
        // The row names Menu, yet the toolbar's command is also delivered at the end of the test,
        // so that list does not filter delivery here.
        detail::add_contract(rows, 300, u"VIEW_ZOOM_IN"_s, {u"Menu"_s}, {u"zoom"_s}, u"zoom_in"_s,
                             u"render"_s);
        router.load_contracts(rows);

        SourceRegistry registry;
        registry.wire_to_router(&router);  // empty: nothing to wire
        MenuSource menu;
        registry.register_source(&menu);
        // A null router connects nothing, and the earlier wiring of the empty registry is not
        // remembered for sources added later. The trigger below therefore reaches no handler.
        registry.wire_to_router(nullptr);
        menu.trigger(300);
        QCOMPARE(zoom.received.size(), 0);

        registry.wire_to_router(&router);
        menu.trigger(300, {{u"tab_id"_s, 2}});
        QCOMPARE(zoom.received.size(), 1);
        QCOMPARE(zoom.received.first().source, u"Menu"_s);
        QCOMPARE(zoom.received.first().payload.value(u"tab_id"_s).toInt(), 2);

        ToolbarSource late;
        // Registering alone does not connect a source, even when the registry has been wired
        // before, so the count stays at 1.
        registry.register_source(&late);
        late.trigger(300);
        QCOMPARE(zoom.received.size(), 1);

        registry.wire_to_router(&router);  // connects every source again
        menu.trigger(300);
        late.trigger(300);
        // One delivery from before, two from the menu, which now has two connections, and one from
        // the toolbar, connected once: 4 in total. For single delivery, wire once, after all
        // sources are registered.
        QCOMPARE(zoom.received.size(), 1 + 2 + 1);
    }
};

QTEST_MAIN(TestSources)
#include "test_sources.moc"
