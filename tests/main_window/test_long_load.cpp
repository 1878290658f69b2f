// A document long enough that its load takes many seconds: the status bar names its page count from the
// first page on, not "Page 0 / 0" until the load ends.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

class TestLongLoad : public QObject {
    Q_OBJECT
private slots:
    void pageCountShowsWithTheFirstPage() {
        pelmar::test::TempXdg xdg;
        QTemporaryDir dir;
        const QString ten = dir.filePath(QStringLiteral("ten.pdf"));
        const QString book = dir.filePath(QStringLiteral("book.pdf"));
        QVERIFY(pelmar::test::make_numbered_pdf(ten, 10));
        // 10,000 pages: the ten pages a thousand times over, put together by qpdf.
        QStringList ranges(1000, QStringLiteral("1-z"));
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                                   {QStringLiteral("--empty"), QStringLiteral("--pages"), ten,
                                    ranges.join(QLatin1Char(',')), QStringLiteral("--"), book}),
                 0);

        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rig.open_from_cli(book);
        QTRY_VERIFY_WITH_TIMEOUT(w.viewer() && w.viewer()->has_document(), 20000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.status_bar()->page_text() == QStringLiteral("Page 1 / 10000"), 1000);
        qInfo() << "page count shown" << clock.elapsed() << "ms after the first page";
        QVERIFY(w.viewer()->is_loading());  // shown while the load still runs
    }
};

QTEST_MAIN(TestLongLoad)
#include "test_long_load.moc"
