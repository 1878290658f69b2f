// The program entry: the real program starting and ending offscreen, handing a second launch over to the
// first, recovering after a killed instance and refusing to report success for a hand-off that failed; and,
// in process, the command-line collection and the timed DOC_OPEN dispatch.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSettings>
#include <algorithm>
#include <cstdio>

#include <QTest>

#include "account/secret_token_store.h"
#include "app/app_instance.h"
#include "app/cli_dispatch.h"
#include "app/cli_paths.h"
#include "bridge/pdfium_bridge.h"
#include "bus/command_router.h"
#include "bus/command_table.h"
#include "bus/handler.h"
#include "process_helpers.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"

using namespace pelmar;
using pelmar::test::ChildProcess;

namespace {

QString editor() {
    return QStringLiteral(PELMAR_EDITOR_PATH);
}

// The guard's name, or with `socket` the channel's socket path, of the channel of `suffix`.
QString channel_name(const QString& suffix, bool socket = false) {
    qputenv("PELMAR_INSTANCE_NAME_SUFFIX", suffix.toUtf8());
    const QString name = socket ? app::single_instance_socket_path() : app::single_instance_name();
    qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
    return name;
}

// True once something listens on the channel of `suffix` (the connection itself forwards nothing).
bool wait_listening(const QString& suffix, int timeout_ms = 20000) {
    const QString name = channel_name(suffix, true);
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(100)) {
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// Records the DOC_OPEN commands that reach the "document" key.
class RecordingHandler : public QObject, public IHandler {
public:
    QString name() const override { return QStringLiteral("document"); }
    HandlerResult on_signal(const Signal& s) override {
        seen.append(s);
        return {true, {}, {}, 0};
    }
    QList<Signal> seen;
};

}  // namespace

class EntryTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir files_;
    QString file(const QString& name) const { return files_.filePath(name); }

    // The start-up steps the program reports when it opens `pdf`, up to its first page painted (it ends itself
    // right after).
    static QStringList steps_until_first_page(const QString& pdf, const QMap<QString, QString>& extra_env = {}) {
        QProcess editor_process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = extra_env.begin(); it != extra_env.end(); ++it) env.insert(it.key(), it.value());
        env.insert(QStringLiteral("PELMAR_INSTANCE_NAME_SUFFIX"), pelmar::test::unique_instance_suffix());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PELMAR_STARTUP_TRACE"), QStringLiteral("exit"));
        editor_process.setProcessEnvironment(env);
        editor_process.start(editor(), {pdf});
        if (!editor_process.waitForFinished(60000)) return {};
        QStringList steps;
        for (const QByteArray& line : editor_process.readAllStandardError().split('\n'))
            if (line.startsWith("pelmar-startup "))
                steps << QString::fromUtf8(line.split(' ').mid(3).join(' '));
        return steps;
    }

