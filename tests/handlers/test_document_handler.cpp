/*
 * Drives DocumentHandler with command signals and checks three things: the HandlerResult that
 * comes back, the Qt signals the handler emits, and the tab's state in UIStateManager. A typical
 * test registers a tab with its own bridge, creates the store and the handler, attaches its spies
 * and then sends the command. A save answers before its outcome is known, so tests call
 * wait_for_save, which lets the event loop deliver it, before they look at the file or the
 * modified flag. Tabs are found through the process-wide BridgeManager, so a test depends on
 * earlier ones having withdrawn theirs.
 */
#include <QSignalSpy>
#include <QTest>

#include <QCryptographicHash>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "handlers/document_handler.h"
#include "tests/handlers/stand_in_tab_host.h"
#include "tests/handlers/tab_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_document_handler {

using pelmar::DocumentHandler;
using pelmar::HandlerResult;
using pelmar::PdfiumBridge;
using pelmar::Signal;
using pelmar::test::RegisteredTab;
using pelmar::ui_state::UIStateManager;
using pelmar::ui_state::UIStatePatch;

namespace {

// Tab 0 means that no tab is named and the handler must choose one. The tab can also travel as
// "tab_id" in the payload; tests here use one form, the other or both.
Signal command(pelmar::CommandId id, const QVariantMap& payload = {}, pelmar::TabId tab = 0) {
    return Signal{id, tab, QStringLiteral("Menu"), payload};
}

// Writes the same tab into the payload and into the signal's own field, so the two cannot
// disagree. 100 is DOC_OPEN.
Signal open_command(const QString& path, int tab) {
    return command(100, {{"path", path}, {"tab_id", tab}}, static_cast<pelmar::TabId>(tab));
}

// Takes the second argument of each recorded open_progress, the percentage; the first is the
// step's text. Comparing the whole list checks the order of the steps and that none is missing or
// repeated.
QList<int> percents(const QSignalSpy& spy) {
    QList<int> out;
    for (const auto& args : spy) {
        out << args.at(1).toInt();
    }
    return out;
}

// The engine bridge whose save writes a byte copy of the file it opened (through a temporary file and a
// rename). Saving belongs to the bridge; these tests check which file the handler asks it to write, and when.
// The real bridge, recording where it was asked to save.
class RecordingSaveBridge : public PdfiumBridge {
public:
    // The flag is what is_thread_safe() will answer. It changes nothing in how this bridge works,
    // so a test can put the handler on either of its two save paths with the same real engine
    // behind it.
    explicit RecordingSaveBridge(bool thread_safe = true) : thread_safe_(thread_safe) {}
    // Notes the path and the calling thread before passing the call on, so a save that fails is
    // recorded as well. With a thread-safe bridge this runs on a worker: read the two fields after
    // wait_for_save, not while the save is under way.
    pelmar::Status save_document(const QString& path,
                                 const std::optional<pelmar::detail::FileStamp>& expected) override {
        saved.append(path);
        saved_on = QThread::currentThread();
        return PdfiumBridge::save_document(path, expected);
    }
    bool is_thread_safe() const override { return thread_safe_; }

    QStringList saved;
    // Null until the first save, which lets a test tell "never saved" from "saved on another
    // thread".
    QThread* saved_on = nullptr;

private:
    bool thread_safe_;
};

// Returns the base type that RegisteredTab takes. A test that passes this in may cast tab.bridge()
// back to RecordingSaveBridge; for a tab built without it that cast would be invalid.
std::unique_ptr<PdfiumBridge> recording_save_bridge(bool thread_safe = true) {
    return std::make_unique<RecordingSaveBridge>(thread_safe);
}

// Marks the tab's document changed, as an edit does.
void mark_modified(UIStateManager& state, int tab) {
    UIStatePatch dirty;
    // Sets the flag in the store and leaves the document itself alone. That is enough for
    // DOC_SAVE, which answers "No changes to save" while the flag is off.
    dirty.modified = true;
    state.update_for_tab(tab, dirty);
}

// SHA-256 of the file's bytes, or an empty array when the file cannot be opened. A readable file
// gives 32 bytes even when it is empty, so the two cases cannot be confused.
QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

// The two source PDFs are made once and shared by the tests, so they must keep their bytes and
// page counts. A test that saves in place first copies one of them to a name of its own. The
// different page counts, 3 and 2, let a test tell from page_count which document it is looking at.
class TestDocumentHandler : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString three_pages_;  // 3 Letter pages
    QString two_pages_;    // 2 Letter pages
    // Given to the handlers so that they have a bridge at all; without one each command tested
    // fails with "No PDF bridge". It does not stand in for a tab's own bridge: opening in an
    // unregistered tab 7 still fails.
    PdfiumBridge default_bridge_;

private slots:
    // Qt Test calls this once before the other tests and skips them if it fails, so they can rely
    // on both PDFs being there.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        three_pages_ = dir_.filePath("three.pdf");
        two_pages_ = dir_.filePath("two.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(three_pages_, 3));
        QVERIFY(pelmar::test::make_numbered_pdf(two_pages_, 2));
    }

