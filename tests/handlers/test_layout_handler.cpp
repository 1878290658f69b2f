/*
 * Sends numbered commands to a LayoutHandler and checks the layout mode it chooses. Each mode
 * shows up in up to three places, which the tests compare: the returned result, the shared
 * UIStateManager and the handler's own signal. Tests with a store put it in a known starting mode
 * before they build the handler, so signal counts cover only the command. Automatic mode also
 * needs an open document, which a registered tab supplies.
 */
#include <QSignalSpy>
#include <QTest>

#include "support/ui_state/state_manager.h"
#include "handlers/layout_handler.h"
#include "tests/handlers/tab_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_layout_handler {

using pelmar::HandlerResult;
using pelmar::LayoutHandler;
using pelmar::Signal;
using pelmar::test::RegisteredTab;
using pelmar::ui_state::UIStateManager;
using pelmar::ui_state::UIStatePatch;

namespace {

// Only the id and payload differ between the tests' commands; automatic mode is the one that sends
// a payload.
Signal command(pelmar::CommandId id, const QVariantMap& payload = {}) {
    return Signal{id, 0, QStringLiteral("Menu"), payload};
}

// Sets the size alone and leaves the rest of the page description at its defaults.
pelmar::test::PageSpec page_of(QSizeF size) {
    pelmar::test::PageSpec page;
    page.size = size;
    return page;
}

// Fills in just the mode, so the patch carries no other change. Call it before attaching spies, or
// they count this change as well.
void set_mode(UIStateManager& state, int mode) {
    UIStatePatch patch;
    patch.layout_mode = mode;
    state.update(patch);
}

}  // namespace

class TestLayoutHandler : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void commandsApplyModes_data() {
        // Ids are plain numbers here, and several share a mode: 350 and 368 both give 0, 351 and
        // 352 both give 2, 358 and 359 both give 4.
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("mode");
        QTest::newRow("single") << 350 << 0;
        QTest::newRow("reset") << 368 << 0;
        QTest::newRow("two") << 351 << 2;
        QTest::newRow("grid shows two") << 352 << 2;
        QTest::newRow("continuous") << 353 << 1;
        QTest::newRow("two facing") << 358 << 4;
        QTest::newRow("two cover") << 359 << 4;
        QTest::newRow("two continuous") << 395 << 3;
        QTest::newRow("two cover continuous") << 396 << 5;
    }

    void commandsApplyModes() {
        QFETCH(int, id);
        QFETCH(int, mode);
        UIStateManager state;
        state.create_tab_state(1);
        // No row expects mode 6, so the store check passes only if the command really changed it.
        set_mode(state, 6);
        LayoutHandler handler(nullptr, &state);
        QSignalSpy announced(&handler, &LayoutHandler::layout_mode_changed);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("mode").toInt(), mode);
        QCOMPARE(state.state().layout_mode, mode);
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced[0].at(0).toInt(), mode);
    }

    void sameModeSendsNoPatchButAnnounces() {
        UIStateManager state;
        state.create_tab_state(1);
        set_mode(state, 1);
        LayoutHandler handler(nullptr, &state);
        QSignalSpy store_changes(&state, &UIStateManager::layout_mode_changed);
        QSignalSpy announced(&handler, &LayoutHandler::layout_mode_changed);
        const HandlerResult result = handler.on_signal(command(353));
        QCOMPARE(result.data.value("mode").toInt(), 1);
        // Two signals of the same name are watched. The store stays silent because mode 1 is
        // already set, while the handler still announces the mode once.
        QCOMPARE(store_changes.size(), 0);
        QCOMPARE(announced.size(), 1);
    }

    void toggleCycles_data() {
        // Repeated toggling runs 0, 2, 1 and back to 0. The other starting modes tested, 5 and 6,
        // drop to 0 and so enter the cycle there.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("single to two") << 0 << 2;
        QTest::newRow("two to continuous") << 2 << 1;
        QTest::newRow("continuous to single") << 1 << 0;
        QTest::newRow("facing cont to single") << 5 << 0;
        QTest::newRow("grid to single") << 6 << 0;
    }

    void toggleCycles() {
        QFETCH(int, from);
        QFETCH(int, to);
        UIStateManager state;
        state.create_tab_state(1);
        set_mode(state, from);
        LayoutHandler handler(nullptr, &state);
        QCOMPARE(handler.on_signal(command(369)).data.value("mode").toInt(), to);
        QCOMPARE(state.state().layout_mode, to);
    }

    void automaticModeFollowsFirstPage_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("mode");
        QTest::newRow("landscape") << QSizeF(842, 595) << 1;
        QTest::newRow("portrait") << QSizeF(595, 842) << 0;
        QTest::newRow("square") << QSizeF(600, 600) << 0;
        // Two points wider than high, yet not treated as landscape: the sides are compared after
        // scaling, where they come out equal.
        QTest::newRow("sides equal after scaling") << QSizeF(842, 840) << 0;
        // A default QSizeF is invalid, which the test below takes to mean that no file is made or
        // opened.
        QTest::newRow("no document") << QSizeF() << 0;
    }

    void automaticModeFollowsFirstPage() {
        QFETCH(QSizeF, size);
        QFETCH(int, mode);
        QString pdf;
        if (size.isValid()) {
            pdf = dir_.filePath(QStringLiteral("auto_%1x%2.pdf").arg(size.width()).arg(size.height()));
            // The second page is portrait in each file, so the landscape row can get mode 1 only
            // from the first page.
            QVERIFY(pelmar::test::make_pdf(pdf, {page_of(size), page_of(QSizeF(612, 792))}));
        }
        RegisteredTab tab(4, pdf);
        QCOMPARE(tab.opened(), size.isValid());
        UIStateManager state;
        state.create_tab_state(1);
        set_mode(state, 3);
        LayoutHandler handler(nullptr, &state);
        // The document sits in tab 4 while the store knows tab 1, so the payload's tab_id is what
        // leads to the document.
        const HandlerResult result = handler.on_signal(command(357, {{"tab_id", 4}}));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("mode").toInt(), mode);
        QCOMPARE(state.state().layout_mode, mode);
    }

    void withoutStoreModesAreStillAnnounced() {
        LayoutHandler handler(nullptr, nullptr);
        QSignalSpy announced(&handler, &LayoutHandler::layout_mode_changed);
        // With no store to read, toggling answers 2, the same as from mode 0.
        QCOMPARE(handler.on_signal(command(369)).data.value("mode").toInt(), 2);
        QCOMPARE(announced.size(), 1);
        // Id 1 is accepted but announces no mode, so the count stays at one.
        QVERIFY(handler.on_signal(command(1)).ok);
        QCOMPARE(announced.size(), 1);
    }

    void modeNames() {
        // A name's position is its mode number, in the numbering the commands above use.
        const QStringList names{"Single",    "Continuous",          "TwoPage", "TwoPageContinuous",
                                "TwoFacing", "TwoFacingContinuous", "Grid"};
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(LayoutHandler::mode_name(i), names[i]);
        }
        QCOMPARE(LayoutHandler::mode_name(7), QStringLiteral("Unknown"));
        QCOMPARE(LayoutHandler::mode_name(-1), QStringLiteral("Unknown"));
    }
};

}  // namespace test_layout_handler

QTEST_MAIN(test_layout_handler::TestLayoutHandler)
#include "test_layout_handler.moc"
