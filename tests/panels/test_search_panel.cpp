/*
 * Exercises a search panel from both sides: keys and clicks go in as a user would give them, and
 * the panel's slots are called as a search backend would call them. No real search runs; the hits
 * are made up. What the panel asks for is recorded as short strings in one ordered log, while
 * labels, list and layout are read from its child widgets. Two delays shape the tests: typed text
 * is searched only after a debounce, and a layout change takes effect only when the event loop
 * next runs.
 */
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/panels/search_panel.h"
#include "ui/theme/theme.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_search_panel {

using pelmar::TextSearchHit;
using pelmar::ui::panels::SearchPanel;
using pelmar::ui::theme::has_clear_button;

namespace {

// Hit i lies on page i, counted from zero, so the last of 200 hits is shown as "Pg 200". The
// shared context makes row texts easy to predict.
QList<TextSearchHit> hits(int count, const QString& context = QStringLiteral("ctx")) {
    QList<TextSearchHit> list;
    for (int i = 0; i < count; ++i) {
        TextSearchHit hit;
        hit.page = i;
        hit.context = context;
        list.append(hit);
    }
    return list;
}

// Every signal of the panel, in the order emitted.
class SignalLog : public QObject {
public:
    explicit SignalLog(SearchPanel& panel) {
        // The two flags are match case and whole words, written as 0 or 1, so a case-sensitive
        // search for x logs "search:x:1:0". Passing this as the context object ends the connection
        // when the log is destroyed.
        connect(&panel, &SearchPanel::search_requested, this, [this](QString q, bool c, bool w) {
            entries.append(QStringLiteral("search:%1:%2:%3").arg(q).arg(c).arg(w));
        });
        connect(&panel, &SearchPanel::next_hit_requested, this,
                [this] { entries.append(QStringLiteral("next")); });
        connect(&panel, &SearchPanel::prev_hit_requested, this,
                [this] { entries.append(QStringLiteral("prev")); });
        connect(&panel, &SearchPanel::clear_requested, this,
                [this] { entries.append(QStringLiteral("clear")); });
        connect(&panel, &SearchPanel::close_requested, this,
                [this] { entries.append(QStringLiteral("close")); });
        connect(&panel, &SearchPanel::hit_selected, this,
                [this](int i) { entries.append(QStringLiteral("hit:%1").arg(i)); });
    }
    QStringList entries;
};

// A shown panel with its log and child widgets. Member order matters: the panel must exist before
// the log connects to it and before the lookups run, and since members are destroyed in reverse,
// the log goes first. The widget pointers belong to the panel and must not be deleted.
struct Rig {
    SearchPanel panel{nullptr};
    SignalLog log{panel};
    QLineEdit* field = panel.findChild<QLineEdit*>(QStringLiteral("SearchInput"));
    QListWidget* list = panel.findChild<QListWidget*>();
    QLabel* nav = panel.findChild<QLabel*>(QStringLiteral("NavLabel"));
    QLabel* status = panel.findChild<QLabel*>(QStringLiteral("StatusLabel"));

    Rig() {
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
    }
    // Buttons are told apart by tooltip, so changing a tooltip in the panel breaks these lookups.
    // Returns null when none matches.
    QToolButton* button(const QString& tool_tip) const {
        for (QToolButton* b : panel.findChildren<QToolButton*>())
            if (b->toolTip() == tool_tip) return b;
        return nullptr;
    }
    // Long enough for the debounce to have fired, when it was going to.
    static void wait_past_debounce() { QTest::qWait(SearchPanel::kDebounceMs + 100); }
};

}  // namespace

