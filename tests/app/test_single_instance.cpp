// The single-instance guard and its forwarding channel, with real processes: what a second launch hands over,
// what the running instance opens, and recovery from a guard left behind by a killed instance.
#include <QLocalServer>
#include <QLocalSocket>
#include <QSharedMemory>
#include <QTest>

#include <memory>
#include <vector>

#include "app/app_instance.h"
#include "app/forwarded_lines.h"
#include "process_helpers.h"

using pelmar::app::ForwardedLineBuffer;
using pelmar::test::ChildProcess;

namespace {

QString probe() {
    return QStringLiteral(PELMAR_PROBE_PATH);
}

// Sends raw bytes over the channel of `suffix` in the given pieces, then disconnects.
bool send_raw(const QString& suffix, const QList<QByteArray>& pieces) {
    qputenv("PELMAR_INSTANCE_NAME_SUFFIX", suffix.toUtf8());
    QLocalSocket socket;
    socket.connectToServer(pelmar::app::single_instance_socket_path());
    qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
    if (!socket.waitForConnected(2000)) return false;
    for (const QByteArray& piece : pieces) {
        socket.write(piece);
        socket.waitForBytesWritten(2000);
    }
    socket.disconnectFromServer();
    return true;
}

// Gives the child `p` the runtime folder `folder`, as a login session of its own has.
void set_runtime_folder(ChildProcess& p, const QString& folder) {
    QProcessEnvironment env = p.process().processEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    p.process().setProcessEnvironment(env);
}

QStringList opens(const ChildProcess& p) {
    QStringList out;
    for (const QString& l : p.lines())
        if (l.startsWith(QLatin1String("OPEN "))) out << l;
    return out;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir files_;
    QString pdf(const QString& name) const { return files_.filePath(name); }

private slots:
    void initTestCase() {
        for (const char* name : {"a.pdf", "b.pdf", "UPPER.PDF", "notes.pdf.txt", "name with space.pdf"}) {
            QFile f(pdf(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
        }
        QVERIFY(QDir().mkpath(pdf("folder.pdf")));
    }

    void defaultNameCarriesTheUserId() {
        qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
        QCOMPARE(pelmar::app::single_instance_name(),
                 QStringLiteral("Pelmar-SingleInstance-v1-%1").arg(geteuid()));
    }

    void lineBufferSplitsTrimsAndBounds_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("refused");
        QTest::newRow("trim and skip blank")
            << QList<QByteArray>{"  /a.pdf \r\n \t \n/b.pdf"} << QStringList{"/a.pdf", "/b.pdf"} << false;
        QTest::newRow("line cut between reads stays one line")
            << QList<QByteArray>{"/some/lo", "ng/name.pdf\n"} << QStringList{"/some/long/name.pdf"} << false;
        QTest::newRow("utf-8") << QList<QByteArray>{"/tmp/\xc3\xa9t\xc3\xa9.pdf\n"}
                               << QStringList{"/tmp/été.pdf"} << false;
        QTest::newRow("4096 bytes is fine")
            << QList<QByteArray>{QByteArray(4096, 'x') + "\n"} << QStringList{QString(4096, 'x')} << false;
        QTest::newRow("4097 bytes dropped, neighbours kept")
            << QList<QByteArray>{"/a.pdf\n" + QByteArray(4000, 'x'), QByteArray(97, 'y') + "\n/b.pdf\n"}
            << QStringList{"/a.pdf", "/b.pdf"} << false;
        QTest::newRow("over-long unterminated tail dropped")
            << QList<QByteArray>{"/a.pdf\n" + QByteArray(5000, 'x')} << QStringList{"/a.pdf"} << false;
        QTest::newRow("1000 lines accepted") << QList<QByteArray>{QByteArray("/a.pdf\n").repeated(1000)}
                                             << QStringList(1000, "/a.pdf") << false;
        QTest::newRow("1001 lines refused")
            << QList<QByteArray>{QByteArray("/a.pdf\n").repeated(1000), "/b.pdf"} << QStringList{} << true;
    }
    void lineBufferSplitsTrimsAndBounds() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, lines);
        QFETCH(bool, refused);
        ForwardedLineBuffer buffer;
        for (const QByteArray& p : pieces) buffer.append(p);
        buffer.finish();
        QCOMPARE(buffer.refused(), refused);
        QCOMPARE(buffer.lines(), lines);
    }

