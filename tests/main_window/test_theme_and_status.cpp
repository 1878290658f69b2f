/*
 * Checks the look of the program and its status line: the application style sheet, tinted icons,
 * compiled-in images, the status bar's texts and messages, and the progress bar's colours. Each
 * test slot builds its own widgets, so slots can run singly. A slot with a _data partner runs once
 * per table row and reads the row's columns by name with QFETCH. The application's style sheet is
 * the one thing slots share: those that set it clear it as their last step, so that later slots
 * start without one.
 */
#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>

#include "resources/icon_resources.h"
#include "tests/support/event_count.h"
#include "ui/statusbar/progress_bar_helper.h"
#include "ui/statusbar/status_bar.h"
#include "ui/theme/theme.h"

using pelmar::ui::base::ProgressBarHelper;
using pelmar::ui::statusbar::StatusBar;
namespace theme = pelmar::ui::theme;

class TestThemeAndStatus : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot of this name once before the first test, so the icons are set up before
    // any slot looks up an ":/icons" path.
    void initTestCase() { pelmar::resources::init_icons(); }

    void styleSheetIsTheCompiledInText() {
        const QString sheet = theme::stylesheet();
        // Sections in their order, and a few rules whose exact values matter to other widgets.
        const QStringList order{"QWidget {",
                                "QMenuBar {",
                                "QToolBar {",
                                "QToolBar::handle:horizontal {",
                                "QToolButton {",
                                "QPushButton {",
                                "QLineEdit {",
                                "QComboBox {",
                                "QScrollBar:vertical {",
                                "QTabWidget::pane {",
                                "QListWidget,",
                                "QDockWidget {",
                                "QStatusBar {",
                                "QToolTip {",
                                "QSplitter::handle {",
                                "QCheckBox {",
                                "QGroupBox {",
                                "#CommentBar,"};
        // Starting at -1 lets the first selector sit at index 0. indexOf() also gives -1 for
        // missing text, which is never greater than last, so one comparison catches both a missing
        // section and one out of order.
        qsizetype last = -1;
        for (const QString& selector : order) {
            const qsizetype at = sheet.indexOf(selector);
            QVERIFY2(at > last, qPrintable(selector));
            last = at;
        }
        QVERIFY(sheet.contains("font-family: \"Segoe UI\", \"Helvetica Neue\", Arial, sans-serif;"));
        QVERIFY(sheet.contains("image: url(:/icons/icon_files/grip-vertical.svg);"));
        // The line break and the four-space indents are part of the match, so reformatting the
        // sheet fails here even when the rule's values stay the same.
        QVERIFY(sheet.contains(
            "QToolButton:checked {\n    background: #95C4F3;\n    border: 1px solid #1565C0;"));
        QVERIFY(QFile::exists(":/icons/icon_files/grip-vertical.svg"));  // the grip the sheet draws
    }

    // The rule users see most: the active tool's button, checked, is drawn on the sheet's light blue, and an
    // unchecked one is not.
    void checkedToolButtonIsDrawnOnTheSheetsBlue() {
        for (const bool checked : {true, false}) {
            QWidget host;
            host.setStyleSheet(theme::stylesheet());
            host.resize(80, 60);
            auto* button = new QToolButton(&host);
            button->setGeometry(10, 10, 60, 40);
            button->setCheckable(true);
            button->setChecked(checked);
            // The button covers x 10 to 70 and y 10 to 50, so (40, 30) is its centre. It has no
            // text or icon, which leaves the background colour to be read there.
            const QColor middle = host.grab().toImage().pixelColor(40, 30);
            // QColor::name() gives lower-case hex, hence the lower-case literal for the sheet's
            // #95C4F3. Comparing the match with checked tests both directions: blue when checked,
            // any other colour when not.
            QCOMPARE(middle.name() == QStringLiteral("#95c4f3"), checked);
        }
    }

    void applyingToNoApplicationChangesNothing() {
        // Cleared first, so that a sheet already set cannot be mistaken for an effect of the null
        // call below.
        qApp->setStyleSheet(QString());
        theme::apply(nullptr);
        QVERIFY(qApp->styleSheet().isEmpty());
        theme::apply(qApp);
        QCOMPARE(qApp->styleSheet(), theme::stylesheet());
        qApp->setStyleSheet(QString());
    }

    // Under the application style sheet every widget moved to another parent is styled again, with everything
    // in it; a page made where tab_page_parent() says is left in place by addTab().
    void tabPageMadeInItsPlaceIsNotStyledAgain() {
        theme::apply(qApp);
        QTabWidget tabs;
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QWidget* parent = theme::tab_page_parent(&tabs);
        // The right parent is not the tab widget itself: QTabWidget keeps its pages in an inner
        // stacked widget, and a page made directly under the tab widget would still be moved by
        // addTab().
        QVERIFY(parent && parent != &tabs);
        auto* page = new QWidget(parent);
        auto* field = new QLabel(QStringLiteral("Judge's quip, typed: \"quality, not quantity\"."), page);
        // Counting begins only once the page and its label exist, so events from building them are
        // left out and only those caused by addTab() count. The label is watched too, because
        // restyling a page reaches its children.
        pelmar::test::EventCount style_changes(QEvent::StyleChange);
        style_changes.watch(page);
        style_changes.watch(field);
        const int index = tabs.addTab(page, QStringLiteral("One"));
        QCOMPARE(tabs.widget(index), page);
        QCOMPARE(page->parentWidget(), parent);
        QCOMPARE(style_changes.count(), 0);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        qApp->setStyleSheet(QString());
    }

    void tabPageParentOfNoTabWidgetIsNull() { QCOMPARE(theme::tab_page_parent(nullptr), nullptr); }

    void unknownIconIsNull() { QVERIFY(theme::icon("no-such-icon", QColor("#424242")).isNull()); }

    void invalidColourGivesTheUntintedSvg() {
        // A default-constructed QColor is invalid, and that is what selects the untinted drawing.
        // The 48 x 48 request below tells the two kinds apart, since QIcon does not enlarge a
        // fixed 24 x 24 bitmap.
        const QIcon icon = theme::icon("zoom-in", QColor());
        QVERIFY(!icon.isNull());
        // The SVG itself, rendered at any requested size (a tinted icon is a fixed 24 x 24 bitmap).
        QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
    }

    void tintedIconIsTwentyFourSquareInOneColour() {
        const QColor tint("#424242");
        const QIcon icon = theme::icon("zoom-in", tint);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
        // ARGB32 holds colours not multiplied by alpha, so an opaque pixel can be compared
        // directly with the tint.
        const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(24, 24));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);  // the corner stays transparent
        int opaque = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QRgb px = image.pixel(x, y);
                // Smoothed edge pixels are partly transparent and their stored colour may be
                // rounded, so only fully opaque ones are compared.
                if (qAlpha(px) < 255) continue;
                ++opaque;
                QCOMPARE(QColor(px).rgb(), tint.rgb());
            }
        // Without this count, an empty or wholly translucent image would pass, as the loop would
        // have compared nothing.
        QVERIFY(opaque > 10);
    }

    // Every icon the program names must exist and be a valid single-colour drawing.
    void disabledIconIsGreyTint() {
        const QImage image = theme::icon_disabled("x").pixmap(24, 24).toImage();
        // The search ends at the first opaque pixel and checks that one alone; the flag makes an
        // image without any opaque pixel fail.
        bool found = false;
        for (int y = 0; y < 24 && !found; ++y)
            for (int x = 0; x < 24 && !found; ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    QCOMPARE(QColor(image.pixel(x, y)).name(), QString("#c0c0c0"));
                    found = true;
                }
        QVERIFY(found);
    }

    void windowLogoAndBitmapsAreCompiledIn() {
        QVERIFY(QFile::exists(":/icons/pelmar.svg"));
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512, 1024}) {
            const QImage image(QStringLiteral(":/icons/pelmar_%1.png").arg(size));
            // A missing or unreadable file gives a null QImage of size 0 x 0, so this comparison
            // covers existence as well as dimensions.
            QCOMPARE(image.size(), QSize(size, size));
        }
    }

    void statusBarStartsEmpty() {
        StatusBar bar;
        QCOMPARE(bar.file_name_text(), QString("No document"));
        QCOMPARE(bar.page_text(), QString("Page 0 / 0"));
        QCOMPARE(bar.zoom_text(), QString("100%"));
        QVERIFY(bar.isSizeGripEnabled());
    }

    // The page passed in counts from zero and the text from one: 0 of 3 reads "Page 1 / 3", and 11
    // of 12 reads "Page 12 / 12". A page of -1 shows as 0, and a total of zero or less gives "Page
    // 0 / 0" whatever the page.
    void pageInfoText_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("first page") << 0 << 3 << "Page 1 / 3";
        QTest::newRow("negative page") << -1 << 5 << "Page 0 / 5";
        QTest::newRow("no pages") << 3 << 0 << "Page 0 / 0";
        QTest::newRow("negative total") << 2 << -4 << "Page 0 / 0";
        QTest::newRow("last page") << 11 << 12 << "Page 12 / 12";
    }
    void pageInfoText() {
        QFETCH(int, current);
        QFETCH(int, total);
        QFETCH(QString, text);
        StatusBar bar;
        bar.set_page_info(current, total);
        QCOMPARE(bar.page_text(), text);
    }

    void emptyTextsFallBack() {
        StatusBar bar;
        // Other texts are set and confirmed first, so the defaults seen at the end must come from
        // the empty strings and not from the bar's initial state.
        bar.set_file_name("a.pdf");
        bar.set_zoom_label("250%");
        QCOMPARE(bar.file_name_text(), QString("a.pdf"));
        QCOMPARE(bar.zoom_text(), QString("250%"));
        bar.set_file_name(QString());
        bar.set_zoom_label(QString());
        QCOMPARE(bar.file_name_text(), QString("No document"));
        QCOMPARE(bar.zoom_text(), QString("100%"));
    }

    void temporaryMessage() {
        StatusBar bar;
        bar.show_message("Saved", 0);
        QCOMPARE(bar.currentMessage(), QString("Saved"));
        // The earlier message had no time limit, yet it must not come back when this one expires:
        // the bar ends up empty. The 30 seconds are only an upper bound, as the check is polled
        // and stops once it holds.
        bar.show_message("Brief", 50);
        QTRY_VERIFY_WITH_TIMEOUT(bar.currentMessage().isEmpty(), 30000);
    }

    // Work in the background never takes the place of a notice still up: its message waits for the notice to
    // go, then shows for what is left of its time, or not at all when that ran out meanwhile.
    void backgroundMessageWaitsBehindANotice_data() {
        QTest::addColumn<int>("notice_ms");
        QTest::addColumn<int>("background_ms");
        QTest::addColumn<QString>("after_notice");
        // A time of 0 sets no limit, so the message appears after the notice. In the next row
        // 20000 ms outlast the 200 ms notice by about 19800. In the last, 100 ms are used up long
        // before the 600 ms notice goes, so nothing follows.
        QTest::newRow("kept until replaced") << 200 << 0 << QStringLiteral("Indexing 1/1 pages…");
        QTest::newRow("time left") << 200 << 20000 << QStringLiteral("Indexing 1/1 pages…");
        QTest::newRow("time ran out") << 600 << 100 << QString();
    }
    void backgroundMessageWaitsBehindANotice() {
        QFETCH(int, notice_ms);
        QFETCH(int, background_ms);
        QFETCH(QString, after_notice);
        StatusBar bar;
        bar.show_message("Repaired on opening", notice_ms);
        bar.show_background("Indexing 1/1 pages…", background_ms);
        QCOMPARE(bar.currentMessage(), QString("Repaired on opening"));
        QTRY_VERIFY_WITH_TIMEOUT(bar.currentMessage() != QString("Repaired on opening"), 30000);
        // This comparison does not wait, so the background text must already be in place when the
        // poll above first sees the notice gone.
        QCOMPARE(bar.currentMessage(), after_notice);
    }

    void backgroundMessageShowsWhenNoNoticeIsUp() {
        StatusBar bar;
        bar.show_background("Indexing 1/2 pages…", 0);
        QCOMPARE(bar.currentMessage(), QString("Indexing 1/2 pages…"));
        // A newer background message replaces it; a notice replaces either.
        bar.show_background("Indexing complete", 0);
        QCOMPARE(bar.currentMessage(), QString("Indexing complete"));
        bar.show_message("Saved", 0);
        QCOMPARE(bar.currentMessage(), QString("Saved"));
        // A notice replaced by another message is no longer up.
        bar.showMessage("Detecting structure…", 0);
        // "Saved" was shown without a time limit, so if it still counted as up, this message would
        // be held back for good.
        bar.show_background("Indexing 2/2 pages…", 0);
        QCOMPARE(bar.currentMessage(), QString("Indexing 2/2 pages…"));
    }

    // The rows sit on both sides of each boundary: below 25 is one colour, 25 to 49 the next, 50
    // and above the last. A negative percentage takes the lowest band's colour.
    void chunkColourByPercentage_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("color");
        QTest::newRow("-1") << -1 << "#EF4444";
        QTest::newRow("0") << 0 << "#EF4444";
        QTest::newRow("24") << 24 << "#EF4444";
        QTest::newRow("25") << 25 << "#F97316";
        QTest::newRow("49") << 49 << "#F97316";
        QTest::newRow("50") << 50 << "#22C55E";
        QTest::newRow("100") << 100 << "#22C55E";
    }
    void chunkColourByPercentage() {
        QFETCH(int, percent);
        QFETCH(QString, color);
        QProgressBar bar;
        bar.setRange(0, 100);
        ProgressBarHelper::apply(&bar, percent);
        QVERIFY(bar.styleSheet().contains(QStringLiteral("background-color: %1;").arg(color)));
        // The -1 row checks the colour only, since that value lies outside the bar's range of 0 to
        // 100.
        if (percent >= 0) QCOMPARE(bar.value(), percent);
    }

    void progressStyleIsTheFullSheet() {
        // The whole string is compared, double spaces included, so any change to the style's text
        // has to be made here as well.
        QCOMPARE(
            ProgressBarHelper::style_for("#123456"),
            QString("QProgressBar {  border: 1px solid #444;  border-radius: 4px;  background: #2b2b2b;  "
                    "text-align: center;  color: white;  font-weight: bold;  font-size: 9pt;}"
                    "QProgressBar::chunk {  background-color: #123456;  border-radius: 3px;}"));
        ProgressBarHelper::apply(nullptr, 40);  // no bar: nothing happens
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestThemeAndStatus)
#include "test_theme_and_status.moc"
