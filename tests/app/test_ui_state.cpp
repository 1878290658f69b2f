// The UI state store: which change signals a patch or a tab switch emits, in which order, and how tab ids are
// absorbed.
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

#include "support/ui_state/state_manager.h"
#include "tests/support/log_capture.h"

using namespace pelmar::ui_state;
using pelmar::ui::panels::CommentData;

namespace {

// Records every signal of a store as one text, "name(args)", in emission order.
class SignalLog : public QObject {
public:
    // Each connection uses this log as its context object, so the connections end when the log is
    // destroyed. Store and log live in one thread, so every lambda runs during the emission itself
    // and the list keeps the emission order. Signals sent before construction are missing, which
    // is why tests build the log after their silent set-up.
    explicit SignalLog(UIStateManager& s) {
        auto b = [](bool v) { return QString::fromLatin1(v ? "true" : "false"); };
        // The new id is written first and the old one second: a switch from tab 1 to tab 2 reads
        // "active_tab_changed(2,1)".
        connect(&s, &UIStateManager::active_tab_changed, this,
                [this](int n, int o) { add(QStringLiteral("active_tab_changed(%1,%2)").arg(n).arg(o)); });
        connect(&s, &UIStateManager::has_document_changed, this,
                [this, b](bool v) { add("has_document_changed(" + b(v) + ")"); });
        connect(&s, &UIStateManager::file_name_changed, this, [this](const QString& v) { add("file_name_changed(" + v + ")"); });
        connect(&s, &UIStateManager::file_path_changed, this, [this](const QString& v) { add("file_path_changed(" + v + ")"); });
        connect(&s, &UIStateManager::modified_changed, this, [this, b](bool v) { add("modified_changed(" + b(v) + ")"); });
        connect(&s, &UIStateManager::page_info_changed, this,
                [this](int c, int t) { add(QStringLiteral("page_info_changed(%1,%2)").arg(c).arg(t)); });
        connect(&s, &UIStateManager::page_count_changed, this,
                [this](int v) { add(QStringLiteral("page_count_changed(%1)").arg(v)); });
        connect(&s, &UIStateManager::current_page_changed, this,
                [this](int v) { add(QStringLiteral("current_page_changed(%1)").arg(v)); });
        // The number is written in short general form, so 1.0 reads "1", 1.5 reads "1.5" and
        // 1e-300 stays "1e-300". Expected lists have to use the same spelling.
        connect(&s, &UIStateManager::zoom_factor_changed, this,
                [this](double v) { add(QStringLiteral("zoom_factor_changed(%1)").arg(v)); });
        connect(&s, &UIStateManager::zoom_label_changed, this, [this](const QString& v) { add("zoom_label_changed(" + v + ")"); });
        connect(&s, &UIStateManager::layout_mode_changed, this,
                [this](int v) { add(QStringLiteral("layout_mode_changed(%1)").arg(v)); });
        connect(&s, &UIStateManager::rotation_changed, this, [this](int v) { add(QStringLiteral("rotation_changed(%1)").arg(v)); });
        connect(&s, &UIStateManager::active_mode_changed, this,
                [this](int v) { add(QStringLiteral("active_mode_changed(%1)").arg(v)); });
        connect(&s, &UIStateManager::sidebar_visible_changed, this,
                [this, b](bool v) { add("sidebar_visible_changed(" + b(v) + ")"); });
        connect(&s, &UIStateManager::active_sidebar_tab_changed, this,
                [this](int v) { add(QStringLiteral("active_sidebar_tab_changed(%1)").arg(v)); });
        connect(&s, &UIStateManager::toolbar_visible_changed, this,
                [this, b](bool v) { add("toolbar_visible_changed(" + b(v) + ")"); });
        connect(&s, &UIStateManager::statusbar_visible_changed, this,
                [this, b](bool v) { add("statusbar_visible_changed(" + b(v) + ")"); });
        connect(&s, &UIStateManager::can_undo_changed, this, [this, b](bool v) { add("can_undo_changed(" + b(v) + ")"); });
        connect(&s, &UIStateManager::can_redo_changed, this, [this, b](bool v) { add("can_redo_changed(" + b(v) + ")"); });
        // Only the number of comments is recorded, so two lists of equal length look the same
        // here.
        connect(&s, &UIStateManager::comments_changed, this,
                [this](const QList<CommentData>& c) { add(QStringLiteral("comments_changed(%1)").arg(c.size())); });
    }
    // Hands over the recorded texts and leaves the log empty, so a second call in the same test
    // covers only what was emitted since the first one.
    QStringList take() { return std::exchange(log_, {}); }

private:
    void add(const QString& s) { log_.append(s); }
    QStringList log_;
};

// The 14 re-announcement signals for a state at defaults.
QStringList default_announcement() {
    // Here page_info comes before the count and the current page, whereas a patch emits it after
    // them. The sidebar, toolbar and status bar signals and comments_changed are not part of a
    // re-announcement. Tests replace entries by position, so a change of order here must be
    // followed there.
    return {"has_document_changed(false)", "file_name_changed()", "file_path_changed()", "modified_changed(false)",
            "page_info_changed(0,0)", "page_count_changed(0)", "current_page_changed(0)",
            "zoom_factor_changed(1)", "zoom_label_changed(100%)", "layout_mode_changed(0)", "rotation_changed(0)",
            "active_mode_changed(1)", "can_undo_changed(false)", "can_redo_changed(false)"};
}

using PatchFn = std::function<void(UIStatePatch&)>;

}  // namespace

