// The bridge registry: by name and by tab, finding a tab by its file, selecting by capability, and the warnings
// of bad registrations.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"

using namespace pelmar;

namespace {

// A PDFium bridge under another name that claims to edit text, for select().
class EditingBridge : public PdfiumBridge {
public:
    // Under a name other than "pdfium" this bridge gets its own entry in the by-name table instead
    // of replacing default_bridge_.
    QString name() const override { return QStringLiteral("editor"); }
    BridgeCapabilities capabilities() const override {
        // Starts from a fresh record instead of the base class's answer, so nothing PdfiumBridge
        // reports is carried over and edit is the one flag set here.
        BridgeCapabilities caps;
        caps.edit = true;
        return caps;
    }
};

}  // namespace

// The cases share one registry. Its by-name entry for default_bridge_ stays from initTestCase()
// on, while tab entries are dropped after each case. Qt Test runs the slots in the order they are
// declared, which the last case relies on.
class BridgeManagerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString pdf_;
    // Registered by address and compared by address, so it is a member that outlives the single
    // cases.
    PdfiumBridge default_bridge_;
    BridgeManager& manager_ = BridgeManager::instance();

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        pdf_ = dir_.filePath(QStringLiteral("a.pdf"));
        QVERIFY(test::make_numbered_pdf(pdf_, 1));
        QVERIFY(&BridgeManager::instance() == &manager_);
        // Without a tab number the bridge goes into the by-name table; with one, as in the cases
        // below, it goes into the tab table.
        manager_.register_bridge(&default_bridge_);
    }

    // Qt Test calls this after each case and each data row, also after a failed one. The tab
    // bridges are locals of the case and already destroyed by then, so their entries must go
    // before the next case looks at the tabs.
    void cleanup() {
        for (int tab : manager_.registered_tab_ids()) manager_.unregister_bridge(tab);
    }

    void findsDefaultBridgeByName() {
        QCOMPARE(manager_.get(QStringLiteral("pdfium")), &default_bridge_);
        // Names match by exact case, and an unknown or null name gives a null pointer.
        QCOMPARE(manager_.get(QStringLiteral("PDFium")), nullptr);
        QCOMPARE(manager_.get(QString()), nullptr);
        manager_.register_bridge(nullptr);  // ignored without a message
        QCOMPARE(manager_.all().size(), 1);
    }

    void refusesInvalidTabRegistrations_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("null_bridge");
        QTest::newRow("tab 0") << 0 << false;
        QTest::newRow("negative tab") << -3 << false;
        // Tab 5 is a valid number, so this row is refused for its null pointer alone.
        QTest::newRow("null bridge") << 5 << true;
    }
    void refusesInvalidTabRegistrations() {
        QFETCH(int, tab);
        QFETCH(bool, null_bridge);
        PdfiumBridge bridge;
        test::LogCapture log;
        manager_.register_bridge(null_bridge ? nullptr : &bridge, tab);
        QVERIFY(log.contains(QStringLiteral("[BridgeManager] invalid tab registration: %1").arg(tab)));
        QCOMPARE(manager_.get_by_tab(tab), nullptr);
        QVERIFY(manager_.registered_tab_ids().isEmpty());
    }

    // Both bridges answer to "pdfium", the name of default_bridge_ as well, so the last check
    // would fail if a tab registration also wrote to the by-name table.
    void replacingATabBridgeWarnsAndKeepsTheOldOneAlive() {
        PdfiumBridge first, second;
        test::LogCapture log;
        manager_.register_bridge(&first, 3);
        QVERIFY(log.contains(QStringLiteral("[BridgeManager] tab 3 → \"pdfium\"")));
        // Has to come before the second registration, because the capture goes on collecting and
        // would then hold the warning.
        QVERIFY(!log.contains(QStringLiteral("already has bridge")));
        manager_.register_bridge(&second, 3);
        QVERIFY(log.contains(QStringLiteral("[BridgeManager] tab 3 already has bridge — replacing")));
        QCOMPARE(manager_.get_by_tab(3), &second);
        QCOMPARE(first.name(), QStringLiteral("pdfium"));  // not deleted
        QCOMPARE(manager_.get(QStringLiteral("pdfium")), &default_bridge_);  // tables are independent
    }

    void unregisteringReportsWhetherTheTabHadABridge() {
        PdfiumBridge bridge;
        QVERIFY(!manager_.unregister_bridge(7));
        manager_.register_bridge(&bridge, 7);
        test::LogCapture log;
        QVERIFY(manager_.unregister_bridge(7));
        QVERIFY(log.contains(QStringLiteral("[BridgeManager] unregistered tab 7")));
        QVERIFY(!manager_.unregister_bridge(7));
        QCOMPARE(manager_.get_by_tab(7), nullptr);
        QVERIFY(bridge.capabilities().render);  // still alive
    }

    void allListsOnlyBridgesRegisteredByName() {
        PdfiumBridge a, b, c;
        manager_.register_bridge(&a, 1);
        manager_.register_bridge(&b, 2);
        manager_.register_bridge(&c, 4);
        QCOMPARE(manager_.all(), QList<IPdfBridge*>{&default_bridge_});
        QList<int> tabs = manager_.registered_tab_ids();
        // The ids are sorted first, so the case does not depend on the order the registry lists
        // them in.
        std::sort(tabs.begin(), tabs.end());
        QCOMPARE(tabs, (QList<int>{1, 2, 4}));
    }

    void findsTheTabShowingAFile() {
        PdfiumBridge empty, holding, closed;
        QVERIFY(holding.open(pdf_));
        QVERIFY(closed.open(pdf_));
        // This bridge has had the same file open, so a match on tab 3 would mean that a path
        // outlived its document.
        closed.close();
        manager_.register_bridge(&empty, 1);
        manager_.register_bridge(&closed, 3);
        manager_.register_bridge(&holding, 2);

        QCOMPARE(manager_.find_tab_by_path(QString()), -1);
        QCOMPARE(manager_.find_tab_by_path(pdf_), 2);
        // Relative paths are looked up against the current directory, so it is moved to the folder
        // of a.pdf and put back for the lookups that follow.
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        QCOMPARE(manager_.find_tab_by_path(QStringLiteral("a.pdf")), 2);
        QCOMPARE(manager_.find_tab_by_path(QStringLiteral("./a.pdf")), 2);
        // Differs from the open file only in case and is not taken for it; -1 is the answer for no
        // tab.
        QCOMPARE(manager_.find_tab_by_path(QStringLiteral("A.pdf")), -1);
        QVERIFY(QDir::setCurrent(saved));
        QCOMPARE(manager_.find_tab_by_path(dir_.filePath(QStringLiteral("other.pdf"))), -1);

        holding.close();  // a bridge without an open document is never found
        QCOMPARE(manager_.find_tab_by_path(pdf_), -1);
    }

    void selectsByCapabilityName_data() {
        QTest::addColumn<QString>("capability");
        QTest::addColumn<bool>("found");
        QTest::newRow("render") << "render" << true;
        QTest::newRow("merge") << "merge" << true;
        // The default bridge does not offer this, and the bridge that does is registered only in
        // the last case, so the expected answer here is null.
        QTest::newRow("edit") << "edit" << false;
        QTest::newRow("compare") << "compare" << false;
        QTest::newRow("wrong case") << "Render" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unnamed flag") << "extra_1" << false;
    }
    void selectsByCapabilityName() {
        QFETCH(QString, capability);
        QFETCH(bool, found);
        PdfiumBridge tab_bridge;
        manager_.register_bridge(&tab_bridge, 9);  // tab bridges are never selected
        QCOMPARE(manager_.select(capability), found ? &default_bridge_ : nullptr);
    }

    // Runs last: the by-name table cannot be emptied again.
    void selectFallsBackToOtherNamedBridgesAndNamesReplaceSilently() {
        EditingBridge editor;
        manager_.register_bridge(&editor);
        // The default bridge cannot edit, so the choice moves on to the other named bridge; for
        // "render" it stays with the default one.
        QCOMPARE(manager_.select(QStringLiteral("edit")), &editor);
        QCOMPARE(manager_.select(QStringLiteral("render")), &default_bridge_);

        PdfiumBridge replacement;
        test::LogCapture log;
        manager_.register_bridge(&replacement);
        QCOMPARE(manager_.get(QStringLiteral("pdfium")), &replacement);
        // Unlike a second bridge for a tab, a second bridge of the same name takes over the entry
        // without any log message.
        QVERIFY(log.entries().isEmpty());
        // Puts the long-lived bridge back under "pdfium", since the replacement is destroyed when
        // this case returns.
        manager_.register_bridge(&default_bridge_);
    }
};

QTEST_GUILESS_MAIN(BridgeManagerTest)
#include "test_bridge_manager.moc"
