// The settings file's damaged entries: each costs only itself (a broken section header its section), every
// other line is kept byte for byte, and what is kept QSettings reads without a format error.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings_damage.h"

using pelmar::core::DroppedSettingsEntry;
using pelmar::core::find_settings_damage;
using pelmar::core::SettingsDamage;

// Feeds the bytes of small settings files to find_settings_damage and checks its answer against
// the real QSettings reader. Each test slot is run once for each row of the _data slot that shares
// its name. The first pair compares the mended bytes and the list of dropped entries, then writes
// the mended bytes to a temporary file that QSettings must read without error. The second pair
// goes the other way: input that makes QSettings report a format error must also yield at least
// one dropped entry.
class TestSettingsDamage : public QObject {
    Q_OBJECT

private slots:
    void eachDamagedEntryCostsOnlyItself_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QList<int>>("dropped_lines");
        // Counts the further lines lost along with the entry at the same index in dropped_lines,
        // not counting that entry's own line.
        QTest::addColumn<QList<int>>("lines_with_them");
        // Ends the input and the kept text of each row, so the shared check on Recent/files also
        // shows that damage further up did not reach a later section.
        const QByteArray recent = "[Recent]\nfiles=/home/ann/report.pdf, /home/ann/letter.pdf\n";
        QTest::newRow("clean file, comments and blank lines")
            << QByteArray("; written by hand\n[Viewer]\npage=41\n\nzoom=1.5\n") + recent
            << QByteArray("; written by hand\n[Viewer]\npage=41\n\nzoom=1.5\n") + recent << QList<int>{}
            << QList<int>{};
        QTest::newRow("section header without its bracket, and its lines")
            << QByteArray("[Viewer\npage=41\nzoom=1.5\n") + recent << recent << QList<int>{1}
            << QList<int>{2};
        QTest::newRow("a line that is no setting")
            << QByteArray("[Viewer]\npage=41\nthis line lost its equals sign\nzoom=1.5\n") + recent
            << QByteArray("[Viewer]\npage=41\nzoom=1.5\n") + recent << QList<int>{3} << QList<int>{0};
        QTest::newRow("a value whose quote never closes")
            << QByteArray("[Window]\ntitle=\"Quarterly report\n[Viewer]\npage=41\n") + recent
            << QByteArray("[Window]\n[Viewer]\npage=41\n") + recent << QList<int>{2} << QList<int>{0};
        // A backslash at the end of a line joins the next line to it in QSettings, which would
        // make page=41 part of the folder value.
        QTest::newRow("a line ending in a lone backslash")
            << QByteArray("[Viewer]\nfolder=C:\\\npage=41\n") + recent
            << QByteArray("[Viewer]\npage=41\n") + recent << QList<int>{2} << QList<int>{0};
        // Outside quotes a semicolon starts a comment, and an unescaped quote would end the value
        // early.
        QTest::newRow("an escaped quote and a quoted semicolon are fine")
            << QByteArray("[Viewer]\nlabel=\"a \\\"b\\\" ; c\"\npage=41\n") + recent
            << QByteArray("[Viewer]\nlabel=\"a \\\"b\\\" ; c\"\npage=41\n") + recent << QList<int>{}
            << QList<int>{};
        QTest::newRow("a key that is empty")
            << QByteArray("[Viewer]\n=41\npage=41\r\n") + recent
            << QByteArray("[Viewer]\npage=41\r\n") + recent << QList<int>{2} << QList<int>{0};
        QTest::newRow("two damaged places, Windows line ends kept")
            << QByteArray("[Viewer]\r\npage=41\r\nnonsense\r\n[Panels\r\nstatusbar=true\r\ndebug=false\r\n") +
                   recent
            << QByteArray("[Viewer]\r\npage=41\r\n") + recent << QList<int>{3, 4} << QList<int>{0, 2};
    }
    void eachDamagedEntryCostsOnlyItself() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, kept);
        QFETCH(QList<int>, dropped_lines);
        QFETCH(QList<int>, lines_with_them);
        const SettingsDamage damage = find_settings_damage(file);
        QCOMPARE(damage.mended, kept);
        QList<int> lines, with_them;
        for (const DroppedSettingsEntry& entry : damage.dropped) {
            lines << entry.line;
            with_them << entry.lines_with_it;
            QVERIFY(!entry.text.isEmpty());
            QVERIFY2(pelmar::core::describe(entry).contains(QString::number(entry.line)),
                     qPrintable(pelmar::core::describe(entry)));
        }
        QCOMPARE(lines, dropped_lines);
        QCOMPARE(with_them, lines_with_them);
        // What is kept, QSettings reads cleanly, the recent files among it.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pelmar.ini"));
        QFile out(path);
        // Opened without QIODevice::Text, so the line ends reach the disk exactly as they are in
        // the mended bytes.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(damage.mended);
        out.close();
        QSettings read(path, QSettings::IniFormat);
        read.allKeys();  // sections are read when first asked for
        QCOMPARE(read.status(), QSettings::NoError);
        // The unquoted comma makes QSettings return a list, and the space after it is not part of
        // the second path.
        QCOMPARE(
            read.value(QStringLiteral("Recent/files")).toStringList(),
            (QStringList{QStringLiteral("/home/ann/report.pdf"), QStringLiteral("/home/ann/letter.pdf")}));
    }

    // What QSettings calls a format error is found here as damage, so no file is set aside whole for it.
    void whatQSettingsRefusesIsFound_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("broken header") << QByteArray("[Viewer\npage=41\n");
        QTest::newRow("no equals sign") << QByteArray("[Viewer]\npage 41\n");
    }
    void whatQSettingsRefusesIsFound() {
        QFETCH(QByteArray, file);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pelmar.ini"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        QSettings read(path, QSettings::IniFormat);
        read.allKeys();  // sections are read when first asked for
        // Confirms that QSettings itself rejects the row, without which the next check would prove
        // nothing about agreement between the two.
        QCOMPARE(read.status(), QSettings::FormatError);
        QVERIFY(!find_settings_damage(file).dropped.isEmpty());
    }
};

QTEST_MAIN(TestSettingsDamage)
#include "test_settings_damage.moc"