// Lets a std::function travel through a test data column, which addColumn and QFETCH look up by
// meta type. The macro specialises a Qt template and so has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(PatchFn)

class UIStateTest : public QObject {
    Q_OBJECT

private slots:
    // One patch on the active tab (starting from defaults, then applying `first` silently): the signals it emits.
    void patchOnActiveTabEmitsChangedFieldsInOrder_data() {
        // The columns hold functions that fill a patch, not finished patches. A row thus assigns
        // just the fields it is about, and a field left unassigned counts as not mentioned.
        QTest::addColumn<PatchFn>("first");
        QTest::addColumn<PatchFn>("second");
        QTest::addColumn<QStringList>("expected");
        const PatchFn none = [](UIStatePatch&) {};
        // The three values equal the defaults. Mentioning a field is not enough for a signal; its
        // value has to differ from the stored one.
        QTest::newRow("same value emits nothing") << none << PatchFn([](UIStatePatch& p) {
            p.has_document = false;
            p.zoom_label = QStringLiteral("100%");
            p.active_mode = 1;
        }) << QStringList{};
        QTest::newRow("empty patch emits nothing") << none << PatchFn([](UIStatePatch&) {}) << QStringList{};
        // page_info carries current page and count together, so a change of either one emits it.
        // With the current page still at 0, a count of 12 gives (0,12).
        QTest::newRow("only page count: count then info")
            << none << PatchFn([](UIStatePatch& p) { p.page_count = 12; })
            << QStringList{"page_count_changed(12)", "page_info_changed(0,12)"};
        // The combined signal waits until both fields are stored. Listeners get (3,12) once and
        // never a half-updated pair such as (0,12).
        QTest::newRow("both page fields: count, current, info once")
            << none << PatchFn([](UIStatePatch& p) {
                   p.page_count = 12;
                   p.current_page = 3;
               })
            << QStringList{"page_count_changed(12)", "current_page_changed(3)", "page_info_changed(3,12)"};
        QTest::newRow("zoom within 1e-12 is no change")
            << none << PatchFn([](UIStatePatch& p) { p.zoom_factor = 1.0 + 1e-13; }) << QStringList{};
        // The label is a field of its own and is not derived from the factor, so no
        // zoom_label_changed is expected here.
        QTest::newRow("zoom 1 to 1.01")
            << none << PatchFn([](UIStatePatch& p) { p.zoom_factor = 1.01; }) << QStringList{"zoom_factor_changed(1.01)"};
        QTest::newRow("zoom 0 to 0 is no change") << PatchFn([](UIStatePatch& p) { p.zoom_factor = 0.0; })
                                                  << PatchFn([](UIStatePatch& p) { p.zoom_factor = 0.0; }) << QStringList{};
        // The tolerance is relative to the values, not a fixed distance. 1e-300 lies much closer
        // to 0 than 1e-12 does, yet leaving zero is reported.
        QTest::newRow("zoom 0 to 1e-300 is a change")
            << PatchFn([](UIStatePatch& p) { p.zoom_factor = 0.0; })
            << PatchFn([](UIStatePatch& p) { p.zoom_factor = 1e-300; }) << QStringList{"zoom_factor_changed(1e-300)"};
        // NaN is unequal to everything, itself included, so storing it a second time is still
        // reported. The signal from the first patch is not in the list because the log does not
        // exist yet at that point.
        QTest::newRow("NaN zoom always counts")
            << PatchFn([](UIStatePatch& p) { p.zoom_factor = std::numeric_limits<double>::quiet_NaN(); })
            << PatchFn([](UIStatePatch& p) { p.zoom_factor = std::numeric_limits<double>::quiet_NaN(); })
            << QStringList{"zoom_factor_changed(nan)"};
        // The assignments run almost backwards compared with the expected list, which shows that
        // the order of signals comes from the store and not from the caller. Seventeen fields give
        // eighteen signals, since the page pair adds one page_info_changed.
        QTest::newRow("every field, in the store's order")
            << none << PatchFn([](UIStatePatch& p) {
                   p.can_redo = true;
                   p.can_undo = true;
                   p.statusbar_visible = false;
                   p.toolbar_visible = false;
                   p.active_sidebar_tab = 2;
                   p.sidebar_visible = false;
                   p.active_mode = 4;
                   p.rotation = 90;
                   p.layout_mode = 3;
                   p.zoom_label = QStringLiteral("150%");
                   p.zoom_factor = 1.5;
                   p.page_count = 9;
                   p.current_page = 8;
                   p.modified = true;
                   p.file_path = QStringLiteral("/d/a.pdf");
                   p.file_name = QStringLiteral("a.pdf");
                   p.has_document = true;
               })
            << QStringList{"has_document_changed(true)", "file_name_changed(a.pdf)", "file_path_changed(/d/a.pdf)",
                           "modified_changed(true)", "page_count_changed(9)", "current_page_changed(8)",
                           "page_info_changed(8,9)", "zoom_factor_changed(1.5)", "zoom_label_changed(150%)",
                           "layout_mode_changed(3)", "rotation_changed(90)", "active_mode_changed(4)",
                           "sidebar_visible_changed(false)", "active_sidebar_tab_changed(2)",
                           "toolbar_visible_changed(false)", "statusbar_visible_changed(false)",
                           "can_undo_changed(true)", "can_redo_changed(true)"};
    }
    // Runs one row: tab 1 becomes active on creation, `first` brings it to the starting state, and
    // only the signals caused by `second` are compared.
    void patchOnActiveTabEmitsChangedFieldsInOrder() {
        QFETCH(PatchFn, first);
        QFETCH(PatchFn, second);
        QFETCH(QStringList, expected);
        UIStateManager store;
        store.create_tab_state(1);
        UIStatePatch p1;
        first(p1);
        store.update(p1);
        // The log has to be built between the two updates. Any earlier, and the signals of the
        // set-up patch would end up in the comparison.
        SignalLog log(store);
        UIStatePatch p2;
        second(p2);
        store.update(p2);
        QCOMPARE(log.take(), expected);
    }