    void withoutAnyBridgeEveryCommandFails() {
        // Precondition: with a bridge registered under this name the handler might find one
        // despite the null pointers below, and the test would prove nothing.
        QVERIFY(!pelmar::BridgeManager::instance().get("pdfium"));
        DocumentHandler handler(nullptr, nullptr);
        for (const pelmar::CommandId id : {100u, 101u, 102u, 103u, 104u, 110u}) {
            // A valid path is sent with each id, so the failure can come from the missing bridge
            // and not from an incomplete payload.
            const HandlerResult result = handler.on_signal(command(id, {{"path", three_pages_}}));
            QVERIFY(!result.ok);
            QCOMPARE(result.error, QStringLiteral("No PDF bridge"));
        }
        QCOMPARE(handler.name(), QStringLiteral("DocumentHandler"));
    }

    void openReportsProgressAndPublishesState_data() {
        QTest::addColumn<bool>("replacing");
        // QFETCH looks a column up by name and checks its type, so the name and type here must
        // match the fetch in the test exactly.
        QTest::addColumn<QList<int>>("steps");
        QTest::newRow("empty tab") << false << QList<int>{10, 40, 70, 90, 100};
        // Opening over a document adds one step, 20, between checking the file and loading it; an
        // empty tab goes from 10 straight to 40.
        QTest::newRow("replacing a document") << true << QList<int>{10, 20, 40, 70, 90, 100};
    }

    void openReportsProgressAndPublishesState() {
        QFETCH(bool, replacing);
        QFETCH(QList<int>, steps);
        // An empty path leaves the tab without a document. In the other row the fixture opens
        // two.pdf directly on the bridge, so the handler meets a tab that is already in use.
        RegisteredTab tab(1, replacing ? two_pages_ : QString());
        UIStateManager state;
        state.create_tab_state(1);
        // Values unlike those of a freshly opened document, so the checks at the end can tell a
        // reset field from an untouched one. For example zoom 2.5 must become 1.0 and page 1 must
        // become 0, while layout 3 and mode 4 must come through unchanged.
        UIStatePatch before;
        before.layout_mode = 3;
        before.active_mode = 4;
        before.zoom_factor = 2.5;
        before.zoom_label = QStringLiteral("250%");
        before.modified = true;
        before.current_page = 1;
        before.can_undo = true;
        state.update_for_tab(1, before);

        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        QSignalSpy opened(&handler, &DocumentHandler::document_opened);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);

        const HandlerResult result = handler.on_signal(open_command(three_pages_, 1));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(percents(progress), steps);
        QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Checking file…"));
        QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Ready"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].at(0).toString(), three_pages_);
        QCOMPARE(opened[0].at(1).toInt(), 3);
        QCOMPARE(opened[0].at(2).toInt(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0].at(0).toBool(), true);
        QCOMPARE(result.data.value("path").toString(), three_pages_);
        QCOMPARE(result.data.value("pages").toInt(), 3);
        QCOMPARE(result.data.value("tab").toInt(), 1);

