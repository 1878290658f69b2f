// A document long enough that its load takes many seconds: the status bar names its page count from the
// first page on, not "Page 0 / 0" until the load ends, and its last page is one key away at once.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/statusbar/status_bar.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

class TestLongLoad : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString book_;

private slots:
    void initTestCase() {
        const QString ten = dir_.filePath(QStringLiteral("ten.pdf"));
        book_ = dir_.filePath(QStringLiteral("book.pdf"));
        QVERIFY(pelmar::test::make_numbered_pdf(ten, 10));
        // 10,000 pages: the ten pages a thousand times over, put together by qpdf.
        QStringList ranges(1000, QStringLiteral("1-z"));
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                                   {QStringLiteral("--empty"), QStringLiteral("--pages"), ten,
                                    ranges.join(QLatin1Char(',')), QStringLiteral("--"), book_}),
                 0);
    }

    void pageCountShowsWithTheFirstPage() {
        pelmar::test::TempXdg xdg;
        const QString& book = book_;
        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rig.open_from_cli(book);
        QTRY_VERIFY_WITH_TIMEOUT(w.viewer() && w.viewer()->has_document(), 20000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.status_bar()->page_text() == QStringLiteral("Page 1 / 10000"), 30000);
        qInfo() << "page count shown" << clock.elapsed() << "ms after the first page";
        QVERIFY(w.viewer()->is_loading());  // shown while the load still runs
    }

    // End right after the first page shows: the page list already spans all 10,000 pages, the status bar
    // follows and the last page is drawn while the rest of the document still loads.
    void lastPageIsOneKeyAwayAtOnce() {
        pelmar::test::TempXdg xdg;
        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.resize(1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rig.open_from_cli(book_);
        QTRY_VERIFY_WITH_TIMEOUT(w.viewer() && w.viewer()->page_shown(), 20000);
        QVERIFY(w.viewer()->is_loading());
        w.viewer()->setFocus();
        QTest::keyClick(w.viewer(), Qt::Key_End);
        QTRY_COMPARE_WITH_TIMEOUT(w.status_bar()->page_text(), QStringLiteral("Page 10000 / 10000"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(w.viewer()->render_cache().contains(9999, w.viewer()->zoom()), 10000);
        // The whole load ends too, with every page's size in the layout.
        QTRY_VERIFY_WITH_TIMEOUT(!w.viewer()->is_loading(), 60000);
        QCOMPARE(w.viewer()->page_layout().page_sizes().size(), 10000);
        QCOMPARE(w.status_bar()->page_text(), QStringLiteral("Page 10000 / 10000"));
    }
};

QTEST_MAIN(TestLongLoad)
#include "test_long_load.moc"
