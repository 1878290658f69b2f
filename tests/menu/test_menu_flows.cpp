// The questions behind the File menu's entries and the Help, Tools and context menus, answered through the
// prompts seam: what each issues, and what it refuses.
#include <QAction>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "bus/shortcut_registry.h"
#include "menu_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/base/doc_ops_flows.h"
#include "ui/menu/context_menu.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/tools_menu.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_menu_flows {

using namespace pelmar;
using namespace pelmar::ui::menu;
using pelmar::ui::base::doc_ops::parse_delete_pages;

namespace {

// Drives the menus without a real main window and reads back what they did. Most tests queue
// replies in a fake prompts object, trigger a menu entry or dialog method, then compare the
// recorded commands, messages and URLs. Queued replies must be in place before the trigger,
// because the menu asks while the trigger runs. The bridge manager and the dialog hooks are shared
// by the whole process, so the tests that set them also clear them.
constexpr int kTab = 7;

// A File menu inside a window whose active tab 7 shows a three-page document.
struct FileMenuRig {
    // Gives the tab id in two places, the window property and the menu itself. The menu receives
    // pointers to rec.router and window, which are declared above it and so are already built.
    FileMenuRig() : menu(new FileMenu(&rec.router, nullptr, &window)) {
        window.setProperty("active_tab_id", kTab);
        menu->set_current_tab_id(kTab);
    }
    // The body runs before the members are destroyed, so the manager drops its pointer while the
    // bridge still exists. It also runs in tests that never opened a document, so no bridge need
    // be registered by then.
    ~FileMenuRig() { BridgeManager::instance().unregister_bridge(kTab); }
    // Registers the bridge only after the file was written and opened, so a false result leaves
    // nothing registered. Without this call the menu has no document for the tab, which
    // extractWithoutDocumentWarns relies on.
    bool open_document() {
        if (!dir.isValid() || !test::make_numbered_pdf(dir.filePath(QStringLiteral("three.pdf")), 3))
            return false;
        if (!bridge.open(dir.filePath(QStringLiteral("three.pdf")))) return false;
        BridgeManager::instance().register_bridge(&bridge, kTab);
        return true;
    }
    // The order of these members matters: destruction runs from the bottom up, so the bridge goes
    // before dir removes the folder holding its file.
    test::RecordingRouter rec;
    test::FakePrompts prompts;
    QMainWindow window;
    FileMenu* menu;
    QTemporaryDir dir;
    PdfiumBridge bridge;
};

// Payload lists come back as QVariantList, so the expected page numbers are wrapped the same way
// to compare directly.
QVariantList ints(std::initializer_list<int> values) {
    QVariantList list;
    for (int v : values) list << v;
    return list;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. A failed check returns from the slot at once, so cleanup must sit in
// destructors or before the checks.
class TestMenuFlows : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests; the update question and the About box are later expected to show
    // this number.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("0.8.1")); }

    // Input counts pages from 1 and the result counts from 0. Refused means an error text was set,
    // which is separate from an empty page list.
    void deletePagesInput_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("page_count");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("refused");
        // The spaces around 3 are ignored and it becomes index 2; x and 0 are skipped, and the
        // second 3 adds nothing.
        QTest::newRow("numbers, junk, zero, repeat") << " 3 , x, 0 ,3 " << 5 << QList<int>{2} << false;
        QTest::newRow("repeats removed, order kept") << "5,1,5,1" << 5 << QList<int>{4, 0} << false;
        // Yields no pages and no error, so a caller can't take an empty list as a refusal.
        QTest::newRow("range is not a number") << "2-5" << 5 << QList<int>{} << false;
        QTest::newRow("negative skipped") << "-1,2" << 5 << QList<int>{1} << false;
        QTest::newRow("last page") << "5" << 5 << QList<int>{4} << false;
        // Page 1 exists, yet the list stays empty: one number past the end drops the whole
        // request.
        QTest::newRow("beyond the document") << "1,6" << 5 << QList<int>{} << true;
        QTest::newRow("no document") << "1" << 0 << QList<int>{} << true;
    }