class TestSearchPanel : public QObject {
    Q_OBJECT

private slots:
    void typingRequestsOneSearchAfterTheLastKeystroke() {
        Rig rig;
        QElapsedTimer clock;
        clock.start();
        // Three keys go in without a pause, each restarting the delay, so a single request with
        // the full text is expected. The clock starts before the first key, so the measured time
        // can't fall short of the debounce.
        QTest::keyClicks(rig.field, QStringLiteral("abc"));
        QVERIFY(rig.log.entries.isEmpty());
        QTRY_COMPARE(rig.log.entries.size(), 1);
        QVERIFY(clock.elapsed() >= SearchPanel::kDebounceMs);
        QCOMPARE(rig.log.entries, QStringList{QStringLiteral("search:abc:0:0")});
        QCOMPARE(rig.panel.last_query(), QStringLiteral("abc"));
    }

    void requestsTrimmedTextAndNothingForBlanks() {
        Rig rig;
        rig.field->setText(QStringLiteral("  word  "));
        QTRY_COMPARE(rig.log.entries, QStringList{QStringLiteral("search:word:0:0")});
        rig.field->setText(QStringLiteral("   "));
        // That nothing happens can't be polled for, so the test waits out the full delay before
        // checking that the log has not grown.
        Rig::wait_past_debounce();
        QCOMPARE(rig.log.entries.size(), 1);
    }

    void returnStepsThroughHitsOfAFinishedSearch() {
        Rig rig;
        rig.field->setText(QStringLiteral("abc"));
        QTest::keyClick(rig.field, Qt::Key_Return);  // searches at once
        QCOMPARE(rig.log.entries, QStringList{QStringLiteral("search:abc:0:0")});
        // With hits from a finished search and unchanged text, Return steps to the next hit. After
        // a search that found nothing there is no hit to step to, so Return searches for the same
        // text again.
        rig.panel.on_search_finished(3);
        QTest::keyClick(rig.field, Qt::Key_Return);
        QCOMPARE(rig.log.entries.last(), QStringLiteral("next"));
        rig.panel.on_search_finished(0);
        QTest::keyClick(rig.field, Qt::Key_Return);
        QCOMPARE(rig.log.entries.last(), QStringLiteral("search:abc:0:0"));

        // A changed text is searched at once, and the keystroke's pending timer never fires.
        rig.panel.on_search_finished(3);
        rig.field->setText(QStringLiteral("abd"));
        QTest::keyClick(rig.field, Qt::Key_Return);
        QCOMPARE(rig.log.entries.last(), QStringLiteral("search:abd:0:0"));
        const int count = rig.log.entries.size();
        Rig::wait_past_debounce();
        QCOMPARE(rig.log.entries.size(), count);
        // The four entries are the search for abc, next, abc again, and abd.
        QCOMPARE(rig.log.entries.size(), 4);
    }

    void togglesSearchAtOnceWhenTextIsPresent() {
        Rig rig;
        QToolButton* match_case = rig.button(QStringLiteral("Match case"));
        QToolButton* whole = rig.button(QStringLiteral("Whole words"));
        QCOMPARE(match_case->text(), QStringLiteral("Aa"));
        QVERIFY(match_case && whole);
        // No request goes out, but the button stays switched on. That is why the next request,
        // caused by the other button, carries 1:1.
        match_case->click();  // empty field: nothing
        QVERIFY(rig.log.entries.isEmpty());
        rig.field->setText(QStringLiteral("x"));
        whole->click();
        QCOMPARE(rig.log.entries, QStringList{QStringLiteral("search:x:1:1")});
        // This second click turns match case off again, leaving only whole words: 0:1.
        match_case->click();
        QCOMPARE(rig.log.entries.last(), QStringLiteral("search:x:0:1"));
        Rig::wait_past_debounce();  // the timer of the setText was stopped
        QCOMPARE(rig.log.entries.size(), 2);
    }

