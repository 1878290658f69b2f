// The program's log categories and what its filter rules let through.
#include <QTest>

#include "support/logging/log_categories.h"
#include "support/logging/message_handler.h"

using namespace pelmar;

namespace {
using Accessor = const QLoggingCategory& (*)();
// A Qt message handler is a plain function pointer and cannot capture, so the count lives at file
// scope and is set to zero before use.
int g_seen = 0;
void counting_handler(QtMsgType, const QMessageLogContext&, const QString&) { ++g_seen; }
}  // namespace
// Lets the function pointer travel through a QVariant, which the test-data column and QFETCH need.
Q_DECLARE_METATYPE(Accessor)

class LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void categoriesHaveTheirNames_data() {
        QTest::addColumn<Accessor>("accessor");
        QTest::addColumn<QString>("name");
        QTest::newRow("brain") << &brain_log << "pelmar.brain";
        QTest::newRow("bridge") << &bridge_log << "pelmar.bridge";
        QTest::newRow("handler") << &handler_log << "pelmar.handler";
        QTest::newRow("ui") << &ui_log << "pelmar.ui";
        QTest::newRow("layout") << &layout_log << "pelmar.layout";
        QTest::newRow("sources") << &source_log << "pelmar.sources";
        QTest::newRow("search") << &search_log << "pelmar.handlers.search";
    }
    void categoriesHaveTheirNames() {
        QFETCH(Accessor, accessor);
        QFETCH(QString, name);
        QCOMPARE(QString::fromLatin1(accessor().categoryName()), name);
        // Both calls must give the same object, not just an equal name, since filter rules switch
        // levels on the object itself.
        QCOMPARE(&accessor(), &accessor());
    }

    void persistentCategoriesAreSharedPerArea() {
        const QLoggingCategory& crypto = persistent_log("crypto");
        QCOMPARE(QString::fromLatin1(crypto.categoryName()), QStringLiteral("pelmar.persistent.crypto"));
        // The area name selects the category: asking again for "crypto" returns the first object,
        // while "storage" gets one of its own.
        QCOMPARE(&persistent_log("crypto"), &crypto);
        QVERIFY(&persistent_log("storage") != &crypto);
    }

    void rulesDropDebugAndInfoButPassWarnings() {
        // Installed in each test that relies on it, so either can be run alone. When both run, the
        // second call must do no harm.
        install_logging();
        for (Accessor a : {&brain_log, &bridge_log, &handler_log, &ui_log, &layout_log, &source_log}) {
            QVERIFY(!a().isDebugEnabled());
            QVERIFY(!a().isInfoEnabled());
            QVERIFY(a().isWarningEnabled());
            QVERIFY(a().isCriticalEnabled());
        }
        QVERIFY(!persistent_log("crypto").isDebugEnabled());
        QVERIFY(persistent_log("crypto").isWarningEnabled());
    }

    void programHandlerSwallowsWarnings() {
        install_logging();
        // Replace the program's handler to see what reaches a handler at all, then put it back.
        QtMessageHandler program = qInstallMessageHandler(counting_handler);
        g_seen = 0;
        qCDebug(bridge_log) << "[test] dropped by the rules";
        qCInfo(ui_log) << "[test] dropped by the rules";
        qCWarning(handler_log) << "[test] reaches the handler";
        // The debug and info lines stop at their category and never reach a handler, so only the
        // warning is counted.
        QCOMPARE(g_seen, 1);
        // Putting the handler back returns the counting one, which shows nothing replaced it
        // meanwhile. The next warning therefore leaves the count at 1.
        QVERIFY(qInstallMessageHandler(program) == counting_handler);
        qCWarning(handler_log) << "[test] swallowed by the program's handler";
        QCOMPARE(g_seen, 1);
    }
};

QTEST_GUILESS_MAIN(LoggingTest)
#include "test_logging.moc"