    void deletePagesInput() {
        QFETCH(QString, input);
        QFETCH(int, page_count);
        QFETCH(QList<int>, pages);
        QFETCH(bool, refused);
        const auto parsed = parse_delete_pages(input, page_count);
        QCOMPARE(parsed.pages, pages);
        QCOMPARE(!parsed.error.isEmpty(), refused);
    }

    void deletePagesOutOfRangeDeletesNothing() {
        FileMenuRig rig;
        QVERIFY(rig.open_document());
        rig.prompts.texts << QStringLiteral("2, 9");
        // A Yes is waiting, so the missing command comes from the refusal and not from an
        // unanswered question.
        rig.prompts.answers << QMessageBox::Yes;
        rig.menu->delete_pages_dialog();
        QVERIFY(rig.rec.received().isEmpty());
        // Comparing the whole list also shows that no confirmation was asked before the refusal.
        QCOMPARE(
            rig.prompts.messages,
            QStringList{QStringLiteral("Delete Pages: Page 9 does not exist: the document has 3 pages.")});
    }

    void deletePagesIssuesEachPageOnce() {
        FileMenuRig rig;
        QVERIFY(rig.open_document());
        rig.prompts.texts << QStringLiteral("3, x, 0, 3,1");
        rig.prompts.answers << QMessageBox::Yes;
        rig.menu->delete_pages_dialog();
        QCOMPARE(rig.rec.received().size(), 1);
        QCOMPARE(rig.rec.last().id, CommandId(131));
        QCOMPARE(rig.rec.last().source, QStringLiteral("FileMenu"));
        // 3 becomes 2 and 1 becomes 0, in typed order; x, 0 and the second 3 are left out.
        QCOMPARE(rig.rec.last().payload.value(QStringLiteral("pages")).toList(), ints({2, 0}));
        // The question quotes the text as typed, not the cleaned list that is sent.
        QCOMPARE(rig.prompts.messages.value(0),
                 QStringLiteral("Confirm Delete: Are you sure you want to delete pages: 3, x, 0, 3,1?"));
        // Not confirmed: nothing.
        rig.prompts.texts << QStringLiteral("1");
        rig.prompts.answers << QMessageBox::No;
        rig.menu->delete_pages_dialog();
        // Still the one command from the first round.
        QCOMPARE(rig.rec.received().size(), 1);
    }

    void openAndSaveAsAskForFiles() {
        FileMenuRig rig;
        // No file is queued, which stands for a cancelled dialog; its title is still recorded, so
        // "Open PDF File" appears twice in the list below.
        rig.menu->open_file_dialog();
        QVERIFY(rig.rec.received().isEmpty());
        rig.prompts.files << QStringLiteral("/tmp/x.pdf");
        rig.menu->open_action->trigger();
        QCOMPARE(rig.rec.last().id, CommandId(100));
        // The whole map is compared, so an extra key would fail too.
        QCOMPARE(rig.rec.last().payload, (QVariantMap{{QStringLiteral("path"), QStringLiteral("/tmp/x.pdf")},
                                                      {QStringLiteral("tab_id"), kTab}}));
        rig.prompts.files << QStringLiteral("/tmp/y.pdf");
        rig.menu->save_as_dialog();
        QCOMPARE(rig.rec.last().id, CommandId(104));
        QCOMPARE(rig.rec.last().payload.value(QStringLiteral("path")).toString(),
                 QStringLiteral("/tmp/y.pdf"));
        QCOMPARE(rig.prompts.asked,
                 (QStringList{QStringLiteral("Open PDF File"), QStringLiteral("Open PDF File"),
                              QStringLiteral("Save PDF As")}));
    }

