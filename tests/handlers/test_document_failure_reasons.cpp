// The document handler's failures say why: each bad input of an open or a save shows its reason in the
// command's error text and in open_finished.
#include <QSignalSpy>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/fsuid.h>
#include <unistd.h>

#include "support/ui_state/state_manager.h"
#include "bridge/pdfium_bridge.h"
#include "handlers/command_ids.h"
#include "handlers/document_handler.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/handlers/tab_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_document_failure_reasons {

using pelmar::DocumentHandler;
using pelmar::HandlerResult;
using pelmar::Signal;
using pelmar::test::RegisteredTab;
using pelmar::ui_state::UIStateManager;

namespace {

// Root passes every permission check; with the file-system uid of "nobody" this thread meets folder
// permissions like any user. Does nothing for other users.
class UnprivilegedFileAccess {
public:
    UnprivilegedFileAccess() {
        if (geteuid() == 0) setfsuid(kNobody);
    }
    ~UnprivilegedFileAccess() {
        if (geteuid() == 0) setfsuid(0);
    }
    UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
    UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
};

Signal command(pelmar::CommandId id, const QString& path, int tab) {
    return Signal{id,
                  static_cast<pelmar::TabId>(tab),
                  QStringLiteral("Menu"),
                  {{QStringLiteral("path"), path}, {QStringLiteral("tab_id"), tab}}};
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestDocumentFailureReasons : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString good_;
    pelmar::PdfiumBridge default_bridge_;

    // The input file (open) or target path (save as) of one row, made on demand.
    QString make_input(const QString& kind) {
        const QString path = dir_.filePath(kind + QStringLiteral(".pdf"));
        if (kind == u"not-pdf") {
            pelmar::test::write_file(path, "Just some words, no PDF here.\n");
        } else if (kind == u"truncated") {
            const QByteArray whole = read_all(good_);
            pelmar::test::write_file(path, whole.left(whole.size() / 4));
        } else if (kind == u"password") {
            QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                              {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                               QStringLiteral("256"), QStringLiteral("--"), good_, path});
        } else if (kind == u"folder") {
            QDir(dir_.path()).mkpath(path);
        } else if (kind == u"read-only") {
            const QString folder = dir_.filePath(QStringLiteral("locked"));
            QDir(dir_.path()).mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
            return QDir(folder).filePath(QStringLiteral("out.pdf"));
        }
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Searchable by everyone (the unprivileged writer keeps root's group), so only the read-only folder's
        // own permissions stop it.
        QVERIFY(QFile::setPermissions(
            dir_.path(), QFile::permissions(dir_.path()) | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        good_ = dir_.filePath(QStringLiteral("good.pdf"));
        QVERIFY(pelmar::test::make_numbered_pdf(good_, 2));
    }

    void failureNamesItsReason_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");  // %1 stands for the path
        // A file the engine refuses (a text file too: whether it is a PDF behind other bytes is qpdf's to
        // say) is first tried by qpdf on a worker: the command answers at once and the failure follows when
        // qpdf cannot read it either.
        QTest::addColumn<bool>("tried_by_qpdf");
        const int open = int(pelmar::cmd::DOC_OPEN), save_as = int(pelmar::cmd::DOC_SAVE_AS);
        QTest::newRow("missing") << open << "missing"
                                 << "File not found" << false;
        QTest::newRow("not a PDF") << open << "not-pdf"
                                   << "Failed to open: %1 (not a PDF file or damaged)" << true;
        QTest::newRow("truncated") << open << "truncated"
                                   << "Failed to open: %1 (not a PDF file or damaged)" << true;
        QTest::newRow("password") << open << "password"
                                  << "Failed to open: %1 (password-protected)" << true;
        QTest::newRow("folder as target") << save_as << "folder"
                                          << "Save As failed: the target is a folder" << false;
        QTest::newRow("read-only folder") << save_as << "read-only"
                                          << "Save As failed: cannot write in the folder: Permission denied"
                                          << false;
    }

    void failureNamesItsReason() {
        QFETCH(int, command);
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QFETCH(bool, tried_by_qpdf);
        const QString path = make_input(kind);
        RegisteredTab tab(1, command == int(pelmar::cmd::DOC_SAVE_AS) ? good_ : QString());
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);

        HandlerResult result;
        {
            UnprivilegedFileAccess unprivileged;
            result = handler.on_signal(test_document_failure_reasons::command(pelmar::CommandId(command), path, 1));
        }
        const QString expected = error.contains(QLatin1String("%1")) ? error.arg(path) : error;
        if (tried_by_qpdf) {
            QVERIFY(result.ok);
            QVERIFY(result.data.value(QStringLiteral("repairing")).toBool());
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        } else {
            QVERIFY(!result.ok);
            QCOMPARE(result.error, expected);
            QCOMPARE(finished.size(), 1);
        }
        QCOMPARE(finished[0].at(0).toBool(), false);
        QCOMPARE(finished[0].at(1).toString(), expected);
    }

    void successCarriesNoError() {
        RegisteredTab tab(1);
        UIStateManager state;
        state.create_tab_state(1);
        DocumentHandler handler(&default_bridge_, &state);
        QSignalSpy finished(&handler, &DocumentHandler::open_finished);
        QVERIFY(handler.on_signal(command(pelmar::cmd::DOC_OPEN, good_, 1)).ok);
        QVERIFY(handler.on_signal(command(pelmar::cmd::DOC_SAVE_AS, dir_.filePath("copy.pdf"), 1)).ok);
        QVERIFY(pelmar::test::wait_for_save(handler, 1));
        QCOMPARE(finished.size(), 2);
        for (const auto& args : finished) {
            QVERIFY(args.at(0).toBool());
            QVERIFY(args.at(1).toString().isEmpty());
        }
    }
};

}  // namespace test_document_failure_reasons

QTEST_MAIN(test_document_failure_reasons::TestDocumentFailureReasons)
#include "test_document_failure_reasons.moc"