    void hitListIsCapped_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("last");
        // At most 200 hits get a row of their own, and any excess is summed up in one extra row:
        // 250 hits give 200 + 1 = 201 rows, the last saying 50 more. Exactly 200 hits need no
        // extra row.
        QTest::newRow("250 hits") << 250 << 201 << "… 50 more";
        QTest::newRow("201 hits") << 201 << 201 << "… 1 more";
        QTest::newRow("200 hits") << 200 << 200 << "Pg 200: ctx";
        QTest::newRow("one hit") << 1 << 1 << "Pg 1: ctx";
    }
    void hitListIsCapped() {
        QFETCH(int, count);
        QFETCH(int, items);
        QFETCH(QString, last);
        Rig rig;
        rig.panel.set_layout_mode(SearchPanel::LayoutMode::Vertical);
        // The layout switch waits for the event loop, and the list can only be visible once the
        // vertical layout is in place.
        QCoreApplication::processEvents();
        rig.panel.on_search_hits_ready(hits(count));
        QCOMPARE(rig.list->count(), items);
        QCOMPARE(rig.list->item(items - 1)->text(), last);
        QCOMPARE(rig.list->item(0)->text(), QStringLiteral("Pg 1: ctx"));
        QVERIFY(rig.list->isVisible());
        if (items > 200) {
            QTest::mouseClick(rig.list->viewport(), Qt::LeftButton, {},
                              rig.list->visualItemRect(rig.list->item(0)).center());
            // A simulated click has to land inside the viewport, so the last row is scrolled into
            // view before its rectangle is asked for.
            rig.list->scrollToBottom();
            QTest::mouseClick(rig.list->viewport(), Qt::LeftButton, {},
                              rig.list->visualItemRect(rig.list->item(200)).center());
            // The summary row at index 200 can be clicked too and reports hit 200, which is the
            // first hit without a row of its own.
            QCOMPARE(rig.log.entries, (QStringList{QStringLiteral("hit:0"), QStringLiteral("hit:200")}));
        }
        rig.panel.on_search_hits_ready({});
        QCOMPARE(rig.list->count(), 0);
        QVERIFY(!rig.list->isVisible());
    }

    void contextIsCutToSixtyCharacters() {
        Rig rig;
        // One character over the limit: 61 go in, 60 are shown, and no ellipsis is added. The "Pg
        // 1: " prefix does not count towards the limit.
        rig.panel.on_search_hits_ready(hits(1, QString(61, QLatin1Char('c'))));
        QCOMPARE(rig.list->item(0)->text(), QStringLiteral("Pg 1: ") + QString(60, QLatin1Char('c')));
        QVERIFY(!rig.list->isVisible());  // the horizontal layout shows no list
    }

    void counterFollowsFinishedSearchAndCurrentHit() {
        Rig rig;
        rig.panel.on_search_started(QStringLiteral("q"));
        QCOMPARE(rig.status->text(), QStringLiteral("Searching…"));
        rig.panel.on_search_progress(40);
        QCOMPARE(rig.status->text(), QStringLiteral("Searching… 40%"));
        rig.panel.on_search_finished(1);
        QCOMPARE(rig.status->text(), QStringLiteral("1 matches"));
        // A finished search has no current hit yet, so the counter starts at 0 of 1.
        QCOMPARE(rig.nav->text(), QStringLiteral("0/1"));
        rig.panel.on_search_finished(0);
        QCOMPARE(rig.status->text(), QStringLiteral("No matches"));
        QVERIFY(rig.nav->text().isEmpty());

        rig.panel.on_search_hits_ready(hits(5));
        rig.panel.on_search_finished(5);
        // The index, 2, and the page, 8, both count from zero: the counter reads 3/5 and the row
        // is rewritten as "Pg 9: new context".
        rig.panel.on_current_hit_changed(2, 8, QStringLiteral("new context"));
        QCOMPARE(rig.nav->text(), QStringLiteral("3/5"));
        QCOMPARE(rig.list->currentRow(), 2);
        QCOMPARE(rig.list->item(2)->text(), QStringLiteral("Pg 9: new context"));
        // Index 9 lies beyond the five hits. The counter still shows it plus one, as 10/5.
        rig.panel.on_current_hit_changed(9, 1, QStringLiteral("outside"));
        QCOMPARE(rig.nav->text(), QStringLiteral("10/5"));
        QVERIFY(rig.log.entries.isEmpty());  // no hit_selected from a current-hit report
    }

    void emptyingTheFieldKeepsTheHits() {
        Rig rig;
        rig.panel.on_search_hits_ready(hits(3));
        rig.panel.on_search_finished(3);
        rig.field->setText(QStringLiteral("a"));
        // Emptying the field is not the same as clearing the search: the hits stay until
        // on_search_cleared() reports it. That call also resets the current hit to -1 and blanks
        // both labels.
        rig.field->clear();
        Rig::wait_past_debounce();
        QCOMPARE(rig.list->count(), 3);
        QCOMPARE(rig.panel.hit_count(), 3);
        rig.panel.on_search_cleared();
        QCOMPARE(rig.list->count(), 0);
        QCOMPARE(rig.panel.hit_count(), 0);
        QCOMPARE(rig.panel.current_hit(), -1);
        QVERIFY(rig.status->text().isEmpty() && rig.nav->text().isEmpty());
    }

    void escapeClearsTwiceThenCloses() {
        Rig rig;
        rig.field->setText(QStringLiteral("kept"));
        rig.panel.on_search_hits_ready(hits(2));
        rig.panel.on_search_finished(2);
        QTest::keyClick(rig.field, Qt::Key_Escape);
        // Compares just the last three entries, so a request logged earlier would not matter. The
        // test never calls on_search_cleared(), so the panel drops its hits by itself, while the
        // typed text stays for the next time.
        QCOMPARE(rig.log.entries.mid(rig.log.entries.size() - 3),
                 (QStringList{QStringLiteral("clear"), QStringLiteral("clear"), QStringLiteral("close")}));
        QVERIFY(rig.panel.isHidden());
        QCOMPARE(rig.field->text(), QStringLiteral("kept"));
        QCOMPARE(rig.list->count(), 0);
        QCOMPARE(rig.panel.hit_count(), 0);
    }

    void nextAndPreviousButtonsAsk() {
        Rig rig;
        QToolButton* prev = rig.button(QStringLiteral("Previous (Shift+F3)"));
        QToolButton* next = rig.button(QStringLiteral("Next (F3)"));
        QVERIFY(prev && next && !prev->icon().isNull() && !next->icon().isNull());
        next->click();
        prev->click();
        QCOMPARE(rig.log.entries, (QStringList{QStringLiteral("next"), QStringLiteral("prev")}));
    }

    void layoutModeRebuildsOnceOnTheNextTurn() {
        Rig rig;
        QLayout* horizontal = rig.panel.layout();
        QVERIFY(qobject_cast<QHBoxLayout*>(horizontal));
        QCOMPARE(rig.panel.sizeHint(), QSize(600, 32));
        rig.panel.set_layout_mode(SearchPanel::LayoutMode::Vertical);
        // A repeated request before the event loop runs must not cause a second rebuild. Until
        // then the old layout is still installed, as the next check shows.
        rig.panel.set_layout_mode(SearchPanel::LayoutMode::Vertical);
        QCOMPARE(rig.panel.layout(), horizontal);
        QCoreApplication::processEvents();
        QLayout* vertical = rig.panel.layout();
        QVERIFY(qobject_cast<QVBoxLayout*>(vertical));
        // A second turn of the event loop would carry out a leftover rebuild; finding the same
        // layout object shows there was none.
        QCoreApplication::processEvents();
        QCOMPARE(rig.panel.layout(), vertical);
        QCOMPARE(rig.panel.sizeHint(), QSize(280, 600));
        QCOMPARE(rig.panel.minimumWidth(), 220);
        QCOMPARE(rig.panel.maximumWidth(), 400);
        QVERIFY(rig.list->isVisible());
        // Every control is still the panel's and still shown.
        QVERIFY(rig.field->isVisible() && rig.nav->isVisible());

        // Going back must also bring back the horizontal limits and hide the list, so nothing of
        // the vertical mode lingers.
        rig.panel.set_layout_mode(SearchPanel::LayoutMode::Horizontal);
        QCoreApplication::processEvents();
        QVERIFY(qobject_cast<QHBoxLayout*>(rig.panel.layout()));
        QCOMPARE(rig.panel.maximumHeight(), 48);
        QVERIFY(!rig.list->isVisible());
    }

    void showFindFocusesAndSelectsWithoutRequesting() {
        Rig rig;
        rig.field->setText(QStringLiteral("again"));
        // Lets the search caused by setText() go out and then empties the log, so that whatever
        // appears later could only come from show_find().
        Rig::wait_past_debounce();
        rig.log.entries.clear();
        rig.panel.hide();
        rig.panel.show_find();
        QVERIFY(rig.panel.isVisible());
        // The selection is made with a delay, so it is polled for here and checked again later, in
        // case a second focus step drops it.
        QTRY_COMPARE(rig.field->selectedText(), QStringLiteral("again"));
        QTest::qWait(120);  // past both deferred focus steps
        QCOMPARE(rig.field->selectedText(), QStringLiteral("again"));
        Rig::wait_past_debounce();
        QVERIFY(rig.log.entries.isEmpty());
    }

    // The clear button's icon comes from the desktop's icon theme, whose first read takes tens of
    // milliseconds on the window's thread: it is read while the user moves to type into the bar just shown,
    // so the first key (and the search it ends with Return) does not wait for it. A panel never shown never
    // reads it.
    void theClearButtonComesBeforeTheFirstKey() {
        SearchPanel hidden(nullptr);
        // Gives the hidden panel time in which it could have created the button, so its absence
        // means something.
        QTest::qWait(200);
        QVERIFY(!has_clear_button(hidden.findChild<QLineEdit*>(QStringLiteral("SearchInput"))));
        Rig rig;
        QVERIFY(rig.field->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(has_clear_button(rig.field), 2000);
        QVERIFY(rig.field->text().isEmpty());
    }

    // The clear button comes with the first character and goes with the last at once: a fade would keep the
    // bar changing on screen for a sixth of a second after a search's result is shown.
    void theClearButtonComesAndGoesWithoutFading_data() {
        QTest::addColumn<bool>("typing");
        QTest::newRow("first character typed") << true;
        QTest::newRow("text cleared") << false;
    }
    void theClearButtonComesAndGoesWithoutFading() {
        QFETCH(bool, typing);
        Rig rig;
        // The button is created some time after the panel is shown. Without this wait its late
        // arrival could be taken for a change caused by the typing.
        QTRY_VERIFY_WITH_TIMEOUT(has_clear_button(rig.field), 2000);
        if (!typing) {
            QTest::keyClicks(rig.field, QStringLiteral("the"));
            // Lets the button reach its final look before the first picture is taken, so that the
            // later difference comes from clear() alone.
            QTest::qWait(400);
        }
        // The button's end of the field (the text cursor, which blinks, is at the other).
        const QRect button_end(rig.field->width() - 32, 0, 32, rig.field->height());
        const QImage before = rig.field->grab(button_end).toImage();
        if (typing)
            QTest::keyClicks(rig.field, QStringLiteral("t"));
        else
            rig.field->clear();
        // Grabbing draws the field in its present state without waiting. If the button faded, this
        // picture would show it partway and differ from the one taken 300 ms later.
        const QImage at_once = rig.field->grab(button_end).toImage();
        QVERIFY(at_once != before);  // the button came (or went)
        QTest::qWait(300);
        QCOMPARE(rig.field->grab(button_end).toImage(), at_once);
    }
};

}  // namespace test_search_panel

QTEST_MAIN(test_search_panel::TestSearchPanel)
#include "test_search_panel.moc"
