/*
 * Drives the viewer, window, status bar and settings handlers directly, with no dispatcher
 * between, and checks what each command yields. A test builds a handler, attaches signal spies,
 * passes a command to on_signal and then compares the returned HandlerResult with the signals that
 * were emitted. Handlers do no window work here: they answer with signals, and the panel and
 * sidebar page commands also write to a UIStateManager. Where a store is used, it is filled before
 * the command runs, because toggling depends on the value already there. Spies have to exist
 * before on_signal is called, since they record only later emissions.
 */
#include <QSignalSpy>
#include <QTest>

#include "support/ui_state/state_manager.h"
#include "handlers/settings_handler.h"
#include "handlers/status_bar_handler.h"
#include "handlers/viewer_handler.h"
#include "handlers/window_handler.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_view_handlers {

using pelmar::HandlerResult;
using pelmar::SettingsHandler;
using pelmar::Signal;
using pelmar::StatusBarHandler;
using pelmar::ViewerHandler;
using pelmar::WindowHandler;
using pelmar::ui_state::UIStateManager;
using pelmar::ui_state::UIStatePatch;

namespace {

// Only the id and payload vary between tests; the other two fields are fixed. Leaving the payload
// out gives an empty map, which is how the tests reach a handler's defaults.
Signal command(pelmar::CommandId id, const QVariantMap& payload = {}) {
    return Signal{id, 0, QStringLiteral("Menu"), payload};
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the slot it is named after. No members are shared, so every row starts with fresh
// handlers and spies and the order of the tests does not matter.
class TestViewHandlers : public QObject {
    Q_OBJECT

private slots:
    // Panel commands: (id, payload, panel shown before) -> value. Panel: 0 toolbar, 1 sidebar, 2 status bar.
    void panelVisibility_data() {
        // Column names and types must match the QFETCH lines of the test, as they are looked up by
        // name at run time. Ids are stored as plain int and cast to CommandId when the command is
        // built.
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        // With no "visible" in the payload, 325 flips the stored value: shown becomes hidden here,
        // and the next row goes the other way.
        QTest::newRow("show sidebar toggles off") << 325 << 1 << QVariantMap{} << true << false;
        QTest::newRow("show sidebar toggles on") << 325 << 1 << QVariantMap{} << false << true;
        // An explicit "visible" replaces the toggle, so a sidebar that is already shown stays
        // shown instead of flipping to hidden.
        QTest::newRow("show sidebar forced") << 325 << 1 << QVariantMap{{"visible", true}} << true << true;
        QTest::newRow("hide sidebar") << 326 << 1 << QVariantMap{} << true << false;
        // The hide commands give false whatever the payload says, unlike the show commands, which
        // obey it.
        QTest::newRow("hide toolbar ignores visible")
            << 324 << 0 << QVariantMap{{"visible", true}} << true << false;
        QTest::newRow("show toolbar explicit false")
            << 323 << 0 << QVariantMap{{"visible", false}} << true << false;
        QTest::newRow("show statusbar toggles") << 327 << 2 << QVariantMap{} << true << false;
        // Hiding a panel that is already hidden is no silent no-op: the test still expects one
        // request carrying false.
        QTest::newRow("hide statusbar") << 328 << 2 << QVariantMap{} << false << false;
    }

    void panelVisibility() {
        QFETCH(int, id);
        QFETCH(int, panel);
        QFETCH(QVariantMap, payload);
        QFETCH(bool, before);
        QFETCH(bool, after);

        UIStateManager state;
        state.create_tab_state(1);
        // The conditional below picks one of three patch members and assigns to it directly, so
        // the other two panels keep their unset patch fields.
        UIStatePatch patch;
        (panel == 0   ? patch.toolbar_visible
         : panel == 1 ? patch.sidebar_visible
                      : patch.statusbar_visible) = before;
        state.update(patch);
        ViewerHandler handler(nullptr, &state);
        QSignalSpy toolbar(&handler, &ViewerHandler::toolbar_visibility_requested);
        QSignalSpy sidebar(&handler, &ViewerHandler::sidebar_visibility_requested);
        QSignalSpy statusbar(&handler, &ViewerHandler::statusbar_visibility_requested);

        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id), payload));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("visible").toBool(), after);
        // The array order has to follow the panel numbers used in the rows, because panel serves
        // as the index.
        QSignalSpy* spies[] = {&toolbar, &sidebar, &statusbar};
        // Exactly one request must come from the addressed panel and none from the other two. This
        // also guards the at(0) below, since a failed QCOMPARE leaves the function.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(spies[i]->size(), i == panel ? 1 : 0);
        }
        QCOMPARE(spies[panel]->at(0).at(0).toBool(), after);
        // Emitting the request is not enough: the new value must also be in the store, or the next
        // toggle would start from a stale one.
        const auto& s = state.state();
        QCOMPARE(panel == 0   ? s.toolbar_visible
                 : panel == 1 ? s.sidebar_visible
                              : s.statusbar_visible,
                 after);
    }

    // Without a store there is no earlier value to flip, so 325 falls back to true, while 326
    // still gives false.
    void showWithoutStoreIsTrue() {
        ViewerHandler handler(nullptr, nullptr);
        QCOMPARE(handler.on_signal(command(325)).data.value("visible").toBool(), true);
        QCOMPARE(handler.on_signal(command(326)).data.value("visible").toBool(), false);
    }

    void fullscreenRequests_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("on");
        // 312 reads "on" and takes true when it is absent; 313 gives false even when the payload
        // asks for true.
        QTest::newRow("fullscreen default") << 312 << QVariantMap{} << true;
        QTest::newRow("fullscreen off") << 312 << QVariantMap{{"on", false}} << false;
        QTest::newRow("exit") << 313 << QVariantMap{{"on", true}} << false;
    }

    void fullscreenRequests() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(bool, on);
        UIStateManager state;
        state.create_tab_state(1);
        ViewerHandler handler(nullptr, &state);
        QSignalSpy requested(&handler, &ViewerHandler::fullscreen_requested);
        // Fullscreen is only requested: this spy must stay empty, showing that the command leaves
        // the sidebar's visibility in the store alone.
        QSignalSpy any_state(&state, &UIStateManager::sidebar_visible_changed);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id), payload));
        QCOMPARE(result.data.value("on").toBool(), on);
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested[0].at(0).toBool(), on);
        QCOMPARE(any_state.size(), 0);
    }

    void sidebarPages_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("page");
        QTest::newRow("thumbnails") << 341 << 0;
        QTest::newRow("outline") << 342 << 1;
    }

    void sidebarPages() {
        QFETCH(int, id);
        QFETCH(int, page);
        UIStateManager state;
        state.create_tab_state(1);
        // Both values start out wrong, so the command has to change each of them. For page 0 the
        // stored tab starts at 1 - 0 = 1, and for page 1 it starts at 0.
        UIStatePatch patch;
        patch.sidebar_visible = false;
        patch.active_sidebar_tab = 1 - page;
        state.update(patch);
        ViewerHandler handler(nullptr, &state);
        QSignalSpy sidebar(&handler, &ViewerHandler::sidebar_visibility_requested);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
        QVERIFY(result.ok);
        // Unlike the panel commands, choosing a page returns no "visible" value; the effect shows
        // in the store and in the single request.
        QVERIFY(result.data.isEmpty());
        QVERIFY(state.state().sidebar_visible);
        QCOMPARE(state.state().active_sidebar_tab, page);
        QCOMPARE(sidebar.size(), 1);
        QCOMPARE(sidebar[0].at(0).toBool(), true);
    }

    // An id the viewer does not act on counts as success with empty data, not as an error.
    void viewerIgnoresRoutedToolCommands() {
        ViewerHandler handler(nullptr, nullptr);
        const HandlerResult result = handler.on_signal(command(1370));
        QVERIFY(result.ok);
        QVERIFY(result.data.isEmpty());
    }

    void windowRequests_data() {
        // The signal travels as the string made by SIGNAL(), so one test body can spy on a
        // different signal in each row. A misspelt name compiles, but the spy then records nothing
        // and the count of 1 fails.
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("action");
        QTest::newRow("minimize") << 1330 << QByteArray(SIGNAL(minimize_requested())) << "minimize";
        QTest::newRow("zoom") << 1331 << QByteArray(SIGNAL(zoom_requested())) << "zoom";
        QTest::newRow("close") << 1332 << QByteArray(SIGNAL(close_requested())) << "close";
        QTest::newRow("reset") << 1335 << QByteArray(SIGNAL(reset_layout_requested())) << "reset";
    }

    void windowRequests() {
        QFETCH(int, id);
        QFETCH(QByteArray, signal);
        QFETCH(QString, action);
        WindowHandler handler(nullptr, nullptr);
        QSignalSpy spy(&handler, signal.constData());
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("action").toString(), action);
        QCOMPARE(spy.size(), 1);
    }

    // Documents are tabs of one window: tile and cascade have nothing to arrange and say so, emitting nothing.
    void windowTileAndCascadeRefuse_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("words");
        QTest::newRow("tile") << 1333 << "nothing to tile";
        QTest::newRow("cascade") << 1334 << "nothing to cascade";
    }

    void windowTileAndCascadeRefuse() {
        QFETCH(int, id);
        QFETCH(QString, words);
        WindowHandler handler(nullptr, nullptr);
        QSignalSpy minimize(&handler, &WindowHandler::minimize_requested);
        QSignalSpy zoom(&handler, &WindowHandler::zoom_requested);
        QSignalSpy reset(&handler, &WindowHandler::reset_layout_requested);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
        // Refusal is reported through ok and error, in contrast to ignored commands, which return
        // ok with no data.
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(words), qPrintable(result.error));
        QCOMPARE(minimize.size() + zoom.size() + reset.size(), 0);
    }

    void windowLayoutNames_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("name");
        // A given name is kept, while an empty or a missing one becomes "default".
        QTest::newRow("save named") << 1336 << QVariantMap{{"name", "review"}} << "review";
        QTest::newRow("save empty") << 1336 << QVariantMap{{"name", ""}} << "default";
        QTest::newRow("load missing") << 1337 << QVariantMap{} << "default";
    }

    void windowLayoutNames() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, name);
        WindowHandler handler(nullptr, nullptr);
        QSignalSpy save_requested(&handler, &WindowHandler::save_layout_requested);
        QSignalSpy saved(&handler, &WindowHandler::layout_saved);
        QSignalSpy load_requested(&handler, &WindowHandler::load_layout_requested);
        QSignalSpy loaded(&handler, &WindowHandler::layout_loaded);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id), payload));
        QCOMPARE(result.data.value("name").toString(), name);
        // Saving and loading share this body, so the id selects which pair of spies to check. Each
        // command emits its request and its completion once, and the completion carries the
        // resolved name rather than the raw payload value.
        QSignalSpy& request = id == 1336 ? save_requested : load_requested;
        QSignalSpy& done = id == 1336 ? saved : loaded;
        QCOMPARE(request.size(), 1);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].at(0).toString(), name);
    }

    // 124 is accepted and left alone, so the window handler returns success without data.
    void windowIgnoresExit() {
        WindowHandler handler(nullptr, nullptr);
        const HandlerResult result = handler.on_signal(command(124));
        QVERIFY(result.ok);
        QVERIFY(result.data.isEmpty());
    }

    void statusMessages_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("severity");
        QTest::newRow("warning from message")
            << 1394 << QVariantMap{{"message", "Careful"}} << "Careful" << 3000 << "warning";
        // Three rules meet in this row: "text" is preferred to "message", giving A; the negative
        // timeout -5 is replaced by 3000; and the payload's severity overrides the "warning" that
        // 1394 would otherwise supply.
        QTest::newRow("text wins, bad timeout, own severity")
            << 1394 << QVariantMap{{"text", "A"}, {"message", "B"}, {"timeout", -5}, {"severity", "custom"}}
            << "A" << 3000 << "custom";
        // A positive timeout is passed through, so 750 stays 750 instead of becoming the default
        // 3000.
        QTest::newRow("message info")
            << 1390 << QVariantMap{{"text", "Hi"}, {"timeout", 750}} << "Hi" << 750 << "info";
        QTest::newRow("info") << 1392 << QVariantMap{{"text", "i"}} << "i" << 3000 << "info";
        QTest::newRow("success") << 1393 << QVariantMap{{"text", "s"}} << "s" << 3000 << "success";
        QTest::newRow("error") << 1395 << QVariantMap{{"text", "e"}} << "e" << 3000 << "error";
    }

    void statusMessages() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, text);
        QFETCH(int, timeout);
        QFETCH(QString, severity);
        StatusBarHandler handler(nullptr, nullptr);
        QSignalSpy shown(&handler, &StatusBarHandler::status_message);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id), payload));
        QVERIFY(result.ok);
        QCOMPARE(shown.size(), 1);
        // The signal's arguments are positional: text, timeout, severity. The same three values
        // must come back in the result under their keys, so both routes have to agree.
        QCOMPARE(shown[0].at(0).toString(), text);
        QCOMPARE(shown[0].at(1).toInt(), timeout);
        QCOMPARE(shown[0].at(2).toString(), severity);
        QCOMPARE(result.data.value("text").toString(), text);
        QCOMPARE(result.data.value("timeout").toInt(), timeout);
        QCOMPARE(result.data.value("severity").toString(), severity);
    }

    void emptyStatusMessageFails() {
        StatusBarHandler handler(nullptr, nullptr);
        QSignalSpy shown(&handler, &StatusBarHandler::status_message);
        // Both keys are present but blank, so falling back from "text" to "message" finds nothing
        // to show. The command then fails and no signal goes out.
        const HandlerResult result = handler.on_signal(command(1390, {{"text", ""}, {"message", ""}}));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("Empty status message"));
        QCOMPARE(shown.size(), 0);
    }

    void statusClear() {
        StatusBarHandler handler(nullptr, nullptr);
        QSignalSpy cleared(&handler, &StatusBarHandler::status_cleared);
        const HandlerResult result = handler.on_signal(command(1391));
        QVERIFY(result.ok);
        QVERIFY(result.data.isEmpty());
        QCOMPARE(cleared.size(), 1);
        QVERIFY(handler.is_thread_safe());
        QCOMPARE(handler.priority(), 100);
    }

    void settingsRequests() {
        SettingsHandler handler;
        QSignalSpy requested(&handler, &SettingsHandler::show_settings_requested);
        QVERIFY(handler.on_signal(command(1359)).ok);
        QCOMPARE(requested.size(), 1);
        // These six ids are accepted without opening the settings. The spy is not cleared after
        // 1359, so its count must still be 1 after the loop.
        for (pelmar::CommandId id = 1360; id <= 1365; ++id) {
            const HandlerResult result = handler.on_signal(command(id));
            QVERIFY(result.ok);
            QVERIFY(result.data.isEmpty());
        }
        QCOMPARE(requested.size(), 1);
        // This name is not the class name, so the handler could not join the list in
        // handlerNamesAreTheirClassNames.
        QCOMPARE(handler.name(), QStringLiteral("settings"));
    }

    // Log lines name a handler by name(): each is its own class's name, so no two handlers read alike.
    void handlerNamesAreTheirClassNames() {
        ViewerHandler viewer(nullptr, nullptr);
        WindowHandler window(nullptr, nullptr);
        StatusBarHandler status(nullptr, nullptr);
        // Each object is listed twice because the two base types offer different things: QObject
        // gives the class name through its meta-object, IHandler gives name(). The class name
        // includes its namespace, so the text after the last "::" is compared:
        // pelmar::ViewerHandler becomes ViewerHandler.
        const QList<std::pair<const QObject*, const pelmar::IHandler*>> handlers{
            {&viewer, &viewer}, {&window, &window}, {&status, &status}};
        for (const auto& [object, handler] : handlers)
            QCOMPARE(handler->name(), QString::fromLatin1(object->metaObject()->className()).section("::", -1));
    }
};

}  // namespace test_view_handlers

// The qualified name is needed because the namespace is already closed. The moc include has to
// come after the class, since Q_OBJECT is used in a source file and the generated code needs the
// full definition.
QTEST_MAIN(test_view_handlers::TestViewHandlers)
#include "test_view_handlers.moc"