    void secondLaunchForwardsPathsInOrder() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess first(probe(), suffix);
        first.start();
        QVERIFY(first.wait_for_line("READY"));
        qputenv("PELMAR_INSTANCE_NAME_SUFFIX", suffix.toUtf8());
        const QFileInfo channel(pelmar::app::single_instance_socket_path());
        qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
        QVERIFY(channel.exists());
        QCOMPARE(channel.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        ChildProcess second(probe(), suffix);
        second.start({pdf("b.pdf"), pdf("UPPER.PDF"), pdf("b.pdf")});
        QVERIFY(second.wait_finished());
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!second.lines().contains("READY"));  // it never started its own instance
        QVERIFY(first.wait_for_line("SHOWN"));
        QTRY_COMPARE(opens(first).size(), 3);
        QCOMPARE(opens(first), (QStringList{"OPEN ipc - " + pdf("b.pdf"), "OPEN ipc - " + pdf("UPPER.PDF"),
                                            "OPEN ipc - " + pdf("b.pdf")}));
        QCOMPARE(first.lines().count("SHOWN"), 1);
        QVERIFY(first.terminate_cleanly());
    }

    // Only existing PDF files get through; a relative path is resolved in the launching folder, not the
    // running instance's.
    void forwardedPathsGetTheCommandLineChecks() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess first(probe(), suffix);
        first.start();
        QVERIFY(first.wait_for_line("READY"));
        ChildProcess second(probe(), suffix);
        second.start({"missing.pdf", "notes.pdf.txt", "folder.pdf", "", "a.pdf", "name with space.pdf"},
                     files_.path());
        QVERIFY(second.wait_finished());
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(first.wait_for_line("OPEN ipc - " + pdf("name with space.pdf")));
        QCOMPARE(opens(first),
                 (QStringList{"OPEN ipc - " + pdf("a.pdf"), "OPEN ipc - " + pdf("name with space.pdf")}));
        QVERIFY(first.terminate_cleanly());
    }

    void emptyLaunchOpensNothingAndDoesNotRaise() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess first(probe(), suffix);
        first.start();
        QVERIFY(first.wait_for_line("READY"));
        ChildProcess empty(probe(), suffix);
        empty.start();
        QVERIFY(empty.wait_finished());
        QCOMPARE(empty.process().exitCode(), 0);
        ChildProcess only_missing(probe(), suffix);
        only_missing.start({pdf("missing.pdf")});
        QVERIFY(only_missing.wait_finished());
        // A later launch that does open something marks the point by which the earlier ones were handled.
        ChildProcess marker(probe(), suffix);
        marker.start({pdf("a.pdf")});
        QVERIFY(marker.wait_finished());
        QVERIFY(first.wait_for_line("OPEN ipc - " + pdf("a.pdf")));
        QCOMPARE(opens(first), QStringList{"OPEN ipc - " + pdf("a.pdf")});
        QTRY_COMPARE(first.lines().count("SHOWN"), 1);  // printed just after the open
        QVERIFY(first.terminate_cleanly());
    }

    void rawClientLinesAreTrimmedAndBounded() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess first(probe(), suffix);
        first.start();
        QVERIFY(first.wait_for_line("READY"));
        const QByteArray a = pdf("a.pdf").toUtf8();
        const QByteArray b = pdf("b.pdf").toUtf8();
        // Whitespace around paths, a CR line end, a blank line, a relative path and an over-long line.
        QVERIFY(send_raw(suffix, {"  " + a + " \r\n", " \t \n", "a.pdf\n", QByteArray(5000, '/') + "\n",
                                  b.left(5), b.mid(5)}));
        QVERIFY(first.wait_for_line("OPEN ipc - " + pdf("b.pdf")));
        QCOMPARE(opens(first), (QStringList{"OPEN ipc - " + pdf("a.pdf"), "OPEN ipc - " + pdf("b.pdf")}));
        // More than 1000 lines on one connection: nothing from it is opened.
        QVERIFY(send_raw(suffix, {(a + "\n").repeated(1001)}));
        QVERIFY(send_raw(suffix, {b + "\n"}));
        QTRY_COMPARE(opens(first).size(), 3);
        QCOMPARE(opens(first).last(), "OPEN ipc - " + pdf("b.pdf"));
        QVERIFY(first.terminate_cleanly());
    }

    // The channel lives in a folder only this user may enter, so a guard and a socket that someone else set
    // up first at the predictable name in the shared temp folder receive nothing and stop nobody from
    // starting.
    void channelIsPrivateToTheUser() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        qputenv("PELMAR_INSTANCE_NAME_SUFFIX", suffix.toUtf8());
        const QString name = pelmar::app::single_instance_name();
        const QString folder = pelmar::app::single_instance_folder();
        qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
        QVERIFY(!folder.isEmpty());
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QVERIFY(QFileInfo(folder).absoluteFilePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());

        QSharedMemory squatted_guard(name);
        QVERIFY(squatted_guard.create(1));
        QLocalServer squatter;
        QLocalServer::removeServer(name);
        QVERIFY(squatter.listen(name));  // the shared temp folder
        QStringList received;
        connect(&squatter, &QLocalServer::newConnection, &squatter, [&] {
            while (QLocalSocket* s = squatter.nextPendingConnection())
                connect(s, &QLocalSocket::readyRead, s,
                        [&received, s] { received << QString::fromUtf8(s->readAll()); });
        });
        ChildProcess launch(probe(), suffix);
        launch.start({pdf("a.pdf")});
        QVERIFY2(launch.wait_for_line("READY"), launch.all_stdout().constData());
        QVERIFY2(received.isEmpty(), qPrintable(received.join(QLatin1Char(' '))));
        QVERIFY(launch.terminate_cleanly());
    }

    // Launches at the same moment: exactly one runs, the others hand their paths to it.
    void simultaneousLaunchesStartOneInstance() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        std::vector<std::unique_ptr<ChildProcess>> launches;
        for (const char* name : {"a.pdf", "b.pdf", "UPPER.PDF", "name with space.pdf"}) {
            launches.push_back(std::make_unique<ChildProcess>(probe(), suffix));
            launches.back()->start({pdf(QString::fromLatin1(name))});
        }
        // Each launch either runs or forwards and ends.
        auto settled = [&launches] {
            for (auto& launch : launches) {
                if (!launch->lines().contains("READY") && launch->process().state() != QProcess::NotRunning)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
        int running = 0;
        ChildProcess* first = nullptr;
        for (auto& launch : launches) {
            if (launch->lines().contains("READY")) {
                ++running;
                first = launch.get();
            } else {
                QVERIFY(launch->wait_finished());
                QCOMPARE(launch->process().exitCode(), 0);
            }
        }
        QCOMPARE(running, 1);
        QTRY_COMPARE(opens(*first).size() + 1, 4);  // its own path is not forwarded
        QVERIFY(first->terminate_cleanly());
    }

    // Each login session has a runtime folder of its own, and the channel lives there: a launch in another
    // session of the same user starts at once beside the first instance instead of waiting for a hand-off
    // that cannot reach it.
    void launchInAnotherSessionStartsAtOnce() {
        QTemporaryDir session_a;
        QTemporaryDir session_b;  // both made 0700, as runtime folders are
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess first(probe(), suffix);
        set_runtime_folder(first, session_a.path());
        QElapsedTimer clock;
        clock.start();
        first.start();
        QVERIFY(first.wait_for_line("READY"));
        const qint64 alone = clock.elapsed();  // a start with nothing to wait for, on this machine now
        ChildProcess second(probe(), suffix);
        set_runtime_folder(second, session_b.path());
        clock.restart();
        second.start({pdf("a.pdf")});
        QVERIFY(second.wait_for_line("READY"));
        // A launch that waited for a hand-off took three seconds longer than one that did not; the rest of the
        // margin is for a busy machine, where one start can run a second longer than the one before it.
        QVERIFY2(clock.elapsed() < alone + 2500,
                 qPrintable(QStringLiteral("%1 ms, alone %2 ms").arg(clock.elapsed()).arg(alone)));
        QVERIFY(opens(first).isEmpty());
        // Within one session the second launch still hands over.
        ChildProcess third(probe(), suffix);
        set_runtime_folder(third, session_b.path());
        third.start({pdf("b.pdf")});
        QVERIFY(third.wait_finished());
        QCOMPARE(third.process().exitCode(), 0);
        QVERIFY(second.wait_for_line("OPEN ipc - " + pdf("b.pdf")));
        QVERIFY(first.terminate_cleanly());
        QVERIFY(second.terminate_cleanly());
    }

    // The guard is a lock that the system drops with its process: a running instance holds no System V
    // segment, so a kill -9 can leave none behind, and the next launch runs.
    void killedInstanceLeavesNoSegment() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess crashed(probe(), suffix);
        crashed.start();
        QVERIFY(crashed.wait_for_line("READY"));
        QFile maps(QStringLiteral("/proc/%1/maps").arg(crashed.process().processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.isEmpty());
        QVERIFY2(!mapped.contains("SYSV"), "the instance has a System V segment attached");
        crashed.kill_hard();
        ChildProcess next(probe(), suffix);
        next.start();
        QVERIFY(next.wait_for_line("READY"));
        QVERIFY(next.terminate_cleanly());
    }

    // A System V segment lock left taken (a launch killed while Qt set up the semaphore of the segment
    // earlier versions used as the guard) never holds a launch.
    void launchNeverWaitsOnATakenSegmentLock() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        qputenv("PELMAR_INSTANCE_NAME_SUFFIX", suffix.toUtf8());
        QSharedMemory leftover(pelmar::app::single_instance_name());
        qunsetenv("PELMAR_INSTANCE_NAME_SUFFIX");
        QVERIFY2(leftover.create(1), qPrintable(leftover.errorString()));
        QVERIFY(leftover.lock());
        ChildProcess next(probe(), suffix);
        next.start();
        const bool ready = next.wait_for_line("READY");
        leftover.unlock();
        QVERIFY2(ready, "the launch waited on the leftover segment's lock");
        QVERIFY(next.terminate_cleanly());
    }

    void guardOfKilledInstanceIsTakenOver() {
        const QString suffix = pelmar::test::unique_instance_suffix();
        ChildProcess crashed(probe(), suffix);
        crashed.start();
        QVERIFY(crashed.wait_for_line("READY"));
        crashed.kill_hard();
        ChildProcess next(probe(), suffix);
        next.start({pdf("a.pdf")});
        QVERIFY2(next.wait_for_line("READY"), next.all_stdout().constData());
        // The new instance holds the guard properly: a further launch reaches it.
        ChildProcess later(probe(), suffix);
        later.start({pdf("b.pdf")});
        QVERIFY(later.wait_finished());
        QCOMPARE(later.process().exitCode(), 0);
        QVERIFY(next.wait_for_line("OPEN ipc - " + pdf("b.pdf")));
        QVERIFY(next.terminate_cleanly());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