    // The old id -1 stands for "no active tab". The id change comes first and the field values
    // follow, so a listener already knows which tab they belong to. A second tab neither takes
    // over nor emits anything.
    void firstTabBecomesActiveAndAnnouncesDefaults() {
        UIStateManager store;
        SignalLog log(store);
        store.create_tab_state(1);
        QCOMPARE(log.take(), QStringList{"active_tab_changed(1,-1)"} + default_announcement());
        store.create_tab_state(2);
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(store.active_tab(), 1);
    }

    // A patch to a background tab is stored without a signal. The later switch then announces the
    // full set of document fields, including those still at their defaults, so listeners need no
    // memory of the tab they left.
    void patchOnInactiveTabIsAnnouncedWhenItBecomesActive() {
        UIStateManager store;
        store.create_tab_state(1);
        store.create_tab_state(2);
        SignalLog log(store);
        UIStatePatch p;
        p.page_count = 5;
        p.current_page = 2;
        p.has_document = true;
        p.sidebar_visible = false;
        store.update_for_tab(2, p);
        QCOMPARE(log.take(), QStringList{});
        store.set_active_tab(2);
        QStringList expected = QStringList{"active_tab_changed(2,1)"} + default_announcement();
        // The list starts with active_tab_changed, so each default entry sits one place further
        // on: page_info, at index 4 in default_announcement, is at 5 here.
        expected[1] = "has_document_changed(true)";
        expected[5] = "page_info_changed(2,5)";
        expected[6] = "page_count_changed(5)";
        expected[7] = "current_page_changed(2)";
        QCOMPARE(log.take(), expected);  // the window-level sidebar field is not re-announced
        // Switching to the tab that is already active is no change and announces nothing.
        store.set_active_tab(2);
        QCOMPARE(log.take(), QStringList{});
    }

