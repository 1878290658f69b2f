/*
 * Tests the comment popup as a child of a plain widget that records keys: how it fills, commits
 * text, closes, moves, resizes and passes erase keys on. Rig supplies a shown parent and a popup
 * that stays hidden until open fills and shows it. A test then sends events straight to the popup,
 * its text field or its close button, and reads the outcome from the popup's getters, the field
 * and signal spies. During a drag or resize the pointer is given in global coordinates, because
 * the popup itself changes under it.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTest>

#include "ui/panels/comment_popup.h"
#include "ui/theme/theme.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_comment_popup {

using pelmar::ui::panels::CommentPopup;

namespace {

// The viewer's stand-in: records the keys the popup passes on.
class KeyRecorder : public QWidget {
public:
    // In order of arrival with repeats kept, so a key delivered twice shows as two entries.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// The parent is declared first because the popup is built on its address. The popup is a plain
// pointer but is owned by the parent, as Qt children are, and goes away with it.
struct Rig {
    KeyRecorder parent;
    CommentPopup* popup = new CommentPopup(&parent);
    // Found once and kept, which relies on the popup creating its only text field in its
    // constructor.
    QTextEdit* field = popup->findChild<QTextEdit*>();

    Rig() {
        parent.resize(800, 600);
        // A child widget counts as visible only while its parent is shown, so the isVisible checks
        // depend on this.
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }
    void open(const QString& text = QString(), const QString& title = QStringLiteral("Sticky Note")) {
        // The position is in the parent's coordinates. Id 7 and page 2 are the values the tests
        // expect back.
        popup->show_at(QPoint(100, 100), 7, 2, title, QRectF(0, 0, 10, 10), text);
    }
    // A mouse event sent straight to `target` at `local`, its global position derived from it.
    static void send(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
                     Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                          Qt::NoModifier);
        // Delivered without Qt's search for the widget under the pointer: `target` gets the event
        // even where one of its children covers the point.
        QCoreApplication::sendEvent(target, &event);
    }
    // Moves the pointer, with the left button held, to `delta` away from the global point `from`.
    void move_to(QPoint from, QPoint delta) {
        // `delta` counts from the press, not from the previous move. The local position is worked
        // out afresh each time, since an earlier move may have shifted the popup.
        const QPoint global = from + delta;
        // A move event names no button of its own; the held left button stands in the button set.
        QMouseEvent event(QEvent::MouseMove, QPointF(popup->mapFromGlobal(global)), QPointF(global),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &event);
    }
};

}  // namespace

class TestCommentPopup : public QObject {
    Q_OBJECT

private slots:
    // The popup's colours and fonts, as the program's style sheet gives them: red bars with white text, the
    // title in bold, a white field in a grey frame.
    void takesItsLookFromTheProgramStyleSheet() {
        pelmar::ui::theme::apply(qApp);
        {
            // The block ends the popup before the style sheet is cleared below.
            Rig rig;
            rig.open(QStringLiteral("Quick, jumpy glyphs: \"pq gy\"."), QStringLiteral("Sticky Note"));
            const QColor red(0xE7, 0x4C, 0x3C);
            const QList<QLabel*> labels = rig.popup->findChildren<QLabel*>();
            // The labels come in order of creation: the title is first and the date fourth, which
            // other checks here rely on.
            QCOMPARE(labels.size(), 4);
            for (QLabel* label : labels) {
                // The title is the one label in bold at 11 pixels; the other three are plain at
                // 10.
                const bool title = label->text() == QStringLiteral("Sticky Note");
                QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
                QCOMPARE(label->font().bold(), title);
                QCOMPARE(label->font().pixelSize(), title ? 11 : 10);
                // The label's own background, around its text, is the bar's red.
                QCOMPARE(label->grab().toImage().pixelColor(0, 0), red);
            }
            QWidget* bar = labels.constLast()->parentWidget();  // the author's bar, mostly empty
            QCOMPARE(bar->grab().toImage().pixelColor(bar->width() - 2, bar->height() / 2), red);
            auto* close = rig.popup->findChild<QPushButton*>();
            QCOMPARE(close->palette().color(QPalette::ButtonText), QColor(Qt::white));
            QCOMPARE(close->font().pixelSize(), 12);
            // No frame and no fill of its own: the title bar's red shows through it.
            const QImage title_bar = close->parentWidget()->grab().toImage();
            QCOMPARE(title_bar.pixelColor(close->geometry().topLeft() + QPoint(1, 1)), red);
            QCOMPARE(rig.field->font().pixelSize(), 11);
            const QImage field = rig.field->grab().toImage();
            // The leftmost pixel at half height belongs to the frame; the next sample, three
            // pixels above the bottom, lies below the single line of text and shows the fill.
            QCOMPARE(field.pixelColor(0, field.height() / 2), QColor(0x80, 0x80, 0x80));
            QCOMPARE(field.pixelColor(field.width() / 2, field.height() - 3), QColor(Qt::white));
        }
        // The sheet is state of the whole application and would otherwise reach the later tests.
        qApp->setStyleSheet(QString());
    }

    void startsHiddenAtItsDefaultSize() {
        Rig rig;
        QVERIFY(rig.popup->isHidden());
        QCOMPARE(rig.popup->size(), QSize(260, 180));
        QCOMPARE(rig.popup->minimumSize(), QSize(200, 100));
        // -1 stands for no comment, until show_at gives the popup an id.
        QCOMPARE(rig.popup->comment_id(), -1);
        // It is a child widget and not a window of its own, so its position is relative to the
        // parent.
        QVERIFY(!rig.popup->isWindow());
    }

    void showAtFillsWithoutCommitting() {
        Rig rig;
        QSignalSpy committed(rig.popup, &CommentPopup::text_committed);
        // Two limits in one call: 1500 characters are cut to 1000, and an empty title is replaced
        // by "Rectangle".
        rig.open(QString(1500, QLatin1Char('a')), QString());
        QVERIFY(rig.popup->isVisible());
        QCOMPARE(rig.popup->pos(), QPoint(100, 100));
        QCOMPARE(rig.popup->comment_id(), 7);
        QCOMPARE(rig.popup->page(), 2);
        QCOMPARE(rig.field->toPlainText().size(), 1000);
        // Filling the field changes its text just as typing does, yet it must not be reported as
        // an edit.
        QCOMPARE(committed.count(), 0);
        const QList<QLabel*> labels = rig.popup->findChildren<QLabel*>();
        QCOMPARE(labels.at(0)->text(), QStringLiteral("Rectangle"));
        // The date and time in the user's locale, on the author's bar, never cut.
        QLabel* date = labels.at(3);
        // Reading the text back with the same locale and format shows that it is a real date and
        // time without fixing its value.
        QVERIFY2(QLocale().toDateTime(date->text(), QLocale::ShortFormat).isValid(), qPrintable(date->text()));
        QVERIFY(date->width() >= date->fontMetrics().horizontalAdvance(date->text()));

        // Null characters are dropped wherever they stand, in the middle or at the end, leaving
        // "ab". The label pointers from before still hold, as the popup is filled anew and not
        // rebuilt.
        rig.open(QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0));
        QCOMPARE(rig.field->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(labels.at(0)->text(), QStringLiteral("Sticky Note"));
        QCOMPARE(committed.count(), 0);
    }

    // Typing commits as it goes; closing commits only what was not committed yet, so a note closed as it was
    // shown (also one whose text the field cannot hold as given) leaves the document unmodified.
    void typingCommitsLiveAndCloseCommitsOnlyAChange() {
        Rig rig;
        QSignalSpy committed(rig.popup, &CommentPopup::text_committed);
        rig.open(QStringLiteral("note"));
        // Without this the letter could land in front of the text and give "snote".
        rig.field->moveCursor(QTextCursor::End);
        QTest::keyClick(rig.field, Qt::Key_S);
        QCOMPARE(committed.count(), 1);
        QCOMPARE(committed.at(0).at(0).toInt(), 7);
        // A commit carries the whole text, not just the letter typed.
        QCOMPARE(committed.at(0).at(1).toString(), QStringLiteral("notes"));
        rig.popup->findChild<QPushButton*>()->click();
        // The count stays at 1: closing finds the text already committed by the key press.
        QCOMPARE(committed.count(), 1);
        QVERIFY(rig.popup->isHidden());
        // A plain note and two that the field alters: "\r\n" becomes a single line break, and 1500
        // characters are cut to 1000. Comparing the field with the text as given would report a
        // change for the last two.
        for (const QString& shown : {QStringLiteral("looked at only"), QStringLiteral("line one\r\nline two"),
                                     QString(1500, QLatin1Char('a'))}) {
            rig.open(shown);
            rig.popup->findChild<QPushButton*>()->click();
            QVERIFY(rig.popup->isHidden());
            QCOMPARE(committed.count(), 1);
        }
    }

    void neverShownCommitsNothing() {
        Rig rig;
        QSignalSpy committed(rig.popup, &CommentPopup::text_committed);
        // The text changes before show_at has named a comment, so there is no id to commit it
        // under; closing still works.
        rig.field->setPlainText(QStringLiteral("typed"));
        rig.popup->findChild<QPushButton*>()->click();
        QCOMPARE(committed.count(), 0);
        QVERIFY(rig.popup->isHidden());
    }

    void pressZones_data() {
        QTest::addColumn<QPoint>("at");  // from the top-left, or (negative) from the bottom-right corner
        QTest::addColumn<bool>("resizing");
        QTest::addColumn<bool>("dragging");
        // On the 260 x 180 popup this is the point (250, 170).
        QTest::newRow("corner") << QPoint(-10, -10) << true << false;
        // The corner zone reaches 15 pixels in from each edge: (245, 165) still resizes, while 16
        // pixels in, the last row below, does not.
        QTest::newRow("corner edge") << QPoint(-15, -15) << true << false;
        QTest::newRow("title bar") << QPoint(10, 30) << false << true;
        // The drag zone takes in the author's bar under the title: y = 43 drags, y = 60 in the
        // next row does not.
        QTest::newRow("author bar bottom") << QPoint(10, 43) << false << true;
        QTest::newRow("text area") << QPoint(10, 60) << false << false;
        QTest::newRow("just outside corner") << QPoint(-16, -10) << false << false;
    }
    void pressZones() {
        QFETCH(QPoint, at);
        QFETCH(bool, resizing);
        QFETCH(bool, dragging);
        Rig rig;
        rig.open();
        // A negative value counts back from the far edge: -16 becomes 260 - 16 = 244.
        const QPoint local(at.x() < 0 ? rig.popup->width() + at.x() : at.x(),
                           at.y() < 0 ? rig.popup->height() + at.y() : at.y());
        Rig::send(rig.popup, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(rig.popup->is_resizing(), resizing);
        QCOMPARE(rig.popup->is_dragging(), dragging);
        Rig::send(rig.popup, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
        // The release has to end either gesture, or later moves would go on changing the popup.
        QVERIFY(!rig.popup->is_resizing() && !rig.popup->is_dragging());

        // Only the left button starts anything.
        Rig::send(rig.popup, QEvent::MouseButtonPress, local, Qt::RightButton, Qt::RightButton);
        QVERIFY(!rig.popup->is_resizing() && !rig.popup->is_dragging());
    }

    void resizeFollowsPointerAndStopsAtMinimum() {
        Rig rig;
        rig.open();
        const QPoint corner(rig.popup->width() - 5, rig.popup->height() - 5);
        // Taken before the resize starts, as the fixed point from which both moves are measured.
        const QPoint pressed = rig.popup->mapToGlobal(corner);
        Rig::send(rig.popup, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
        rig.move_to(pressed, QPoint(40, 20));
        // 260 + 40 and 180 + 20: the size grows by exactly the pointer's way.
        QCOMPARE(rig.popup->size(), QSize(300, 200));
        rig.move_to(pressed, QPoint(-200, -200));
        // 260 - 200 and 180 - 200 would give 60 x -20, so both sides stop at the minimum of 200 x
        // 100.
        QCOMPARE(rig.popup->size(), QSize(200, 100));
        // A resize in this corner leaves the top-left corner where it was.
        QCOMPARE(rig.popup->pos(), QPoint(100, 100));
    }

    void cornerOverTheTextFieldResizesToo() {
        Rig rig;
        rig.open(QStringLiteral("text"));
        QWidget* viewport = rig.field->viewport();
        const QPoint corner =
            viewport->mapFrom(rig.popup, QPoint(rig.popup->width() - 4, rig.popup->height() - 4));
        // Makes sure that the text field really covers this point, so a real press here would
        // reach the field and not the popup.
        QVERIFY(viewport->rect().contains(corner));
        Rig::send(viewport, QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(rig.popup->is_resizing());
        const QPoint global = viewport->mapToGlobal(corner) + QPoint(30, 10);
        // Sent to the viewport, since Qt delivers the moves of a held button to the widget that
        // was pressed.
        QMouseEvent move(QEvent::MouseMove, QPointF(viewport->mapFromGlobal(global)), QPointF(global),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        // 260 + 30 and 180 + 10, the same sum as for a press on the popup itself.
        QCOMPARE(rig.popup->size(), QSize(290, 190));
        Rig::send(viewport, QEvent::MouseButtonRelease, corner, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!rig.popup->is_resizing());

        // Elsewhere in the field a press is the field's own (text selection), not a resize.
        Rig::send(viewport, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!rig.popup->is_resizing());
        Rig::send(viewport, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    }

    void dragMovesWithPointerAndReportsEachMove() {
        Rig rig;
        rig.open();
        QSignalSpy moved(rig.popup, &CommentPopup::position_changed);
        const QPoint grip(20, 10);
        const QPoint pressed = rig.popup->mapToGlobal(grip);
        Rig::send(rig.popup, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        rig.move_to(pressed, QPoint(15, 5));
        QCOMPARE(rig.popup->pos(), QPoint(115, 105));
        // Measured from the press, so the result is 100 - 150 = -50 and not 115 - 150.
        rig.move_to(pressed, QPoint(-150, -150));  // not kept inside the parent
        QCOMPARE(rig.popup->pos(), QPoint(-50, -50));
        QCOMPARE(moved.count(), 2);
        Rig::send(rig.popup, QEvent::MouseButtonRelease, grip, Qt::LeftButton, Qt::NoButton);
        // The event still claims a held left button, so it is the release, not the button state,
        // that ends the drag.
        rig.move_to(pressed, QPoint(30, 30));
        QCOMPARE(moved.count(), 2);
        QCOMPARE(rig.popup->size(), QSize(260, 180));
    }

    void hoverSetsResizeCursorInCornerOnly() {
        Rig rig;
        rig.open();
        const QPoint corner(rig.popup->width() - 3, rig.popup->height() - 3);
        // Sent directly and with no button held, so the check does not depend on where the real
        // pointer is.
        Rig::send(rig.popup, QEvent::MouseMove, corner, Qt::NoButton, Qt::NoButton);
        QCOMPARE(rig.popup->cursor().shape(), Qt::SizeFDiagCursor);
        // Leaving the corner has to bring the arrow back; the resize cursor must not stick.
        Rig::send(rig.popup, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
        QCOMPARE(rig.popup->cursor().shape(), Qt::ArrowCursor);
    }

    // Exactly once with an empty field (not a second time by Qt's own propagation), never with text present.
    void eraseKeysPassToParentOnlyWhenEmpty_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("passed");
        QTest::newRow("backspace, empty") << QString() << int(Qt::Key_Backspace) << true;
        QTest::newRow("delete, empty") << QString() << int(Qt::Key_Delete) << true;
        QTest::newRow("backspace, text") << "t" << int(Qt::Key_Backspace) << false;
        QTest::newRow("delete, text") << "t" << int(Qt::Key_Delete) << false;
    }
    void eraseKeysPassToParentOnlyWhenEmpty() {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(bool, passed);
        Rig rig;
        rig.open(text);
        // The key goes to the popup itself and not to its text field.
        QTest::keyClick(rig.popup, Qt::Key(key));
        // Comparing whole lists catches a key passed on twice as well as one not passed at all.
        QCOMPARE(rig.parent.keys, passed ? QList<int>{key} : QList<int>{});
    }
};

}  // namespace test_comment_popup

// The class needs its namespace here because the generated main stands outside it.
QTEST_MAIN(test_comment_popup::TestCommentPopup)
#include "test_comment_popup.moc"