    void mergeWithOneFileStillAsksForTheOutput() {
        FileMenuRig rig;
        rig.prompts.file_lists << QStringList{QStringLiteral("/in/a.pdf")};
        rig.menu->merge_dialog();  // output cancelled
        QVERIFY(rig.rec.received().isEmpty());
        // The second round needs its own input list as well as the output file.
        rig.prompts.file_lists << QStringList{QStringLiteral("/in/a.pdf")};
        rig.prompts.files << QStringLiteral("/out/m.pdf");
        rig.menu->merge_dialog();
        QCOMPARE(rig.rec.last().id, CommandId(132));
        const QVariantMap p = rig.rec.last().payload;
        QCOMPARE(p.value(QStringLiteral("in_paths")).toStringList(),
                 QStringList{QStringLiteral("/in/a.pdf")});
        // The same values travel under two keys each, and both must stay filled.
        QCOMPARE(p.value(QStringLiteral("in")), p.value(QStringLiteral("in_paths")));
        QCOMPARE(p.value(QStringLiteral("out_path")).toString(), QStringLiteral("/out/m.pdf"));
        QCOMPARE(p.value(QStringLiteral("out")).toString(), QStringLiteral("/out/m.pdf"));
    }

    void splitPrefix_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("issued");
        QTest::newRow("plain") << "page" << true;
        QTest::newRow("parent folder") << "../evil" << false;
        QTest::newRow("absolute") << "/etc/x" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("backslash") << "a\\b" << false;
    }

    // No document is opened here, so an accepted prefix must be sent without one. The folder
    // answer comes from the same queue as file names.
    void splitPrefix() {
        QFETCH(QString, prefix);
        QFETCH(bool, issued);
        FileMenuRig rig;
        rig.prompts.files << QStringLiteral("/out");
        rig.prompts.texts << prefix;
        rig.menu->split_dialog();
        QCOMPARE(!rig.rec.received().isEmpty(), issued);
        if (issued) {
            QCOMPARE(rig.rec.last().id, CommandId(133));
            QCOMPARE(rig.rec.last().payload.value(QStringLiteral("prefix")).toString(), prefix);
            QCOMPARE(rig.rec.last().payload.value(QStringLiteral("out_dir")).toString(),
                     QStringLiteral("/out"));
            QCOMPARE(rig.rec.last().payload.value(QStringLiteral("dir")).toString(), QStringLiteral("/out"));
        } else {
            // A refusal must tell the user exactly once; the wording is left open.
            QCOMPARE(rig.prompts.messages.size(), 1);
        }
    }

    void extractWithoutDocumentWarns() {
        FileMenuRig rig;
        rig.menu->extract_dialog();
        QCOMPARE(rig.prompts.messages, QStringList{QStringLiteral("Extract Pages: No document open")});
        QVERIFY(rig.rec.received().isEmpty());
    }

    void extractIssuesTheDialogsChoice_data() {
        QTest::addColumn<QString>("base_name");
        QTest::addColumn<bool>("issued");
        QTest::newRow("plain") << "chapter" << true;
        // An empty name is accepted here, while splitPrefix refuses an empty prefix.
        QTest::newRow("empty, named by the handler") << "" << true;
        QTest::newRow("path") << "../../x" << false;
    }

    void extractIssuesTheDialogsChoice() {
        QFETCH(QString, base_name);
        QFETCH(bool, issued);
        FileMenuRig rig;
        QVERIFY(rig.open_document());
        ui::base::ExtractRequest seen;
        // Replaces the dialog with a function that keeps the request and returns a fixed choice.
        // It holds references to this test's locals, so it must not stay installed after the test
        // returns.
        ui::base::dialog_hooks().extract_pages = [&](QWidget*, const ui::base::ExtractRequest& request) {
            seen = request;
            ui::base::ExtractChoice choice;
            choice.pages = {0, 2};
            choice.format = 1;
            choice.output_folder = QStringLiteral("/out");
            choice.base_name = base_name;
            choice.dpi = 150;
            choice.quality = 90;
            return std::optional<ui::base::ExtractChoice>(choice);
        };
        rig.menu->extract_dialog();
        // Cleared before the first check, since a failing check would leave the slot and keep a
        // hook with dead references.
        ui::base::dialog_hooks().extract_pages = nullptr;
        // These values also prove that the hook ran. The size is US Letter in points.
        QCOMPARE(seen.page_count, 3);
        QCOMPARE(seen.source_path, QStringLiteral("document.pdf"));
        QCOMPARE(seen.page_size, QSizeF(612, 792));
        // The bad name arrives with the dialog's choice, so the refusal happens after the dialog
        // has closed.
        QCOMPARE(!rig.rec.received().isEmpty(), issued);
        if (!issued) return;
        const QVariantMap p = rig.rec.last().payload;
        QCOMPARE(rig.rec.last().id, CommandId(130));
        // The dialog's pages already count from 0 and are passed on unchanged.
        QCOMPARE(p.value(QStringLiteral("pages")).toList(), ints({0, 2}));
        QCOMPARE(p.value(QStringLiteral("base_name")).toString(), base_name);
        QCOMPARE(p.value(QStringLiteral("prefix")).toString(), base_name);
        QCOMPARE(p.value(QStringLiteral("format")).toInt(), 1);
        QCOMPARE(p.value(QStringLiteral("dpi")).toInt(), 150);
        QCOMPARE(p.value(QStringLiteral("tab_id")).toInt(), kTab);
    }

    void helpMenuAccountEntries() {
        HelpMenu help(nullptr, nullptr);
        QSignalSpy sign_in(&help, &HelpMenu::sign_in_requested);
        QSignalSpy sign_out(&help, &HelpMenu::sign_out_requested);
        QVERIFY(help.sign_in_action->isVisible());
        QVERIFY(!help.sign_out_action->isVisible());
        help.sign_in_action->trigger();
        QCOMPARE(sign_in.size(), 1);
        // With the first argument empty, the sign-out label shows the address given second.
        help.set_signed_in(QString(), QStringLiteral("ann@example.org"));
        QVERIFY(!help.sign_in_action->isVisible());
        QCOMPARE(help.sign_out_action->text(), QStringLiteral("Sign Out (ann@example.org)"));
        help.sign_out_action->trigger();
        QCOMPARE(sign_out.size(), 1);
        help.set_signed_out();
        QVERIFY(help.sign_in_action->isVisible());
        // Signing out must also remove the address from the label, not just hide the entry.
        QCOMPARE(help.sign_out_action->text(), QStringLiteral("Sign &Out"));
    }

    void helpMenuPages() {
        test::FakePrompts prompts;
        HelpMenu help(nullptr, nullptr);
        help.updates_action->trigger();  // answered with nothing but Yes: no page
        prompts.answers << QMessageBox::No;
        help.updates_action->trigger();
        // Neither an unanswered question nor a No may open a page.
        QVERIFY(prompts.urls.isEmpty());
        prompts.answers << QMessageBox::Yes;
        help.updates_action->trigger();
        QCOMPARE(prompts.urls.value(0).toString(), HelpMenu::download_url());
        // The first message belongs to the unanswered round, so the question is recorded even
        // without a reply.
        QVERIFY(prompts.messages.value(0).contains(QStringLiteral("Pelmar PDF Editor v0.8.1")));
        help.report_bug_action->trigger();
        QCOMPARE(prompts.urls.value(1).toString(), HelpMenu::website_url() + QStringLiteral("/support/bug"));
        // The support mail keeps its dashes, empty lines and line feeds, and names the operating system.
        help.email_support_action->trigger();
        const QUrl mail = prompts.urls.value(2);
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        // The encoded form is checked because the line feeds must survive as %0A; three in a row
        // make two empty lines.
        const QString encoded = QString::fromLatin1(mail.toEncoded());
        QVERIFY(encoded.contains(
            QStringLiteral("body=---%20Please%20describe%20your%20issue%20---%0A%0A%0A---")));
        QVERIFY(
            encoded.contains(QString::fromLatin1(QUrl::toPercentEncoding(QSysInfo::prettyProductName()))));
        // Without a registry the shortcut editor shows nothing.
        help.shortcuts_action->trigger();
        // The three are the download page, the bug page and the mail, so the last trigger added
        // none.
        QCOMPARE(prompts.urls.size(), 3);
    }

    void helpMenuBoxes() {
        test::FakePrompts prompts;
        HelpMenu help(nullptr, nullptr);
        help.about_action->trigger();
        // This box works without a registry, unlike the shortcut editor below.
        help.show_shortcuts();
        QCOMPARE(prompts.dialogs.size(), 2);
        QVERIFY(prompts.dialogs.at(0).startsWith(QStringLiteral("About Pelmar PDF Editor: ")));
        QVERIFY(prompts.dialogs.at(0).contains(QStringLiteral("<b>Version:</b> 0.8.1")));
        QVERIFY(prompts.dialogs.at(0).contains(QStringLiteral(">pelmar.app/docs</a>")));
        QVERIFY(prompts.dialogs.at(1).startsWith(
            QStringLiteral("Keyboard Shortcuts: <h2>Keyboard Shortcuts</h2>")));
        // With a registry the editor hook runs on it.
        ShortcutRegistry registry;
        ShortcutRegistry* edited = nullptr;
        // The hook writes to a local variable through a reference, so it is cleared before the
        // comparison that could end the test.
        ui::base::dialog_hooks().edit_shortcuts = [&](QWidget*, ShortcutRegistry* r) { edited = r; };
        help.set_shortcut_registry(&registry);
        help.shortcuts_action->trigger();
        ui::base::dialog_hooks().edit_shortcuts = nullptr;
        QCOMPARE(edited, &registry);
    }

    void toolsMenuSignalsAndShapes() {
        test::RecordingRouter rec;
        QMainWindow window;
        window.setProperty("active_tab_id", 2);
        auto* tools = new ToolsMenu(&rec.router, &window);
        tools->square_action->trigger();
        tools->rectangle_action->trigger();
        QCOMPARE(rec.received().size(), 2);
        // Square and rectangle are two entries for one command, with equal payloads.
        QCOMPARE(rec.received().at(0).id, rec.received().at(1).id);
        QCOMPARE(rec.received().at(0).payload, rec.received().at(1).payload);
        QSignalSpy overlay(tools, &ToolsMenu::toggle_overlay_requested);
        tools->overlay_action->trigger();
        tools->overlay_action->trigger();
        QCOMPARE(overlay.size(), 2);
        // The overlay starts switched off, so the first trigger reports true and the second false.
        QCOMPARE(overlay.at(0).at(0).toBool(), true);
        QCOMPARE(overlay.at(1).at(0).toBool(), false);
        // The detection entries need no router.
        ToolsMenu without_router(nullptr, nullptr);
        QSignalSpy body(&without_router, &ToolsMenu::auto_detect_body_requested);
        // Reached by position, the first entry of the first submenu, so reordering the Tools menu
        // breaks this line.
        without_router.actions().at(0)->menu()->actions().at(0)->trigger();
        QCOMPARE(body.size(), 1);
    }

    void contextMenu() {
        test::RecordingRouter rec;
        ContextMenu menu(&rec.router, nullptr);
        // An annotation menu built from an empty payload has no entries, and showing it issues
        // nothing.
        menu.build_for(ContextMenu::KindAnnotation, {});
        QVERIFY(menu.isEmpty());
        menu.show_for(ContextMenu::KindAnnotation, QPoint(10, 10), {});
        QVERIFY(rec.received().isEmpty());
        const QVariantMap payload{{QStringLiteral("id"), 12}, {QStringLiteral("tab_id"), 3}};
        menu.build_for(ContextMenu::KindComment, payload);
        // Found by position, and separators count too, so a new entry above it shifts the index.
        QAction* resolve = menu.actions().at(3);
        QCOMPARE(resolve->text(), QStringLiteral("Resolve"));
        resolve->trigger();
        QCOMPARE(rec.last().id, CommandId(504));
        // The payload names tab 3, yet the command's own tab stays 0; the tab travels only inside
        // the payload.
        QCOMPARE(rec.last().tab, TabId(0));
        QCOMPARE(rec.last().source, QStringLiteral("ContextMenu"));
        QCOMPARE(rec.last().payload, payload);
        // An added entry carries its own payload: 99 is sent, not the 12 given to build_for.
        menu.add_action(QStringLiteral("x"), 501, {{QStringLiteral("id"), 99}})->trigger();
        QCOMPARE(rec.last().payload.value(QStringLiteral("id")).toInt(), 99);
    }
};

}  // namespace test_menu_flows

// Creates the application object that widgets need. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(test_menu_flows::TestMenuFlows)
#include "test_menu_flows.moc"