    // A positive id without a tab leaves the active tab as it was and emits nothing; the logged
    // warning is the only trace. The capture is set up before the call so that it sees the
    // message.
    void unknownTabIsRefusedByTabSwitch() {
        UIStateManager store;
        store.create_tab_state(1);
        SignalLog log(store);
        pelmar::test::LogCapture capture;
        store.set_active_tab(7);
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(store.active_tab(), 1);
        QVERIFY(capture.contains(QStringLiteral("[UIStateManager] set_active_tab: unknown tab 7")));
    }

    // Unlike an unknown positive id, -1 is accepted and means that no tab is active. `state` and
    // `update` then work on a global state that belongs to no tab, so hiding the sidebar there
    // leaves tab 1 untouched.
    void noActiveTabReannouncesGlobalState() {
        UIStateManager store;
        store.create_tab_state(1);
        SignalLog log(store);
        store.set_active_tab(-1);
        QCOMPARE(log.take(), QStringList{"active_tab_changed(-1,1)"} + default_announcement());
        UIStatePatch p;
        p.sidebar_visible = false;
        store.update(p);
        QCOMPARE(log.take(), QStringList{"sidebar_visible_changed(false)"});
        QCOMPARE(store.state().sidebar_visible, false);
        QCOMPARE(store.state_for_tab(99).sidebar_visible, true);  // shared defaults, not the global state
        QCOMPARE(store.state_for_tab(1).sidebar_visible, true);
    }

    // A new tab takes over while the active id is -1, as in the tests above, but not while it is
    // 0. Tab 5 therefore stays in the background and the rotation of 180 goes to the global state,
    // leaving the tab at 0.
    void zeroActiveIdKeepsLaterTabsInactive() {
        UIStateManager store;
        store.set_active_tab(0);
        store.create_tab_state(5);
        QCOMPARE(store.active_tab(), 0);
        SignalLog log(store);
        UIStatePatch p;
        p.rotation = 180;
        store.update(p);
        QCOMPARE(log.take(), QStringList{"rotation_changed(180)"});
        QCOMPARE(store.state_for_tab(5).rotation, 0);
    }

    // Creating an id that exists puts its state back to defaults and logs a warning, but sends no
    // signal even for the active tab. A listener that was told of 4 pages is not told that the
    // count is 0 again.
    void recreatingActiveTabResetsSilently() {
        UIStateManager store;
        store.create_tab_state(1);
        UIStatePatch p;
        p.page_count = 4;
        store.update(p);
        SignalLog log(store);
        pelmar::test::LogCapture capture;
        store.create_tab_state(1);
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(store.state().page_count, 0);
        QVERIFY(capture.contains(QStringLiteral("[UIStateManager] tab 1 already exists — resetting")));
    }

    // Unlike set_active_tab, the takeover after a removal sends only the id change, so a listener
    // has to read the new tab's fields itself. One tab is left after the first removal, which
    // makes the choice of 2 certain; after the last one the id falls back to -1.
    void destroyingActiveTabPicksAnotherWithoutFieldSignals() {
        UIStateManager store;
        store.create_tab_state(1);
        store.create_tab_state(2);
        SignalLog log(store);
        store.destroy_tab_state(1);
        QCOMPARE(log.take(), QStringList{"active_tab_changed(2,1)"});
        store.destroy_tab_state(2);
        QCOMPARE(log.take(), QStringList{"active_tab_changed(-1,2)"});
        QCOMPARE(store.active_tab(), -1);
        store.destroy_tab_state(2);  // unknown: nothing
        QCOMPARE(log.take(), QStringList{});
    }

    // Zero and negative ids are dropped by update, creation and reset alike. Reading tab 0
    // afterwards still gives a page count of 0, so the patch with 3 pages was not stored anywhere
    // that this read can reach.
    void badTabIdsAreIgnored() {
        UIStateManager store;
        SignalLog log(store);
        UIStatePatch p;
        p.page_count = 3;
        store.update_for_tab(0, p);
        store.update_for_tab(-4, p);
        store.create_tab_state(0);
        store.reset_document_for_tab(-1);
        QCOMPARE(log.take(), QStringList{});
        QCOMPARE(store.state_for_tab(0).page_count, 0);
        QCOMPARE(store.active_tab(), -1);
    }

    // A patch for an unknown positive id creates the tab and applies the patch, here 3 pages.
    // Unlike create_tab_state, this does not make the first tab active, so the active id remains
    // -1.
    void updateOnUnknownTabCreatesItWithWarning() {
        UIStateManager store;
        pelmar::test::LogCapture capture;
        UIStatePatch p;
        p.page_count = 3;
        store.update_for_tab(4, p);
        QCOMPARE(store.state_for_tab(4).page_count, 3);
        QCOMPARE(store.active_tab(), -1);
        QVERIFY(capture.contains(QStringLiteral("[UIStateManager] update_for_tab: auto-create 4")));
    }

