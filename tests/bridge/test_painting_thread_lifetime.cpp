// The program's painting thread ends before the application object does: a job it holds as the program ends
// finishes its painting (text needs the application's font database) before the application is destroyed, and
// the thread takes no job after. Seen from a separate process that ends while such a job is in hand.
#include <QProcess>
#include <QTest>

class TestPaintingThreadLifetime : public QObject {
    Q_OBJECT

private slots:
    void jobInHandEndsBeforeTheApplicationGoes() {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(PELMAR_PAINTING_PROBE_PATH), QStringList{});
        QVERIFY(probe.waitForFinished(30000));
        const QString said = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(said.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("PAINTED"), QStringLiteral("APPLICATION GONE"),
                              QStringLiteral("REFUSED")}));
    }
};

QTEST_GUILESS_MAIN(TestPaintingThreadLifetime)
#include "test_painting_thread_lifetime.moc"
