// What a killed save leaves beside a file, seen from separate processes as a user meets it: the hidden copy a
// killed save leaves is removed when the file is next opened or saved, a copy a live save still writes is
// left alone, and no other file is touched.
#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/fixture_pdf.h"

namespace {

QString probe() {
    return QStringLiteral(PELMAR_ATOMIC_PROBE_PATH);
}

// Runs the probe to its end and returns its output; empty when it failed.
QByteArray run_probe(const QString& mode, const QString& path, const QStringList& more = {}) {
    QProcess p;
    p.start(probe(), QStringList{mode, path} + more);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return p.readAllStandardOutput();
}

QStringList hidden_temporaries(const QString& folder, const QString& name) {
    return QDir(folder).entryList({QLatin1Char('.') + name + QStringLiteral(".tmp-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// The hidden copies of letter.pdf a clean-up with the PDF library writes, sorted.
QStringList copies(const QString& folder) {
    QStringList names = QDir(folder).entryList({QStringLiteral(".letter.pdf.qpdf-*")},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return names;
}

// A save of `path` started in its own process, killed with SIGKILL once it has written.
bool killed_save(const QString& path) {
    QProcess save;
    save.start(probe(), {QStringLiteral("save-and-wait"), path});
    if (!save.waitForReadyRead(20000) || !save.readAllStandardOutput().startsWith("WRITING")) return false;
    ::kill(pid_t(save.processId()), SIGKILL);
    return save.waitForFinished(5000);
}

}  // namespace

class TestAtomicTemporaries : public QObject {
    Q_OBJECT
private slots:
    void killedSaveCopyIsRemovedByTheNextUse_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("next open") << QStringLiteral("open");
        QTest::newRow("next save") << QStringLiteral("save");
    }
    void killedSaveCopyIsRemovedByTheNextUse() {
        QFETCH(QString, next);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
        QVERIFY(pelmar::test::make_text_pdf(pdf, {QStringLiteral("Dear Judy, the quay's foggy tonight.")}));
        QVERIFY(killed_save(pdf));
        const QStringList left = hidden_temporaries(dir.path(), QStringLiteral("letter.pdf"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(QFileInfo(dir.filePath(left.first())).size(), 200 * 1024);
        // Files that are not such copies of this file, all older than the next process, stay.
        const QStringList others{
            QStringLiteral(".letter.pdf.tmp-short"), QStringLiteral(".letter.pdf.tmp-abcdefghijklm"),
            QStringLiteral(".other.pdf.tmp-abcdefghijkl"), QStringLiteral("letter.pdf.tmp-abcdefghijkl"),
            QStringLiteral(".letter.pdf.tmp-abc-efghijkl")};
        for (const QString& name : others) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the user's own notes");
        }
        QVERIFY(!run_probe(next, pdf).isEmpty());
        QStringList kept = hidden_temporaries(dir.path(), QStringLiteral("letter.pdf"));
        kept.sort();
        QCOMPARE(kept, QStringList({QStringLiteral(".letter.pdf.tmp-abc-efghijkl"),
                                    QStringLiteral(".letter.pdf.tmp-abcdefghijklm"),
                                    QStringLiteral(".letter.pdf.tmp-short")}));
        for (const QString& name : others) QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    }

    // A save still running (its process alive) owns its copy: another process opening the file leaves it.
    void liveSaveKeepsItsCopy() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
        QVERIFY(pelmar::test::make_text_pdf(pdf, {QStringLiteral("Dear Judy, the quay's foggy tonight.")}));
        QProcess save;
        save.start(probe(), {QStringLiteral("save-and-wait"), pdf});
        QVERIFY(save.waitForReadyRead(20000));
        QTest::qWait(20);  // file times are coarser than this on some file systems
        QCOMPARE(run_probe(QStringLiteral("open"), pdf), QByteArray("OPENED 1\n"));
        QCOMPARE(hidden_temporaries(dir.path(), QStringLiteral("letter.pdf")).size(), 1);
        ::kill(pid_t(save.processId()), SIGKILL);
        QVERIFY(save.waitForFinished(5000));
        QCOMPARE(run_probe(QStringLiteral("open"), pdf), QByteArray("OPENED 1\n"));
        QCOMPARE(hidden_temporaries(dir.path(), QStringLiteral("letter.pdf")), QStringList());
    }

    // The save's clean-up rewrites the file with the PDF library into a hidden copy beside it. Killed mid-way
    // (the program with it), its copy is removed by the next open, save or clean-up of the file; while it
    // runs, its copy is left alone; another program's files of like names stay.
    void killedCleanUpCopyIsRemovedByTheNextUse_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("next open") << QStringLiteral("open");
        QTest::newRow("next save") << QStringLiteral("save");
        QTest::newRow("next clean-up") << QStringLiteral("rewrite");
    }
    void killedCleanUpCopyIsRemovedByTheNextUse() {
        QFETCH(QString, next);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
        QVERIFY(pelmar::test::make_text_pdf(pdf, {QStringLiteral("Dear Judy, the quay's foggy tonight.")}));
        // The probe's PDF library holds its rewrite, once written, while the hold stands beside the file.
        const QString hold = pdf + QStringLiteral(".held");
        {
            QFile held(hold);
            QVERIFY(held.open(QIODevice::WriteOnly));
        }
        QProcess clean_up;
        clean_up.start(probe(), {QStringLiteral("rewrite"), pdf});
        QVERIFY(clean_up.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(copies(dir.path()).size() == 1 &&
                                     QFileInfo(dir.filePath(copies(dir.path()).first())).size() > 0,
                                 20000);
        const QStringList written = copies(dir.path());
        // While the clean-up runs, another process opening the file leaves its copy.
        QTest::qWait(20);  // file times are coarser than this on some file systems
        QCOMPARE(run_probe(QStringLiteral("open"), pdf), QByteArray("OPENED 1\n"));
        QCOMPARE(copies(dir.path()), written);
        ::kill(pid_t(clean_up.processId()), SIGKILL);
        QVERIFY(clean_up.waitForFinished(5000));
        QVERIFY(QFile::remove(hold));
        QCOMPARE(copies(dir.path()), written);
        const QStringList others{QStringLiteral(".letter.pdf.qpdf-short"), QStringLiteral(".letter.pdf.qpdf-abcdefghijklm"),
                                 QStringLiteral(".other.pdf.qpdf-abcdefghijkl"), QStringLiteral("letter.pdf.qpdf-abcdefghijkl")};
        for (const QString& name : others) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("another program's notes");
        }
        if (next == QLatin1String("rewrite"))
            QCOMPARE(run_probe(next, pdf), QByteArray("REWRITTEN\n"));
        else
            QVERIFY(!run_probe(next, pdf).isEmpty());
        QCOMPARE(copies(dir.path()), (QStringList{QStringLiteral(".letter.pdf.qpdf-abcdefghijklm"),
                                                  QStringLiteral(".letter.pdf.qpdf-short")}));
        for (const QString& name : others) QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestAtomicTemporaries)
#include "test_atomic_temporaries.moc"