    // Both tabs get the same patch and the same reset, once in the background and once as the
    // active tab, and must end up with equal fields. Only the active one is allowed to emit.
    void documentResetKeepsViewFieldsAndClearsComments() {
        UIStateManager store;
        store.create_tab_state(1);
        store.create_tab_state(2);
        UIStatePatch p;
        p.has_document = true;
        p.file_name = QStringLiteral("a.pdf");
        p.page_count = 7;
        p.layout_mode = 2;
        p.rotation = 90;
        p.active_mode = 3;
        p.sidebar_visible = false;
        p.can_undo = true;
        store.update_for_tab(1, p);
        store.update_for_tab(2, p);
        SignalLog log(store);
        store.reset_document_for_tab(2);  // not active: silent
        QCOMPARE(log.take(), QStringList{});
        store.reset_document();
        // Signals come only for fields that the reset really changes: file_path and modified were
        // never set, so they are missing. comments_changed(0) is sent although no comment was ever
        // added.
        QCOMPARE(log.take(), (QStringList{"has_document_changed(false)", "file_name_changed()", "page_count_changed(0)",
                                          "page_info_changed(0,0)", "can_undo_changed(false)", "comments_changed(0)"}));
        for (int tab : {1, 2}) {
            const UIState& s = store.state_for_tab(tab);
            QCOMPARE(s.layout_mode, 2);
            QCOMPARE(s.rotation, 90);
            QCOMPARE(s.active_mode, 3);
            QCOMPARE(s.sidebar_visible, false);
            QCOMPARE(s.has_document, false);
        }
    }

    // A slot that removes the active tab while the store announces it must not read freed storage.
    void slotThatDestroysTabsDuringAnnouncementIsSafe() {
        // file_name is announced before file_path, so the first slot removes both tabs while the
        // path is still to come.
        UIStateManager store;
        store.create_tab_state(1);
        store.create_tab_state(2);
        UIStatePatch p;
        p.file_name = QStringLiteral("kept-name-long-enough-to-live-on-the-heap.pdf");
        p.file_path = QStringLiteral("/some/where/kept-name-long-enough-to-live-on-the-heap.pdf");
        store.update_for_tab(2, p);
        QStringList paths;
        // Removing tab 2 makes tab 1 active for a moment. That step sends no field signals, so
        // this slot is not entered again, and the second removal then leaves no active tab.
        connect(&store, &UIStateManager::file_name_changed, &store, [&] {
            store.destroy_tab_state(2);
            store.destroy_tab_state(1);
        });
        connect(&store, &UIStateManager::file_path_changed, &store, [&](const QString& v) { paths << v; });
        store.set_active_tab(2);
        // The announcement carries on with the values of the removed tab: its full path arrives
        // exactly once, although the tab is gone by then.
        QCOMPARE(paths, QStringList{*p.file_path});
        QCOMPARE(store.active_tab(), -1);
    }

    // Each call has to come out as a signal carrying the same argument. A spy is indexed by
    // emission first and by argument second, so at(0).at(0) is the first argument of the first
    // signal.
    void relaySlotsEmitWithoutKeeping() {
        UIStateManager store;
        QSignalSpy added(&store, &UIStateManager::comment_added);
        QSignalSpy removed(&store, &UIStateManager::comment_removed);
        QSignalSpy thumbs(&store, &UIStateManager::thumbnail_ready);
        CommentData c;
        c.id = 42;
        c.text = QStringLiteral("note");
        store.add_comment(c);
        store.remove_comment(42);
        store.emit_thumbnail_ready(3, QPixmap());
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0).at(0).value<CommentData>().text, QStringLiteral("note"));
        QCOMPARE(removed.at(0).at(0).toInt(), 42);
        QCOMPARE(thumbs.at(0).at(0).toInt(), 3);
        // Looking a type up by name works only if it was registered under exactly that text. The
        // names here are without namespace, although the struct lives in pelmar::ui::panels.
        QVERIFY(QMetaType::fromName("CommentData").isValid());
        QVERIFY(QMetaType::fromName("QList<CommentData>").isValid());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included at the end, after the class is complete.
QTEST_MAIN(UIStateTest)
#include "test_ui_state.moc"