        const auto& s = state.state_for_tab(1);
        QVERIFY(s.has_document);
        QCOMPARE(s.file_name, QStringLiteral("three.pdf"));
        QCOMPARE(s.file_path, three_pages_);
        QVERIFY(!s.modified);
        QCOMPARE(s.current_page, 0);
        QCOMPARE(s.page_count, 3);
        QCOMPARE(s.zoom_factor, 1.0);
        QCOMPARE(s.zoom_label, QStringLiteral("100%"));
        QVERIFY(!s.can_undo);
        QVERIFY(!s.can_redo);
        // Layout and mode belong to how the tab is used, not to the document, so an open must
        // leave them as they were set above.
        QCOMPARE(s.layout_mode, 3);
        QCOMPARE(s.active_mode, 4);
        QCOMPARE(tab.bridge().current_path(), three_pages_);
    }

    void relativePathIsMadeAbsolute() {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        RegisteredTab tab(1);
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy opened(&handler, &DocumentHandler::document_opened);
        const HandlerResult result = handler.on_signal(open_command(QStringLiteral("three.pdf"), 1));
        // The working directory belongs to the whole process. It is put back before the first
        // check of the result, because a failing QVERIFY returns at once and would leave later
        // tests in the wrong folder.
        QDir::setCurrent(previous);
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("path").toString(), three_pages_);
        QCOMPARE(opened[0].at(0).toString(), three_pages_);
        QCOMPARE(state.state_for_tab(1).file_path, three_pages_);
    }

    void openFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("steps");
        // The steps show how far each open got: without a path or a bridge it fails before any
        // progress is reported, while a missing or empty file fails after the first step, 10.
        QTest::newRow("no path") << "nopath"
                                 << "No path in payload" << QList<int>{};
        QTest::newRow("no bridge") << "nobridge"
                                   << "No bridge for tab 7" << QList<int>{};
        QTest::newRow("missing file") << "missing"
                                      << "File not found" << QList<int>{10};
        // A file of zero bytes is answered just like one that does not exist.
        QTest::newRow("empty file") << "empty"
                                    << "File not found" << QList<int>{10};
    }

    // None of these failures touches the tab's current document.
    void openFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(QList<int>, steps);
        RegisteredTab tab(1, two_pages_);
        QVERIFY(tab.opened());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        QSignalSpy closed(&handler, &DocumentHandler::document_closed);

        // Starts from a request that would succeed, and each kind then spoils one part of it, so
        // the error can have one cause.
        Signal s = open_command(three_pages_, 1);
        if (kind == "nopath") {
            s.payload.remove("path");
        } else if (kind == "nobridge") {
            s = open_command(three_pages_, 7);
        } else if (kind == "missing") {
            s.payload["path"] = dir_.filePath("nowhere.pdf");
        } else {
            const QString empty = dir_.filePath("empty.pdf");
            QFile f(empty);
            // Opening for writing creates the file; nothing is written, so its size stays 0.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            s.payload["path"] = empty;
        }
        pelmar::test::LogCapture log;
        const HandlerResult result = handler.on_signal(s);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error);
        QCOMPARE(percents(progress), steps);
        // open_finished is emitted once even when no progress was reported, so a listener waiting
        // for the end of an open is not left hanging.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0].at(0).toBool(), false);
        QCOMPARE(closed.size(), 0);
        // The failures are found before the old document is closed: the bridge still holds two.pdf
        // and document_closed was not emitted.
        QVERIFY(tab.bridge().is_open());
        QCOMPARE(tab.bridge().current_path(), two_pages_);
        if (kind == "nobridge") {
            QVERIFY(log.contains("[OPEN] No bridge registered for tab"));
        }
    }

    // A file the engine cannot load, opened over a document: the old document is gone, so the tab must be
    // emptied and announced as closed instead of still describing it.
    void failedReopenLeavesTabConsistentlyEmpty() {
        const QString junk = dir_.filePath("junk.pdf");
        {
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file needs some content. An empty one would be turned away as "File not found"
            // before the old document is closed, and this path would not be reached.
            f.write("this is not a PDF at all, just some text\n");
        }
        RegisteredTab tab(1);
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        // Opened through the handler and not by the fixture, so the store describes the document
        // too and there is something to clear. The spies come afterwards and count just the
        // failing open.
        QVERIFY(handler.on_signal(open_command(two_pages_, 1)).ok);
        QVERIFY(state.state_for_tab(1).has_document);

        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        QSignalSpy closed(&handler, &DocumentHandler::document_closed);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        QSignalSpy store_doc(&state, &UIStateManager::has_document_changed);
        pelmar::test::LogCapture log;
        // Whether the file is a PDF behind other bytes is qpdf's to say, on a worker: the failure follows.
        const HandlerResult result = handler.on_signal(open_command(junk, 1));
        QVERIFY(result.ok);
        QVERIFY(result.data.value(QStringLiteral("repairing")).toBool());
        QVERIFY(log.contains("[OPEN] Bridge open failed for tab"));
        // The old document is already gone and announced as closed when the command returns, while
        // the final verdict on the new file is still being worked out.
        QVERIFY(!tab.bridge().is_open());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0].at(0).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        // 20 is the step for replacing a document and 50 is the last one reported while the file
        // is tried on the worker. 70, 90 and 100 must not appear, since nothing was loaded.
        QCOMPARE(percents(progress), (QList<int>{10, 20, 40, 50}));
        QCOMPARE(finished[0].at(0).toBool(), false);
        QCOMPARE(finished[0].at(1).toString(),
                 QStringLiteral("Failed to open: ") + junk + " (not a PDF file or damaged)");
        QVERIFY(!tab.bridge().is_open());
        const auto& s = state.state_for_tab(1);
        QVERIFY(!s.has_document);
        QVERIFY(s.file_path.isEmpty());
        QCOMPARE(s.page_count, 0);
        // One change, from having a document to having none. The failure that arrives later from
        // the worker must not announce it again.
        QCOMPARE(store_doc.size(), 1);
        // The emptied tab is reused by the next open without a tab.
        QVERIFY(handler.on_signal(open_command(three_pages_, 0)).ok);
        QCOMPARE(tab.bridge().current_path(), three_pages_);
    }

    void openWithoutTabSwitchesToTabShowingFile() {
        // The document is opened by the fixture and no tab state is created in the store, so the
        // match has to come from what the registered tabs' bridges have open.
        RegisteredTab showing(3, three_pages_);
        RegisteredTab other(4);
        UIStateManager state;
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy switched(&handler, &DocumentHandler::switch_to_tab_requested);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        const HandlerResult result = handler.on_signal(open_command(three_pages_, 0));
        QVERIFY(result.ok);
        QVERIFY(result.data.isEmpty());
        QCOMPARE(switched.size(), 1);
        QCOMPARE(switched[0].at(0).toInt(), 3);
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished[0].at(0).toBool());
        // Switching to a tab loads nothing, so no progress is shown, yet open_finished still
        // reports success.
        QCOMPARE(progress.size(), 0);
        QVERIFY(!other.bridge().is_open());
        // Naming a tab opens a second copy there.
        QVERIFY(handler.on_signal(open_command(three_pages_, 4)).ok);
        QCOMPARE(other.bridge().current_path(), three_pages_);
    }

    void openWithoutTabReusesLowestEmptyTab() {
        RegisteredTab busy(2, two_pages_);
        // Tab 9 is registered before tab 5, so picking 5 shows that the number decides and not the
        // order of registration. Tab 2 is lower still but is passed over because it holds a
        // document.
        RegisteredTab empty_high(9);
        RegisteredTab empty_low(5);
        UIStateManager state;
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy new_tab(&handler, &DocumentHandler::new_tab_requested_with_file);
        const HandlerResult result = handler.on_signal(open_command(three_pages_, 0));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("tab").toInt(), 5);
        QVERIFY(empty_low.bridge().is_open());
        QVERIFY(!empty_high.bridge().is_open());
        QCOMPARE(new_tab.size(), 0);
        // No state was created for tab 5 beforehand; the open fills it in all the same.
        QCOMPARE(state.state_for_tab(5).page_count, 3);
    }

    void openWithoutTabOrEmptyTabAsksForNewTab() {
        RegisteredTab busy(2, two_pages_);
        // The handler gets no store here and must still work out that no tab is free.
        DocumentHandler handler(&default_bridge_, nullptr);
        QSignalSpy new_tab(&handler, &DocumentHandler::new_tab_requested_with_file);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        const HandlerResult result = handler.on_signal(open_command(three_pages_, 0));
        QVERIFY(result.ok);
        QCOMPARE(new_tab.size(), 1);
        QCOMPARE(new_tab[0].at(0).toString(), three_pages_);
        // The open is not over yet. Whoever makes the tab sends a second open that names it, and
        // that one reports the end.
        QCOMPARE(finished.size(), 0);
    }

    // The road of a command-line path before the window exists: the router delivers DOC_OPEN without a tab,
    // the stand-in host makes a tab and issues DOC_OPEN for it, and the document ends up shown in that tab.
    void commandLineOpenLandsInNewTabThroughRouter() {
        UIStateManager state;
        pelmar::CommandRouter router;
        // The contracts tell the router which handler a command id belongs to, and "document"
        // below is the name under which this one is found.
        router.load_contracts(pelmar::all_contracts());
        DocumentHandler handler(&default_bridge_, &state);
        router.register_handler(QStringLiteral("document"), &handler);
        // Must exist before the first command: it answers the handler's request for a new tab, and
        // a request made earlier would have no listener.
        pelmar::StandInTabHost host(&handler, &router, &state);
        QSignalSpy opened(&handler, &DocumentHandler::document_opened);

        router.issue_async(100, 0, QStringLiteral("main-cli"), {{"path", three_pages_}, {"tab_id", 0}});
        // Checked with no wait in between: by the time issue_async returns, the request for a tab,
        // the new tab and the second open have all been dealt with.
        QCOMPARE(host.tab_ids(), QList<int>{1});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].at(2).toInt(), 1);
        QCOMPARE(state.active_tab(), 1);
        QCOMPARE(state.state().page_count, 3);

        // The same file again switches to its tab; another file gets a second tab.
        router.issue_async(100, 0, QStringLiteral("main-cli"), {{"path", three_pages_}, {"tab_id", 0}});
        QCOMPARE(host.tab_ids(), QList<int>{1});
        router.issue_async(100, 0, QStringLiteral("main-cli"), {{"path", two_pages_}, {"tab_id", 0}});
        QCOMPARE(host.tab_ids(), (QList<int>{1, 2}));
        QCOMPARE(state.active_tab(), 2);
        QCOMPARE(state.state().file_path, two_pages_);
        // A missing file still gets a tab, whose open then fails.
        router.issue_async(100, 0, QStringLiteral("main-cli"),
                           {{"path", dir_.filePath("gone.pdf")}, {"tab_id", 0}});
        // The tab is asked for before the file is looked at, so a missing file still ends up with
        // tab 3, registered but empty.
        QCOMPARE(host.tab_ids(), (QList<int>{1, 2, 3}));
        QVERIFY(!pelmar::BridgeManager::instance().get_by_tab(3)->is_open());
    }

    void standInHostWithdrawsItsTabsWhenGone() {
        UIStateManager state;
        DocumentHandler handler(&default_bridge_, &state);
        {
            pelmar::StandInTabHost host(&handler, nullptr, &state);
            QCOMPARE(host.add_tab(), 1);
            QCOMPARE(host.add_tab(), 2);
            QVERIFY(pelmar::BridgeManager::instance().get_by_tab(2));
            // Adding a second tab leaves the first one active. That makes the later change to 2
            // the work of the open without a tab.
            QCOMPARE(state.active_tab(), 1);
            // A file already shown in a tab brings that tab forward.
            QVERIFY(handler.on_signal(open_command(two_pages_, 2)).ok);
            QVERIFY(handler.on_signal(open_command(two_pages_, 0)).ok);
            QCOMPARE(state.active_tab(), 2);
        }
        // The registry outlives the host. Tabs left in it would be taken for empty or busy ones by
        // later tests that open without naming a tab.
        QVERIFY(!pelmar::BridgeManager::instance().get_by_tab(1));
        QVERIFY(!pelmar::BridgeManager::instance().get_by_tab(2));
        QVERIFY(pelmar::BridgeManager::instance().registered_tab_ids().isEmpty());
    }

    void saveWritesOpenedFile() {
        const QString copy = dir_.filePath("save_me.pdf");
        // QFile::copy refuses to replace an existing file, so a copy left under this name must go
        // first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(three_pages_, copy));
        RegisteredTab tab(1, {}, recording_save_bridge());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(copy, 1)).ok);
        mark_modified(state, 1);

        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        QSignalSpy saved(&handler, &DocumentHandler::document_saved);
        const HandlerResult result = handler.on_signal(command(101, {}, 1));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.data.value("path").toString(), copy);
        // The answer above says that the save was accepted. The steps 90 and 100, document_saved
        // and the cleared flag can be relied on after this wait.
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QCOMPARE(percents(progress), (QList<int>{20, 50, 90, 100}));
        QCOMPARE(saved.size(), 1);
        QVERIFY(!state.state_for_tab(1).modified);
        // The file is complete after being written over while open: it opens again with all pages.
        PdfiumBridge reader;
        QVERIFY(reader.open(copy));
        QCOMPARE(reader.page_count(), 3);
    }

    // What another writer put at the path since the tab read the file (a new file renamed over it, bytes
    // written into it) is not saved over: DOC_SAVE writes nothing, answers why and emits written_elsewhere,
    // and the tab stays modified. DOC_SAVE told to overwrite then writes, and the file it wrote is the one the
    // tab's next save expects. A file nobody touched saves at once.
    void saveOverAnotherWritersFileAsksFirst_data() {
        QTest::addColumn<QString>("writer");
        // The control row: an untouched file must save without a question, or the check would get
        // in the way of ordinary saves.
        QTest::newRow("nobody") << "";
        QTest::newRow("replaced by rename") << "rename";
        QTest::newRow("written in place") << "in place";
    }
    void saveOverAnotherWritersFileAsksFirst() {
        QFETCH(QString, writer);
        const QString copy = dir_.filePath("written_elsewhere.pdf");
        QFile::remove(copy);
        QVERIFY(QFile::copy(three_pages_, copy));
        RegisteredTab tab(1, {}, recording_save_bridge());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(copy, 1)).ok);
        mark_modified(state, 1);
        const QByteArray others = "%PDF-1.4 another program's bytes";
        if (writer == "rename") {
            const QString other = dir_.filePath("made_elsewhere.pdf");
            QFile made(other);
            QVERIFY(made.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(made.write(others), qint64(others.size()));
            made.close();
            // std::rename replaces an existing target in one step, where QFile::rename would
            // refuse. The path then leads to a different file, while the "in place" row keeps the
            // same file and changes its content.
            QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(copy).constData()) == 0);
        } else if (writer == "in place") {
            // The file object closes at the end of this block, so the foreign bytes are on disk
            // before the save compares the file.
            QFile file(copy);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(others), qint64(others.size()));
        }

        QSignalSpy asked(&handler, &DocumentHandler::written_elsewhere);
        const HandlerResult first = handler.on_signal(command(101, {}, 1));
        if (writer.isEmpty()) {
            QVERIFY2(first.ok, qPrintable(first.error));
            QVERIFY(pelmar::test::wait_for_save(handler, 1));
            QCOMPARE(asked.size(), 0);
            return;
        }
        QVERIFY(!first.ok);
        QVERIFY2(first.error.contains("written_elsewhere.pdf"), qPrintable(first.error));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().value(0).toInt(), 1);
        QCOMPARE(asked.first().value(1).toString(), copy);
        // A refused save must not leave the tab marked as saving, or the overwrite below would be
        // refused as a second save.
        QVERIFY(!handler.saving(1));
        QVERIFY(state.state_for_tab(1).modified);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), others);
        file.close();

        const HandlerResult overwrite = handler.on_signal(command(101, {{"overwrite", true}}, 1));
        QVERIFY2(overwrite.ok, qPrintable(overwrite.error));
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QVERIFY(!state.state_for_tab(1).modified);
        PdfiumBridge reader;
        QVERIFY(reader.open(copy));
        QCOMPARE(reader.page_count(), 3);
        // The overwrite cleared the flag, so without this the next save would stop at "No changes
        // to save" and never reach the comparison with the file on disk.
        mark_modified(state, 1);
        const HandlerResult again = handler.on_signal(command(101, {}, 1));
        QVERIFY2(again.ok, qPrintable(again.error));
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        // Still 1, counted from the first refusal: neither the overwrite nor the save after it
        // asked again, so the file written by the overwrite is now the expected one.
        QCOMPARE(asked.size(), 1);
    }

    // A save writes on a worker: the command answers at once, and while the write runs an edit may be made
    // and another save asked for. The file holds the document as it was when the save began, so an edit made
    // meanwhile leaves the tab modified; a second save of the tab is refused (and said) rather than started
    // over the first.
    void saveWhileTheTabSavesIsRefusedAndAnEditKeepsItModified_data() {
        QTest::addColumn<bool>("edit_meanwhile");
        QTest::newRow("no edit") << false;
        QTest::newRow("edited while saving") << true;
    }
    void saveWhileTheTabSavesIsRefusedAndAnEditKeepsItModified() {
        QFETCH(bool, edit_meanwhile);
        const QString copy = dir_.filePath("saved_twice.pdf");
        QFile::remove(copy);
        QVERIFY(QFile::copy(three_pages_, copy));
        RegisteredTab tab(1, {}, recording_save_bridge());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(copy, 1)).ok);
        mark_modified(state, 1);
        QSignalSpy notes(&handler, &DocumentHandler::save_note);
        QSignalSpy saved(&handler, &DocumentHandler::document_saved);

        const HandlerResult first = handler.on_signal(command(101, {}, 1));
        QVERIFY2(first.ok, qPrintable(first.error));
        // The event loop does not turn between the two commands, so the first save still counts as
        // running when the second arrives, however quickly the worker finishes.
        QVERIFY(handler.saving(1));
        // The flag is already on, so this second update does not change its value. It still has to
        // count as an edit made after the save began, and the flag must survive the end of that
        // save.
        if (edit_meanwhile) mark_modified(state, 1);
        const HandlerResult second = handler.on_signal(command(101, {}, 1));
        QVERIFY(!second.ok);
        QCOMPARE(second.error, QStringLiteral("saved_twice.pdf is still being saved"));
        QCOMPARE(notes.size(), 1);
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QCOMPARE(saved.size(), 1);
        // One path for two commands: the refused save did not reach the bridge.
        QCOMPARE(static_cast<RecordingSaveBridge&>(tab.bridge()).saved, QStringList{copy});
        QCOMPARE(state.state_for_tab(1).modified, edit_meanwhile);
    }

    // The save writes on a worker when the bridge serialises its own calls, and on the window's thread when
    // it does not; either way its outcome comes from the event loop.
    void saveRunsOnAWorkerOnlyForAThreadSafeBridge_data() {
        QTest::addColumn<bool>("thread_safe");
        QTest::newRow("thread-safe bridge") << true;
        QTest::newRow("bridge that is not") << false;
    }
    void saveRunsOnAWorkerOnlyForAThreadSafeBridge() {
        QFETCH(bool, thread_safe);
        const QString copy = dir_.filePath("saved_where.pdf");
        QFile::remove(copy);
        QVERIFY(QFile::copy(three_pages_, copy));
        RegisteredTab tab(1, {}, recording_save_bridge(thread_safe));
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(copy, 1)).ok);
        mark_modified(state, 1);
        QSignalSpy saved(&handler, &DocumentHandler::document_saved);
        QVERIFY(handler.on_signal(command(101, {}, 1)).ok);
        // Nothing is announced yet, not even for the bridge whose save runs on this thread, so
        // callers see the same order of events in both cases.
        QCOMPARE(saved.size(), 0);
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QCOMPARE(saved.size(), 1);
        auto& bridge = static_cast<RecordingSaveBridge&>(tab.bridge());
        // Needed before the comparison: a null pointer also differs from the current thread, so
        // the thread-safe row would pass without any save having happened.
        QVERIFY(bridge.saved_on);
        // For a thread-safe bridge both sides must be false, meaning another thread; for the other
        // both must be true, meaning this thread.
        QCOMPARE(bridge.saved_on == QThread::currentThread(), !thread_safe);
        QVERIFY(!state.state_for_tab(1).modified);
    }

    // Save of a document without changes writes nothing (the file keeps its bytes and its time), says so and
    // answers no success.
    void saveWithoutChangesWritesNothing() {
        const QString copy = dir_.filePath("unchanged.pdf");
        QFile::remove(copy);
        QVERIFY(QFile::copy(three_pages_, copy));
        RegisteredTab tab(1, {}, recording_save_bridge());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(copy, 1)).ok);
        QVERIFY(!state.state_for_tab(1).modified);
        // Content and time are both kept for comparison, because rewriting the file with identical
        // bytes would leave the digest equal and show in the time alone.
        const QByteArray before = digest(copy);
        const QDateTime written = QFileInfo(copy).lastModified();
        QSignalSpy notes(&handler, &DocumentHandler::save_note);
        QSignalSpy saved(&handler, &DocumentHandler::document_saved);
        const HandlerResult result = handler.on_signal(command(101, {}, 1));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("No changes to save"));
        QCOMPARE(notes.size(), 1);
        QCOMPARE(saved.size(), 0);
        QVERIFY(static_cast<RecordingSaveBridge&>(tab.bridge()).saved.isEmpty());
        QCOMPARE(digest(copy), before);
        QCOMPARE(QFileInfo(copy).lastModified(), written);
    }

    void saveWithoutDocumentFailsQuietly() {
        RegisteredTab tab(1);
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        // Save and Save As. The path is for Save As, so that it fails for want of a document and
        // not for want of a target.
        for (const pelmar::CommandId id : {101u, 104u}) {
            const HandlerResult result =
                handler.on_signal(command(id, {{"path", dir_.filePath("x.pdf")}}, 1));
            QVERIFY(!result.ok);
            QCOMPARE(result.error, QStringLiteral("No document open"));
        }
        QCOMPARE(progress.size(), 0);
        QCOMPARE(finished.size(), 0);
    }

    // After Save As, Save goes on writing to the new file; the file first opened is never written again.
    void saveAfterSaveAsWritesNewFile() {
        const QString original = dir_.filePath("original.pdf");
        const QString renamed = dir_.filePath("renamed.pdf");
        QFile::remove(original);
        QFile::remove(renamed);
        QVERIFY(QFile::copy(three_pages_, original));
        // Taken before the tab opens the file, so the comparison at the end covers all that
        // happens to it in this test.
        const QByteArray original_digest = digest(original);

        RegisteredTab tab(1, {}, recording_save_bridge());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(original, 1)).ok);

        // The document has no changes at this point: unlike Save, Save As goes ahead without any.
        const HandlerResult save_as = handler.on_signal(command(104, {{"path", renamed}, {"tab_id", 1}}, 1));
        QVERIFY2(save_as.ok, qPrintable(save_as.error));
        QCOMPARE(save_as.data.value("path").toString(), renamed);
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QCOMPARE(state.state_for_tab(1).file_path, renamed);
        QCOMPARE(state.state_for_tab(1).file_name, QStringLiteral("renamed.pdf"));
        QVERIFY(QFile::exists(renamed));
        QCOMPARE(handler.save_path_for_tab(1), renamed);

        // With the file gone, its return can be the work of the next save alone. A target that has
        // vanished does not count as another writer's file, so the save goes through without
        // asking.
        QVERIFY(QFile::remove(renamed));
        mark_modified(state, 1);
        const HandlerResult save = handler.on_signal(command(101, {}, 1));
        QVERIFY2(save.ok, qPrintable(save.error));
        QCOMPARE(save.data.value("path").toString(), renamed);
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QVERIFY(QFile::exists(renamed));
        QCOMPARE(digest(original), original_digest);
        QCOMPARE(static_cast<RecordingSaveBridge&>(tab.bridge()).saved, (QStringList{renamed, renamed}));
        PdfiumBridge reader;
        QVERIFY(reader.open(renamed));
        QCOMPARE(reader.page_count(), 3);
        reader.close();

        // Opening another document forgets the Save As target.
        QVERIFY(handler.on_signal(open_command(original, 1)).ok);
        QCOMPARE(handler.save_path_for_tab(1), original);
    }

    // A tab shows the file it saves to: after Save As, the old file is no longer open and the new one is.
    void openAfterSaveAsComparesTheTabsCurrentFile() {
        const QString a = dir_.filePath("before-save-as.pdf");
        const QString b = dir_.filePath("after-save-as.pdf");
        QFile::remove(a);
        QFile::remove(b);
        QVERIFY(QFile::copy(three_pages_, a));
        RegisteredTab tab(1);
        // A free tab for whichever open finds no match; without it the handler would ask for a new
        // tab instead.
        RegisteredTab spare(2);
        UIStateManager state;
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(a, 1)).ok);
        QVERIFY(handler.on_signal(command(104, {{"path", b}, {"tab_id", 1}}, 1)).ok);
        QVERIFY(pelmar::test::wait_for_save(handler, 1));

        QSignalSpy switched(&handler, &DocumentHandler::switch_to_tab_requested);
        QVERIFY(handler.on_signal(open_command(b, 0)).ok);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(switched[0].at(0).toInt(), 1);
        QVERIFY(!spare.bridge().is_open());

        // Tab 1 was opened from this file but now stands for the other one, so there is no switch
        // and the file is loaded into the spare tab.
        QVERIFY(handler.on_signal(open_command(a, 0)).ok);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(spare.bridge().current_path(), a);
    }

    void saveAsWithoutTabUsesLowestTabWithDocument() {
        // The lowest number of all, but with no document to save, so the choice must fall on tab
        // 2. The 2 pages read back at the end confirm it, as tab 5 holds 3.
        RegisteredTab empty(1, {}, recording_save_bridge());
        RegisteredTab first(2, two_pages_, recording_save_bridge());
        RegisteredTab second(5, three_pages_, recording_save_bridge());
        UIStateManager state;
        DocumentHandler handler(&default_bridge_, &state);
        const QString out = dir_.filePath("lowest.pdf");
        QFile::remove(out);
        const HandlerResult result = handler.on_signal(command(104, {{"path", out}}));
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(pelmar::test::wait_for_save(handler, 2));
        QCOMPARE(state.state_for_tab(2).file_path, out);
        PdfiumBridge reader;
        QVERIFY(reader.open(out));
        QCOMPARE(reader.page_count(), 2);
    }

    void saveAsFailureKeepsState_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty path") << QString();
        QTest::newRow("missing folder") << QStringLiteral("/nonexistent-folder/out.pdf");
    }

    void saveAsFailureKeepsState() {
        QFETCH(QString, path);
        RegisteredTab tab(1, {}, recording_save_bridge());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QVERIFY(handler.on_signal(open_command(three_pages_, 1)).ok);
        // Turned on so that the test can see it stay on: a failed Save As must not make the
        // changes look saved.
        mark_modified(state, 1);
        QSignalSpy progress(&handler, &DocumentHandler::open_progress);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        QSignalSpy saved(&handler, &DocumentHandler::document_saved);
        const HandlerResult result = handler.on_signal(command(104, {{"path", path}}, 1));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.startsWith(QStringLiteral("Save As failed: ")), qPrintable(result.error));
        // Progress stops at 50. The target is rejected within the command itself, so the error is
        // in its answer and there is no save to wait for.
        QCOMPARE(percents(progress), (QList<int>{20, 50}));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0].at(0).toBool(), false);
        QCOMPARE(saved.size(), 0);
        QVERIFY(state.state_for_tab(1).modified);
        QCOMPARE(state.state_for_tab(1).file_path, three_pages_);
        // The rejected path must not be remembered, or the next plain Save would go there instead
        // of to the opened file.
        QCOMPARE(handler.save_path_for_tab(1), three_pages_);
    }

    void closeAndNew() {
        RegisteredTab tab(1);
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy closed(&handler, &DocumentHandler::document_closed);

        // Close on an empty tab: ok, nothing emitted.
        QVERIFY(handler.on_signal(command(102, {}, 1)).ok);
        QCOMPARE(closed.size(), 0);

        QVERIFY(handler.on_signal(open_command(three_pages_, 1)).ok);
        // This time the tab is named in the payload alone, and the signal's own field stays 0.
        const HandlerResult close = handler.on_signal(command(102, {{"tab_id", 1}}));
        QVERIFY(close.ok);
        QVERIFY(close.data.isEmpty());
        QVERIFY(!tab.bridge().is_open());
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0].at(0).toInt(), 1);
        QVERIFY(!state.state_for_tab(1).has_document);

        // New on an empty tab still resets and announces.
        QVERIFY(handler.on_signal(command(103)).ok);  // no tab: the store's active tab (1)
        // New announces a close even though the tab was already empty, where Close on an empty tab
        // stays silent.
        QCOMPARE(closed.size(), 2);
        QCOMPARE(closed[1].at(0).toInt(), 1);

        QVERIFY(handler.on_signal(open_command(two_pages_, 1)).ok);
        QVERIFY(handler.on_signal(command(103, {}, 1)).ok);
        QVERIFY(!tab.bridge().is_open());
        QCOMPARE(closed.size(), 3);
        QCOMPARE(state.state_for_tab(1).page_count, 0);
    }

    void newWithoutAnyTabAnnouncesTabZero() {
        DocumentHandler handler(&default_bridge_, nullptr);
        QSignalSpy closed(&handler, &DocumentHandler::document_closed);
        QVERIFY(handler.on_signal(command(103)).ok);
        QCOMPARE(closed.size(), 1);
        // With neither a store nor a registered tab to choose from, the reset is still announced,
        // with 0 for "no tab".
        QCOMPARE(closed[0].at(0).toInt(), 0);
    }

    void propertiesIsAcceptedWithoutEffect() {
        // A bridge is passed in because this command, too, fails with "No PDF bridge" when there
        // is none.
        DocumentHandler handler(&default_bridge_, nullptr);
        const HandlerResult result = handler.on_signal(command(110));
        QVERIFY(result.ok);
        QVERIFY(result.data.isEmpty());
        QVERIFY(result.error.isEmpty());
    }
};

}  // namespace test_document_handler

// The main function made here also creates the Qt application object, which the waits for the
// event loop in these tests depend on.
QTEST_MAIN(test_document_handler::TestDocumentHandler)
#include "test_document_handler.moc"