private slots:
    void initTestCase() {
        for (const char* name : {"a.pdf", "CAPS.PDF", "notes.pdf.txt"}) {
            QFile f(file(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(file("folder.pdf")));
    }

    void programStartsAndEndsSilentlyOnSigterm() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess program(editor(), suffix);
        program.start({file("a.pdf")});
        QVERIFY(wait_listening(suffix));
        QVERIFY(program.terminate_cleanly());
        QCOMPARE(program.all_stdout(), QByteArray());
        QCOMPARE(program.all_stderr(), QByteArray());
    }

    // Shortly after start the program checks the stored account session; an expired one is removed without
    // asking the service, from the native settings store and from the key store.
    void expiredSessionIsRemovedShortlyAfterStart() {
        const SecretTokenStore token_store;
        QString error;
        QVERIFY2(token_store.store(QStringLiteral("stale-token"), &error), qPrintable(error));
        auto auth_keys = [] {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmar"),
                            QStringLiteral("Pelmar"));
            store.beginGroup(QStringLiteral("auth"));
            return store.allKeys();
        };
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmar"),
                            QStringLiteral("Pelmar"));
            store.setValue(QStringLiteral("auth/user_email"), QStringLiteral("ann@example.com"));
            store.setValue(QStringLiteral("auth/expires_at"), QDateTime::currentDateTimeUtc().addDays(-1));
        }
        QVERIFY(!auth_keys().isEmpty());
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess program(editor(), suffix);
        program.start();
        // The check runs shortly after the first view; a loaded machine running sanitized builds can take
        // many seconds to reach that view, so the wait is generous.
        QTRY_VERIFY2_WITH_TIMEOUT(auth_keys().isEmpty(), program.all_stderr().right(4000).constData(), 60000);
        QCOMPARE(token_store.load(), QString());
        QVERIFY(program.terminate_cleanly());
    }

    void secondLaunchHandsOverAndExitsZero() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess first(editor(), suffix);
        first.start();
        QVERIFY(wait_listening(suffix));
        ChildProcess second(editor(), suffix);
        second.start({file("a.pdf")});
        QVERIFY(second.wait_finished());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QCOMPARE(first.process().state(), QProcess::Running);
        QVERIFY(first.terminate_cleanly());
    }

    void launchAfterKillStartsNormally() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess crashed(editor(), suffix);
        crashed.start();
        QVERIFY(wait_listening(suffix));
        crashed.kill_hard();
        ChildProcess next(editor(), suffix);
        next.start({file("a.pdf")});
        QVERIFY(wait_listening(suffix));
        QVERIFY(!next.process().waitForFinished(300));  // it runs instead of handing over to nobody
        QVERIFY(next.terminate_cleanly());
    }

    // A save killed before its rename leaves a hidden copy beside the file; the program removes it when it
    // next opens the file, and leaves names that are not such copies alone.
    void staleCopyOfAKilledSaveIsGoneAfterTheNextOpen() {
        const QString pdf = file(QStringLiteral("kept.pdf"));
        QVERIFY(pelmar::test::make_numbered_pdf(pdf, 2));
        const QString stale = file(QStringLiteral(".kept.pdf.tmp-Q1w2E3r4T5y6"));
        const QString not_ours = file(QStringLiteral(".kept.pdf.tmp-notes"));
        for (const QString& path : {stale, not_ours}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(70000, 'x'));
        }
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess program(editor(), suffix);
        program.start({pdf});
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(stale), 20000);
        QVERIFY(QFile::exists(not_ours));
        QVERIFY(program.terminate_cleanly());
    }

    // An instance that answers but does not take the arguments (here it never reads them and the system
    // buffer fills) must not let the launch report success.
    void failedHandOffExitsNonZero() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        qputenv("PELMAR_INSTANCE_NAME_SUFFIX", suffix.toUtf8());
        const QByteArray guard_path = QFile::encodeName(app::single_instance_guard_path());
        qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
        const int guard = ::open(guard_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(guard >= 0);
        QCOMPARE(::flock(guard, LOCK_EX | LOCK_NB), 0);
        QLocalServer silent;
        const QString socket = channel_name(suffix, true);
        QLocalServer::removeServer(socket);
        QVERIFY(silent.listen(socket));
        QStringList args;
        for (int i = 0; i < 400; ++i) args << QString(4000, QLatin1Char('x'));
        ChildProcess launch(editor(), suffix);
        launch.start(args);
        QVERIFY(launch.wait_finished(20000));
        ::close(guard);
        QCOMPARE(launch.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(launch.process().exitCode() != 0);
    }

    // The embedded interpreter is no part of the first view: the program shows its window and paints the first
    // page of the file it was given before anything starts the interpreter (which then starts on first use).
    void firstPageIsPaintedBeforeTheInterpreterStarts() {
        const QString pdf = file("first-view.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(pdf, 2));
        const QStringList steps = steps_until_first_page(pdf);
        QVERIFY2(steps.contains(QStringLiteral("first page painted")), qPrintable(steps.join(", ")));
        QVERIFY2(steps.indexOf(QStringLiteral("single instance held")) <
                     steps.indexOf(QStringLiteral("window shown")),
                 qPrintable(steps.join(", ")));
        QVERIFY2(!steps.contains(QStringLiteral("interpreter started")), qPrintable(steps.join(", ")));
    }

    // A file named on the command line is in the window's first picture: the page area is never first painted
    // empty, with the "open a file" text, while the document waits behind that paint.
    void windowsFirstPictureHasTheCommandLineDocument() {
        const QString pdf = file("first-picture.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(pdf, 2));
        const QStringList steps = steps_until_first_page(pdf);
        QVERIFY2(steps.contains(QStringLiteral("first page painted")), qPrintable(steps.join(", ")));
        QVERIFY2(!steps.contains(QStringLiteral("viewer painted without a document")), qPrintable(steps.join(", ")));
    }

    // Libraries only later features use are not loaded (nor relocated) before the first page is painted.
    void firstViewLoadsNoLibraryOfALaterFeature_data() {
        QTest::addColumn<QString>("library");
        QTest::newRow("signing: the PDF writing library") << "libqpdf.so";
        QTest::newRow("text inspector: the Python interpreter") << "libpython3";
    }
    void firstViewLoadsNoLibraryOfALaterFeature() {
        QFETCH(QString, library);
        const QString pdf = file("loaded-libraries.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(pdf, 2));
        QTemporaryDir log_dir;
        const QString log_base = log_dir.filePath(QStringLiteral("loader"));
        const QStringList steps = steps_until_first_page(pdf, {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", log_base}});
        QVERIFY2(steps.contains(QStringLiteral("first page painted")), qPrintable(steps.join(", ")));
        const QStringList logs = QDir(log_dir.path()).entryList({QStringLiteral("loader.*")}, QDir::Files);
        QVERIFY(!logs.isEmpty());
        QByteArray loaded;
        for (const QString& log : logs) {
            QFile f(log_dir.filePath(log));
            QVERIFY(f.open(QIODevice::ReadOnly));
            loaded += f.readAll();
        }
        QVERIFY2(loaded.contains("file=libQt6Widgets.so"), "the loader's log names what it loads");
        QVERIFY2(!loaded.contains(("file=" + library).toUtf8()), qPrintable(library));
    }

    // What the first view does not need waits for it: the document's outline, its encrypted cache (and the key
    // store that unlocks it) and the account's session are set up only after the first page is painted, and
    // each still is, without the user doing anything.
    void documentCacheOutlineAndAccountWaitForTheFirstPage() {
        const QString pdf = file("outlined.pdf");
        QString error;
        QVERIFY2(pelmar::test::make_outline_pdf(pdf, 3, {{"Preface, and why", 1}, {"Typography", 3}}, &error),
                 qPrintable(error));
        QProcess editor_process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMAR_INSTANCE_NAME_SUFFIX"), pelmar::test::unique_instance_suffix());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PELMAR_STARTUP_TRACE"), QStringLiteral("1"));
        editor_process.setProcessEnvironment(env);
        editor_process.start(editor(), {pdf});
        QVERIFY(editor_process.waitForStarted(30000));
        const QStringList awaited{QStringLiteral("document cache set up"), QStringLiteral("document cache opened"),
                                  QStringLiteral("outline read"), QStringLiteral("account session read")};
        QStringList steps;
        QByteArray pending;
        const auto all_seen = [&] {
            return std::all_of(awaited.begin(), awaited.end(), [&](const QString& s) { return steps.contains(s); });
        };
        QElapsedTimer clock;
        clock.start();
        while (!all_seen() && clock.elapsed() < 60000 && editor_process.state() == QProcess::Running) {
            editor_process.waitForReadyRead(200);
            pending += editor_process.readAllStandardError();
            qsizetype eol;
            while ((eol = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(eol);
                pending.remove(0, eol + 1);
                if (line.startsWith("pelmar-startup "))
                    steps << QString::fromUtf8(line.split(' ').mid(3).join(' '));
            }
        }
        editor_process.kill();
        editor_process.waitForFinished(10000);
        const QByteArray trace = steps.join(", ").toUtf8();
        QVERIFY2(all_seen(), trace.constData());
        const qsizetype painted = steps.indexOf(QStringLiteral("first page painted"));
        QVERIFY2(painted >= 0, trace.constData());
        for (const QString& step : awaited) QVERIFY2(steps.indexOf(step) > painted, trace.constData());
        // The observable order stays: one instance first, then the window with its settings.
        QVERIFY2(steps.indexOf(QStringLiteral("single instance held")) <
                     steps.indexOf(QStringLiteral("window: building")),
                 trace.constData());
    }

    void commandLineKeepsExistingPdfFiles() {
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(files_.path()));
        const QStringList got =
            app::collect_cli_pdfs({file("own.pdf"), "a.pdf", "", file("CAPS.PDF"), file("notes.pdf.txt"),
                                   file("folder.pdf"), file("missing.pdf"), file("a.pdf")});
        QDir::setCurrent(cwd);
        QCOMPARE(got, (QStringList{file("a.pdf"), file("CAPS.PDF"), file("a.pdf")}));
        QVERIFY(app::collect_cli_pdfs({file("a.pdf")}).isEmpty());  // argument 0 is the program itself
    }

    // A file whose name is not valid UTF-8 opens (through its private alias) and saves back into itself.
    void fileNameThatIsNotTextOpensAndSaves() {
        const QByteArray raw = QFile::encodeName(files_.path()) + "/caf\xe9 \xff.pdf";
        QVERIFY(QFile::decodeName(raw) != QString());
        QVERIFY(QFile::encodeName(QFile::decodeName(raw)) != raw);  // no text names it
        QVERIFY(pelmar::test::make_numbered_pdf(file("plain.pdf"), 2));
        QFile plain(file("plain.pdf"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        const QByteArray bytes = plain.readAll();
        FILE* out = std::fopen(raw.constData(), "wb");
        QVERIFY(out);
        QCOMPARE(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out), size_t(bytes.size()));
        std::fclose(out);

        char* argv[] = {const_cast<char*>("pelmar_editor"), const_cast<char*>(raw.constData())};
        const QStringList got = app::collect_cli_pdfs(app::file_system_arguments(2, argv));
        QCOMPARE(got.size(), 1);
        PdfiumBridge bridge;
        QVERIFY2(bridge.open(got.first()), qPrintable(got.first()));
        QCOMPARE(bridge.page_count(), 2);
        QVERIFY(bridge.delete_page(1));
        QVERIFY(bridge.save(got.first()));
        bridge.close();
        struct stat st {};
        QVERIFY(::stat(raw.constData(), &st) == 0);
        QVERIFY(qint64(st.st_size) != bytes.size());  // the file itself was rewritten
        QVERIFY(QFileInfo(got.first()).isSymLink());  // and the alias still points at it
        QVERIFY(bridge.open(got.first()));
        QCOMPARE(bridge.page_count(), 1);
    }

    void dispatchIssuesDocOpenInOrderAfterTheLoopStarts() {
        CommandRouter router;
        router.load_contracts(all_contracts());
        RecordingHandler handler;
        router.register_handler(QStringLiteral("document"), &handler);
        QObject context;
        app::schedule_cli_dispatch(&context, router, {file("a.pdf"), file("CAPS.PDF")}, [] { return true; });
        QVERIFY(handler.seen.isEmpty());  // nothing before the event loop runs
        QTRY_COMPARE(handler.seen.size(), 2);
        QCOMPARE(handler.seen.at(0).id, 100u);
        QCOMPARE(handler.seen.at(0).tab, 0u);
        QCOMPARE(handler.seen.at(0).source, QStringLiteral("main-cli"));
        QCOMPARE(handler.seen.at(0).payload, (QVariantMap{{"path", file("a.pdf")}, {"tab_id", 0}}));
        QCOMPARE(handler.seen.at(1).payload.value("path").toString(), file("CAPS.PDF"));
    }

    void windowNotReadyRetriesOnceAfter300ms() {
        CommandRouter router;
        router.load_contracts(all_contracts());
        RecordingHandler handler;
        router.register_handler(QStringLiteral("document"), &handler);
        QObject context;
        int asked = 0;
        QElapsedTimer clock;
        clock.start();
        app::schedule_cli_dispatch(&context, router, {file("a.pdf")}, [&] {
            ++asked;
            return false;
        });
        QTRY_COMPARE(asked, 1);
        QVERIFY(handler.seen.isEmpty());
        QTRY_COMPARE(handler.seen.size(), 1);
        QVERIFY(clock.elapsed() >= 290);
        QTest::qWait(400);
        QCOMPARE(handler.seen.size(), 1);  // no second retry
        QCOMPARE(asked, 1);
    }

    void emptyDispatchOnlyWarns() {
        CommandRouter router;
        router.load_contracts(all_contracts());
        RecordingHandler handler;
        router.register_handler(QStringLiteral("document"), &handler);
        pelmar::test::LogCapture log;
        app::dispatch_cli_open(router, {});
        QVERIFY(handler.seen.isEmpty());
        QVERIFY(log.contains(QStringLiteral("[dispatch_cli_open] empty — nothing to do")));
    }
};

QTEST_MAIN(EntryTest)
#include "test_entry.moc"
