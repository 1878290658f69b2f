/*
 * Exercises what the viewer does with page text: placing and moving the caret, selecting by mouse,
 * copying and cutting, painting search hits, editing a word in place and reading the font of a
 * selection. Each slot builds a fake page with known character boxes and drives either one class
 * directly or a ViewerInteraction through TestViewerHooks, which supplies the tool mode, zoom,
 * page map and text layers. Expected positions follow from that layout. A caret position lies
 * between characters, running from 0 to the character count, and a selection is the stretch
 * between anchor and position. The clipboard is shared by the slots, so those that read it first
 * put in the content they need.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "tests/viewer/fake_bridge.h"
#include "tests/viewer/viewer_test_hooks.h"
#include "ui/viewer/search_highlighter.h"
#include "ui/viewer/selection_clipboard.h"
#include "ui/viewer/text_cursor.h"
#include "ui/viewer/text_editor.h"
#include "handlers/text_layer.h"
#include "ui/viewer/text_properties.h"
#include "ui/viewer/viewer_interaction.h"

using namespace pelmar;
using namespace pelmar::ui::viewer;
using pelmar::test::FakeBridge;
using pelmar::test::FakeChar;
using pelmar::test::TestViewerHooks;

namespace {

// One page with "hello world" on one line: characters 6 points wide, 10 high, bottom at y 700, from x 72.
std::unique_ptr<FakeBridge> hello_bridge() {
    auto bridge = std::make_unique<FakeBridge>();
    // Page 1 is given no characters, and the tests below use it as a page without text.
    bridge->pages = 2;
    // The trailing space is character 11, so the second line begins at index 12 and the page holds
    // 23 characters.
    bridge->set_line(0, QStringLiteral("hello world "));
    bridge->set_line(0, QStringLiteral("second line"), 72, 688);
    return bridge;
}

// Builds one page holding a single line in one font: 12 points, no flags, boxes 6 by 10 laid side
// by side from x 72.
std::unique_ptr<FakeBridge> runs_bridge(const QString& text, const QString& family) {
    auto bridge = std::make_unique<FakeBridge>();
    bridge->pages = 1;
    QList<FakeChar> chars;
    double x = 72;
    for (QChar c : text) {
        chars.append(FakeChar{c.unicode(), QRectF(x, 700, 6, 10), family, 12, 0});
        x += 6;
    }
    bridge->text.insert(0, chars);
    return bridge;
}

}  // namespace

class TestTextSelection : public QObject {
    Q_OBJECT

private slots:
    // The "h" covers x 72 to 78 and the "e" 78 to 84, with centres at 75 and 81. A click at 82
    // falls past the centre of "e" and gives position 2; one at 79 falls before it and gives 1.
    void caretGoesToTheSideOfTheCharacterClicked_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("position");
        QTest::newRow("right half of e") << 82.0 << 2;
        QTest::newRow("left half of e") << 79.0 << 1;
        QTest::newRow("left half of h") << 73.0 << 0;
    }
    void caretGoesToTheSideOfTheCharacterClicked() {
        QFETCH(double, x);
        QFETCH(int, position);
        auto bridge = hello_bridge();
        TextLayerManager layers(bridge.get(), 20);
        TextCursor cursor;
        cursor.place_at(0, x, 705, &layers, 12);
        QCOMPARE(cursor.page, 0);
        QCOMPARE(cursor.position, position);
        // Anchor and position are equal after a click, which means a caret with nothing selected.
        QCOMPARE(cursor.anchor, position);
    }

    void clickFarFromTextKeepsExistingCaret() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        hooks.mode = ToolMode::Select;
        hooks.zoom_value = 2.0;
        ViewerInteraction in(hooks);
        // Equal anchor and position set a plain caret at 3, which the refused click must leave
        // alone.
        in.cursor().select_range(0, 3, 3);
        // 25 points above the line's centre: beyond twice the 12-point tolerance at zoom 2.
        QVERIFY(!in.try_place_caret(hooks.at(0, QPointF(80, 705 + 25))));
        QCOMPARE(in.cursor().position, 3);
    }

    void shiftArrowKeepsAnchorPlainArrowCollapses() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        in.cursor().select_range(0, 2, 2);
        in.move_caret_right(true);
        in.move_caret_right(true);
        QCOMPARE(in.cursor().anchor, 2);
        QCOMPARE(in.cursor().position, 4);
        // Without shift the caret steps on from its position, 4 to 5, and the anchor joins it
        // there. It does not stop at the edge of the old selection.
        in.move_caret_right(false);
        QCOMPARE(in.cursor().anchor, 5);
        QCOMPARE(in.cursor().position, 5);
    }

    void movesStopAtTheEnds() {
        auto bridge = hello_bridge();
        TextLayerManager layers(bridge.get(), 20);
        // The position after the last character is valid and is the furthest right the caret may
        // go; moving left stops at 0 in the same way.
        const int n = layers.get(0)->char_count();
        TextCursor cursor;
        cursor.select_range(0, n, n);
        cursor.move_right(&layers);
        QCOMPARE(cursor.position, n);
        cursor.select_range(0, 0, 0);
        cursor.move_left();
        QCOMPARE(cursor.position, 0);
    }

    void upAndDownMoveBetweenLines() {
        auto bridge = hello_bridge();
        TextLayerManager layers(bridge.get(), 20);
        TextCursor cursor;
        cursor.select_range(0, 2, 2);  // in "hello", upper line
        cursor.move_down(&layers);
        // Both lines start at x 72 with equal character widths, so the same x lies two characters
        // into the second line, at index 14. Moving up again returns to 2.
        QCOMPARE(cursor.position, 12 + 2);
        cursor.move_up(&layers);
        QCOMPARE(cursor.position, 2);
    }

    // The tool mode goes through the table as an int and is cast back in the test. Both modes must
    // select text by dragging.
    void dragExtendsAndReleaseReportsSelection_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("Select") << int(ToolMode::Select);
        QTest::newRow("Text") << int(ToolMode::Text);
    }
    void dragExtendsAndReleaseReportsSelection() {
        QFETCH(int, mode);
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        hooks.mode = ToolMode(mode);
        ViewerInteraction in(hooks);
        QSignalSpy changed(&in, &ViewerInteraction::text_selection_changed);
        // The press at x 73 is in the left half of "h" and anchors at 0. The release at 101 is in
        // the right half of "o", which covers 96 to 102, and gives position 5.
        const QPoint from = hooks.at(0, QPointF(73, 705));
        const QPoint to = hooks.at(0, QPointF(72 + 6 * 5 - 1, 705));
        QMouseEvent press(QEvent::MouseButtonPress, from, from, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        in.mouse_press(&press);
        // A move event names no button of its own; that the left button is still held shows only
        // in the set of pressed buttons.
        QMouseEvent move(QEvent::MouseMove, to, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        in.mouse_move(&move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        in.mouse_release(&release);
        // Press, move and release together give one report, carrying the selected length and the
        // text.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 5);
        QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("hello"));
        QVERIFY(in.caret_timer_running());
    }

    void dragOffThePageClampsIntoTheCursorsPage() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        hooks.mode = ToolMode::Select;
        ViewerInteraction in(hooks);
        // Sets the anchor at 0 and fixes page 0 as the page that the later extension has to stay
        // on.
        QVERIFY(in.try_place_caret(hooks.at(0, QPointF(73, 705))));
        // Far right of the page, level with the first line: selects to the line's end.
        const QPoint right = hooks.at(0, QPointF(600, 705)) + QPoint(200, 0);
        // Confirms that the point really lies off every page; otherwise the extension below would
        // not go through the clamping at all.
        QCOMPARE(hooks.map()->widget_to_page_pdf(QPointF(right)).page, -1);
        in.extend_text_selection(right);
        // The selection runs to position 12 and so takes in the trailing space of the first line,
        // but nothing of the second.
        QCOMPARE(in.cursor().selected_text(hooks.text_layers()), QStringLiteral("hello world "));
    }

    void copyPutsPlainAndHtmlOnClipboard() {
        auto bridge = runs_bridge(QStringLiteral("a<b"), QStringLiteral("Arial"));
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        QSignalSpy copied(&in, &ViewerInteraction::copy_text_requested);
        in.cursor().select_range(0, 0, 3);
        in.copy_selection();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        // The plain text keeps the "<" as it is, and only the HTML form escapes it.
        QCOMPARE(mime->text(), QStringLiteral("a<b"));
        QCOMPARE(mime->html(), QStringLiteral("<html><body><span style=\"font-family:'Arial';font-size:12pt;"
                                              "color:#000000;\">a&lt;b</span></body></html>"));
        // The signal is sent once for the copy and carries the plain text, not the HTML.
        QCOMPARE(copied.count(), 1);
        QCOMPARE(copied.at(0).at(0).toString(), QStringLiteral("a<b"));
    }

    void fontFamilyFromPdfCannotInjectMarkup_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("escaped");
        // Entities would not do: the HTML parser turns &#39; back into a quote before the CSS is read.
        QTest::newRow("double quote and tag") << QStringLiteral("X\"><script>") << QStringLiteral("Xscript");
        // The quote, semicolon and colon are left out and the rest closes up, so the whole string
        // remains a single family name.
        QTest::newRow("single quote ends the CSS string")
            << QStringLiteral("a';color:red") << QStringLiteral("acolorred");
        // A CSS backslash followed by hex digits stands for a character, and 27 is the single
        // quote. With the backslash left out, the digits are ordinary text.
        QTest::newRow("CSS escape") << QStringLiteral("a\\27 b") << QStringLiteral("a27 b");
        QTest::newRow("ampersand") << QStringLiteral("A&B") << QStringLiteral("AB");
        // Letters, digits, spaces, commas, hyphens, dots and underscores pass through unchanged,
        // so ordinary family names survive.
        QTest::newRow("plain family")
            << QStringLiteral("Times New Roman, Bold-1.5_x") << QStringLiteral("Times New Roman, Bold-1.5_x");
    }
    void fontFamilyFromPdfCannotInjectMarkup() {
        QFETCH(QString, family);
        QFETCH(QString, escaped);
        auto bridge = runs_bridge(QStringLiteral("ab"), family);
        TextLayerManager layers(bridge.get(), 20);
        const QString html = SelectionClipboard::html(*layers.get(0), 0, 2);
        QCOMPARE(html,
                 QStringLiteral("<html><body><span style=\"font-family:'%1';font-size:12pt;color:#000000;\">"
                                "ab</span></body></html>")
                     .arg(escaped));
    }

    void whiteSpaceBecomesEntitiesAndFontChangeOpensSpan() {
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 1;
        bridge->text.insert(0, {FakeChar{'a', QRectF(72, 700, 6, 10), QStringLiteral("Arial"), 10.5, 0},
                                FakeChar{'\t', QRectF(78, 700, 6, 10), QStringLiteral("Arial"), 10.5, 0},
                                FakeChar{'\r', QRectF(84, 700, 6, 10), QStringLiteral("Arial"), 10.5, 0},
                                FakeChar{'\n', QRectF(90, 700, 6, 10), QStringLiteral("Arial"), 10.5, 0},
                                FakeChar{'b', QRectF(72, 680, 6, 10), QStringLiteral("Times-Bold"), 12, 0}});
        TextLayerManager layers(bridge.get(), 20);
        // The tab becomes four no-break spaces and the CR LF pair a single line break. That break
        // stays inside the first span, because a new span opens only at "b", where the font
        // changes. The size 10.5 keeps its decimal, and a bold font adds a weight to the style.
        QCOMPARE(
            SelectionClipboard::html(*layers.get(0), 0, 5),
            QStringLiteral("<html><body><span style=\"font-family:'Arial';font-size:10.5pt;color:#000000;\">"
                           "a&nbsp;&nbsp;&nbsp;&nbsp;<br></span><span style=\"font-family:'Times-Bold';"
                           "font-size:12pt;color:#000000;font-weight:bold;\">b</span></body></html>"));
    }

    void emptySelectionCopiesNothing() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        // Puts known text on the clipboard first, so that a copy of the empty selection would show
        // up as a change.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        QSignalSpy copied(&in, &ViewerInteraction::copy_text_requested);
        in.cursor().select_range(0, 4, 4);
        in.copy_selection();
        in.cut_selection();
        QCOMPARE(copied.count(), 0);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    }

    void cutCopiesPlainTextAndDropsCaret() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        // Characters 6 to 10 are "world"; the end, 11, is exclusive and leaves out the trailing
        // space.
        in.cursor().select_range(0, 6, 11);
        in.cut_selection();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));
        QVERIFY(!in.has_text_caret());
    }

    void searchHitsIndexAndCurrent() {
        SearchHighlighter s;
        // Each hit is a page, a start and a length. The index by page holds positions in this
        // list, so page 4 maps to 0 and 1 and page 9 to 2. The first hit becomes current.
        s.set_hits({{4, 0, 2}, {4, 5, 2}, {9, 1, 3}});
        QCOMPARE(s.current(), 0);
        QCOMPARE(s.by_page().value(4), (QList<int>{0, 1}));
        QCOMPARE(s.by_page().value(9), (QList<int>{2}));
        // There are only hits 0 to 2, so this request is ignored and the current hit stays as it
        // was.
        s.set_current_hit(3);
        QCOMPARE(s.current(), 0);
        s.set_current_hit(2);
        QCOMPARE(s.current(), 2);
        // Setting the same hits again makes the first one current and rebuilds the index from
        // scratch; page 4 would otherwise list four entries.
        s.set_hits(s.hits());
        QCOMPARE(s.current(), 0);
        QCOMPARE(s.by_page().value(4).size(), 2);
        s.set_hits({});
        // With no hits there is no current one, and -1 stands for that.
        QCOMPARE(s.current(), -1);
    }

    void currentHitIsPaintedInItsOwnColour() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        SearchHighlighter s;
        s.set_hits({{0, 0, 5}, {0, 6, 5}});
        s.set_current_hit(1);
        QImage image(1000, 900, QImage::Format_ARGB32);
        // Starts from a white image each time, so that any colour found afterwards comes from the
        // latest paint.
        auto paint_page_0 = [&] {
            image.fill(Qt::white);
            QPainter p(&image);
            s.paint_range(p, hooks.text_layers(), *hooks.map(), 0, 0);
        };
        // The page's text is read on a worker: the marks follow once it is in.
        QSignalSpy loaded(hooks.text_layers(), &pelmar::ui::viewer::TextLayerManager::layer_loaded);
        paint_page_0();
        // The first paint draws no marks but does ask for the page's text, which is what makes the
        // signal awaited next arrive.
        QCOMPARE(image.pixelColor(hooks.at(0, QPointF(75, 705))), QColor(Qt::white));
        QVERIFY(loaded.wait(30000));
        paint_page_0();
        const QColor first = image.pixelColor(hooks.at(0, QPointF(75, 705)));
        // The second hit covers x 108 to 138, so 111 lies inside its first letter, as 75 does for
        // the first hit, which covers 72 to 102.
        const QColor second = image.pixelColor(hooks.at(0, QPointF(111, 705)));
        QVERIFY2(first != Qt::white && second != Qt::white, "hits not painted");
        QVERIFY(first != second);
        QImage untouched(1000, 900, QImage::Format_ARGB32);
        untouched.fill(Qt::white);
        {
            QPainter p(&untouched);
            // Asks for page 1 only, so the hits on page 0 must not be drawn.
            s.paint_range(p, hooks.text_layers(), *hooks.map(), 1, 1);
        }
        QCOMPARE(untouched.pixelColor(hooks.at(0, QPointF(75, 705))), QColor(Qt::white));
    }

    void editorOpensOnWordAndCommitsItsStartAndLength() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        QWidget host;
        TextEditor editor(nullptr, hooks.map(), &host);
        QSignalSpy committed(&editor, &TextEditor::text_committed);
        // Character 1 is the "e", and the editor widens it to the whole word, characters 0 to 4.
        editor.begin_edit(0, 1, 78, 700, hooks.text_layers()->get(0));
        QVERIFY(editor.is_editing());
        QCOMPARE(editor.text(), QStringLiteral("hello"));
        // The word is selected when the editor opens, so typing replaces it at once.
        QCOMPARE(editor.line_edit()->selectedText(), QStringLiteral("hello"));
        editor.line_edit()->setText(QStringLiteral("howdy"));
        QTest::keyClick(editor.line_edit(), Qt::Key_Return);
        QCOMPARE(committed.count(), 1);
        // The signal carries the page, the start of the word, its length and the new text, in that
        // order. The start is 0 and not the character 1 that was clicked.
        QCOMPARE(committed.at(0), (QVariantList{0, 0, 5, QStringLiteral("howdy")}));
        QVERIFY(!editor.is_editing());
        QVERIFY(editor.isHidden());
        QCOMPARE(TextEditor::replace_payload(0, 0, 5, QStringLiteral("howdy")),
                 (QVariantMap{{"page", 0}, {"start", 0}, {"length", 5}, {"text", QStringLiteral("howdy")}}));
    }

    void editOnAWordsFirstCharacterReplacesOnlyThatWord() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        QWidget host;
        TextEditor editor(nullptr, hooks.map(), &host);
        QSignalSpy committed(&editor, &TextEditor::text_committed);
        // The word start before position 6 would be that of "hello", since stepping back from the
        // start of a word reaches the previous one. The editor must therefore take the word that
        // begins here.
        editor.begin_edit(0, 6, 108, 700, hooks.text_layers()->get(0));  // the "w" of "world"
        QCOMPARE(editor.text(), QStringLiteral("world"));
        // Committing without a change still sends the signal, with the original text.
        editor.commit();
        QCOMPARE(committed.at(0), (QVariantList{0, 6, 5, QStringLiteral("world")}));
        TextCursor cursor;
        // The point at x 112 is in the right half of "w", and the double of this rule for the
        // cursor is that the whole word is still selected from its start.
        cursor.select_word(0, 112, 705, hooks.text_layers(), 12);
        QCOMPARE(cursor.selected_text(hooks.text_layers()), QStringLiteral("world"));
    }

    void escapeCancelsOnce() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        QWidget host;
        TextEditor editor(nullptr, hooks.map(), &host);
        QSignalSpy cancelled(&editor, &TextEditor::text_cancelled);
        QSignalSpy committed(&editor, &TextEditor::text_committed);
        editor.begin_edit(0, 7, 114, 700, hooks.text_layers()->get(0));
        QTest::keyClick(editor.line_edit(), Qt::Key_Escape);
        // The second Escape goes to the editor itself, not its line edit. Editing has already
        // ended by then, so it must not send another cancel.
        QTest::keyClick(&editor, Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 1);
        // The cancel reports the character the edit was opened on, 7, and not the start of the
        // word, 6.
        QCOMPARE(cancelled.at(0), (QVariantList{0, 7}));
        QCOMPARE(committed.count(), 0);
    }

    void editorIsSizedFromTheCharacter() {
        auto bridge = hello_bridge();
        TestViewerHooks hooks(bridge.get());
        hooks.map()->set_zoom(1.5);
        QWidget host;
        TextEditor editor(nullptr, hooks.map(), &host);
        editor.begin_edit(0, 0, 72, 700, hooks.text_layers()->get(0));
        // The character is 10 points high, which is 15 pixels at zoom 1.5, and the expected height
        // is 4 more. The word is only 45 pixels wide, so the width of 200 does not come from it.
        QCOMPARE(editor.size(), QSize(200, 19));
        editor.cancel();
        // The manager returns null for a page without text, so the editor has to open without a
        // layer; it starts empty and takes a height of 28.
        editor.begin_edit(1, 0, 72, 700, hooks.text_layers()->get(1));  // page without text
        QCOMPARE(editor.text(), QString());
        QCOMPARE(editor.height(), 28);
    }

    void textPropertiesTrimSelectionAndReadFont() {
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 1;
        QList<FakeChar> chars;
        double x = 72;
        for (QChar c : QStringLiteral("  Bold text  ")) {
            chars.append(
                FakeChar{c.unicode(), QRectF(x, 700, 6, 10), QStringLiteral("Roboto-SemiBold"), 10.5, 0});
            x += 6;
        }
        bridge->text.insert(0, chars);
        TextLayerManager layers(bridge.get(), 20);
        TextCursor cursor;
        // Selects all 13 characters: two spaces, the nine of "Bold text" and two more spaces.
        // Trimming moves the start to 2 and leaves a count of 9.
        cursor.select_range(0, 0, 13);
        const TextLayer* layer = layers.get(0);
        QVERIFY(layer);
        const std::optional<TextProperties> p = selection_text_properties(cursor, *layer);
        QVERIFY(p);
        QCOMPARE(p->content, QStringLiteral("Bold text"));
        QCOMPARE(p->char_start, 2);
        QCOMPARE(p->char_count, 9);
        // The size is given as a whole number, and 10.5 rounds up to 11.
        QCOMPARE(p->font_size, 11);
        // The weight comes from the family name: "SemiBold" gives 4, "Light" 1 and a name without
        // a weight word 2.
        QCOMPARE(p->weight, 4);
        QCOMPARE(selection_payload(*p).value("id").toInt(), -1);
        QCOMPARE(weight_for_family(QStringLiteral("Roboto-Light")), 1);
        QCOMPARE(weight_for_family(QStringLiteral("Helvetica")), 2);
        // Position 13 is past the last index, 12, so the lookup has to step back by one to find a
        // character to describe.
        cursor.select_range(0, 13, 13);  // caret after the last character shows the last character
        QCOMPARE(selection_text_properties(cursor, *layer)->char_start, 12);
    }
};

// The application object that this main() creates is needed before a slot may use widgets or the
// clipboard.
QTEST_MAIN(TestTextSelection)
#include "test_text_selection.moc"
