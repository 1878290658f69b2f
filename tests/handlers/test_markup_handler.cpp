/*
 * Drives MarkupHandler on PDF files built for the run and checks its replies, its Qt signals, the
 * tab's modified flag and the annotations written. A test registers a document under kTab and then
 * creates the handler; given a UIStateManager, the handler finds the tab and current page there,
 * otherwise the payload names the tab. Markup commands are done when on_signal returns, while
 * paragraph highlighting carries on and reports through the event loop. Ids come from one
 * process-wide counter, which ties the first test to its place in the class.
 */
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "handlers/markup_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {

// One id serves for registering the document, for the UI state and for the payloads, so a signal
// carrying another tab would show up in the comparisons.
constexpr int kTab = 11;
// Over the three lines of the text fixture (baselines 700, 680 and 660).
const QRectF kOverThreeLines(60, 650, 400, 70);
// The three lines of the text fixture.
const QStringList kLines{QStringLiteral("To compile a program, it won't be simple: type g++ -o prog."),
                         QStringLiteral("Quickly, jumpy dogs (yes, plural) yelp; why?"),
                         QStringLiteral("Typography: j, g, p, q and y drop below the line.")};

// A bridge that refuses every annotation write, as a damaged or read-only page would.
class RefusingBridge : public PdfiumBridge {
public:
    // The override returns no index, the bridge's way to report that nothing was added. The rest
    // of the bridge works as usual, so text is still found and the failure comes at the write
    // itself.
    std::optional<int> add_annotation(int, const Annotation&) override { return std::nullopt; }
};

// A PDF stores colour parts as fractions from 0 to 1, so QColor(255, 215, 0) becomes about 1,
// 0.843, 0.
QList<double> rgb(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF()};
}

// One step of an 8-bit colour is 1/255, about 0.004, so 0.01 forgives rounding by up to two steps.
// Lists of different length never match, which also catches a missing colour array.
bool near(const QList<double>& a, const QList<double>& b, double tolerance = 0.01) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a.at(i) - b.at(i)) > tolerance) return false;
    }
    return true;
}

}  // namespace

class TestMarkupHandler : public QObject {
    Q_OBJECT

private:
    // The fixtures and the saved copies go here; QTemporaryDir deletes the directory when the test
    // object is destroyed.
    QTemporaryDir dir_;
    // Plain sentences with word spaces, punctuation, an apostrophe and descenders: what real text has.
    QString text_;    // three lines of text on one page
    QString blocks_;  // three paragraphs on page 0, one on page 1

private slots:
    // Qt Test calls this once before the test functions, and if a check fails here they are not
    // run. The two files are shared, so tests change the document through their own bridge and
    // save under other names.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        text_ = dir_.filePath("text.pdf");
        test::PageSpec page;
        for (int i = 0; i < kLines.size(); ++i)
            page.text.append(test::TextRun{kLines.at(i), 72, 700.0 - 20 * i});
        QVERIFY(test::make_pdf(text_, {page}));
        blocks_ = dir_.filePath("blocks.pdf");
        test::PageSpec first;
        for (int p = 0; p < 3; ++p) {
            for (int i = 0; i < 2; ++i) {
                // Lines within a paragraph are 14 apart and paragraphs start 60 apart, giving
                // baselines 700 and 686, 640 and 626, 580 and 566. The step of 46 between
                // paragraphs is what the detection has to recognise.
                first.text.append(test::TextRun{
                    QStringLiteral("Paragraph %1, line %2: jumpy quips (glyphs) drop low.").arg(p).arg(i), 72,
                    700.0 - 60 * p - 14 * i});
            }
        }
        test::PageSpec second;
        second.text.append(
            test::TextRun{QStringLiteral("The only paragraph of page two, typed quickly."), 72, 700});
        QVERIFY(test::make_pdf(blocks_, {first, second}));
    }

    // Runs first: the process-wide counter has not moved yet.
    void firstMarkupOfTheRunGetsGroupId400000AndEachLineSharesIt() {
        // Objects are destroyed in reverse order, so the handler goes before the state it points
        // to and before the registered document. The tests keep this order of declaration.
        RegisteredTab tab(kTab, text_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        MarkupHandler handler(nullptr, &state);
        // A spy records from its creation on, so it has to exist before the command is sent.
        QSignalSpy group(&handler, &MarkupHandler::multiline_markup_added);

        const HandlerResult r =
            handler.on_signal(command(cmd::MARKUP_HIGHLIGHT, {{"page", 0}, {"rect", kOverThreeLines}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        // The one rectangle is cut into the text lines it covers, so three rectangles result from
        // a single "rect".
        QCOMPARE(r.data.value("rects").toInt(), 3);
        QCOMPARE(group.size(), 1);
        QCOMPARE(group.at(0).at(0).toInt(), 400000);
        // Signal arguments are read by position: 0 is the group id, 3 the rectangles, 4 the colour
        // name, 5 the opacity and 6 the tab. A change to the signal's parameters has to be
        // followed here.
        QCOMPARE(group.at(0).at(3).value<QList<QRectF>>().size(), 3);
        QCOMPARE(group.at(0).at(6).toInt(), kTab);
        QVERIFY(state.state_for_tab(kTab).modified);
        // next_global_id hands out an id with each call. Getting 400001 shows that the three lines
        // together used up one id.
        QCOMPARE(MarkupHandler::next_global_id(), 400001);

        // Reading a saved copy checks what reaches the file, not just what the bridge holds in
        // memory.
        const QpdfJson json = test::saved_json(tab.bridge(), dir_, "three_lines.pdf");
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> annots = json.annotations(0);
        QCOMPARE(annots.size(), 3);
        for (const QJsonObject& a : annots) {
            QCOMPARE(a.value("/Subtype").toString(), QStringLiteral("/Highlight"));
            QVERIFY(near(QpdfJson::numbers(a.value("/C")), rgb(QColor(255, 215, 0))));
            // qpdf's JSON puts "u:" before text strings; the prefix is not part of the stored
            // value.
            QCOMPARE(a.value("/T").toString(), QStringLiteral("u:Pelmar"));
        }
        // One annotation per text line, top line first in the group.
        const QList<QRectF> lines = group.at(0).at(3).value<QList<QRectF>>();
        // Page y grows upward, so the top line has the largest y.
        QVERIFY(lines.at(0).y() > lines.at(1).y() && lines.at(1).y() > lines.at(2).y());
    }

    void eachMarkupKindWritesItsTypeAndColour_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("opacity");
        // The payload below names no colour or opacity, so these rows hold the defaults: a
        // highlight uses opacity 100, the other three kinds 200.
        QTest::newRow("highlight") << uint(cmd::MARKUP_HIGHLIGHT) << "/Highlight" << QColor(255, 215, 0)
                                   << 100;
        QTest::newRow("underline") << uint(cmd::MARKUP_UNDERLINE) << "/Underline" << QColor(0, 136, 255)
                                   << 200;
        QTest::newRow("strike-out") << uint(cmd::MARKUP_STRIKEOUT) << "/StrikeOut" << QColor(255, 0, 0)
                                    << 200;
        QTest::newRow("squiggly") << uint(cmd::MARKUP_SQUIGGLY) << "/Squiggly" << QColor(255, 0, 0) << 200;
    }
    void eachMarkupKindWritesItsTypeAndColour() {
        QFETCH(uint, id);
        QFETCH(QString, subtype);
        QFETCH(QColor, colour);
        QFETCH(int, opacity);
        RegisteredTab tab(kTab, text_);
        MarkupHandler handler;
        QSignalSpy single(&handler, &MarkupHandler::markup_added);
        const QRectF line(72, 695, 100, 14);
        // The handler was made without a state manager, so "tab_id" has to name the document.
        const HandlerResult r =
            handler.on_signal(command(id, {{"page", 0}, {"rects", QVariantList{line}}, {"tab_id", kTab}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        const QList<QJsonObject> annots = test::saved_json(tab.bridge(), dir_, "kind.pdf").annotations(0);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots.at(0).value("/Subtype").toString(), subtype);
        QVERIFY(near(QpdfJson::numbers(annots.at(0).value("/C")), rgb(colour)));
        // Opacity runs from 0 to 255 in the handler but from 0 to 1 in the file: 100 becomes about
        // 0.39 and 200 about 0.78.
        QVERIFY(std::abs(annots.at(0).value("/CA").toDouble() - opacity / 255.0) < 0.01);
        QCOMPARE(single.size(), 0);  // "rects" always makes a group
    }

    void singleRectOverOneLineBecomesThatLine() {
        RegisteredTab tab(kTab, text_);
        MarkupHandler handler;
        QSignalSpy single(&handler, &MarkupHandler::markup_added);
        // The rectangle spans y 695 to 710 and so meets the first line, on baseline 700, but not
        // the next one on 680.
        const HandlerResult r = handler.on_signal(command(
            cmd::MARKUP_UNDERLINE, {{"page", 0}, {"rect", QRectF(60, 695, 400, 15)}, {"tab_id", kTab}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        // With one line found, "rect" is announced through markup_added and not as a group, in
        // contrast to "rects".
        QCOMPARE(single.size(), 1);
        const QRectF line = single.at(0).at(3).toRectF();
        // The rectangle sent starts at x 60 and is 400 wide. The result has shrunk to the text,
        // which starts at 72; the limit of 71 leaves a point for the glyph's edge.
        QVERIFY(line.width() < 400 && line.x() >= 71);
        QCOMPARE(single.at(0).at(6).toInt(), -1);
        QCOMPARE(single.at(0).at(7).toInt(), kTab);
    }

    void payloadColourAndOpacity_data() {
        QTest::addColumn<QVariant>("colour");
        QTest::addColumn<QVariant>("opacity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("written");
        QTest::newRow("defaults") << QVariant() << QVariant() << "#ffd700" << 100;
        // A bad colour falls back on its own; the opacity of 150 sent with it is still used.
        QTest::newRow("five hex digits fall back") << QVariant("#12345") << QVariant(150) << "#ffd700" << 150;
        // Opacity 0 gives 100 and not an invisible markup: in a markup payload, zero and negative
        // values mean the default.
        QTest::newRow("named colour") << QVariant("red") << QVariant(0) << "#ff0000" << 100;
        QTest::newRow("negative opacity") << QVariant() << QVariant(-4) << "#ffd700" << 100;
        QTest::newRow("opacity above 255 is clamped") << QVariant() << QVariant(300) << "#ffd700" << 255;
    }
    void payloadColourAndOpacity() {
        QFETCH(QVariant, colour);
        QFETCH(QVariant, opacity);
        QFETCH(QString, name);
        QFETCH(int, written);
        RegisteredTab tab(kTab, text_);
        MarkupHandler handler;
        QSignalSpy group(&handler, &MarkupHandler::multiline_markup_added);
        QVariantMap payload{{"page", 0}, {"rects", QVariantList{QRectF(72, 695, 50, 14)}}, {"tab_id", kTab}};
        // An invalid QVariant stands for a key that is not sent at all, which differs from sending
        // an empty value.
        if (colour.isValid()) payload.insert("color", colour);
        if (opacity.isValid()) payload.insert("opacity", opacity);
        QVERIFY(handler.on_signal(command(cmd::MARKUP_HIGHLIGHT, payload)).ok);
        QCOMPARE(group.at(0).at(4).toString(), name);
        QCOMPARE(group.at(0).at(5).toInt(), written);
        // The annotation has to carry the same opacity as the signal, or the viewer and the
        // document would disagree. value(0) returns a default annotation if the list is empty, so
        // a missing one fails the comparison without a crash.
        QCOMPARE(tab.bridge().get_annotations(0).value(0).alpha, written);
    }

    void unusableRectanglesAnswerNoRects_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::newRow("tab id only, as the Tools menu sends") << QVariantMap{{"tab_id", kTab}};
        QTest::newRow("rects of zero width")
            << QVariantMap{{"tab_id", kTab}, {"rects", QVariantList{QRectF(1, 1, 0, 5)}}};
        // An empty "rects" list makes the handler turn to "rect", which has no height here and is
        // refused as well.
        QTest::newRow("empty rects, empty rect")
            << QVariantMap{{"tab_id", kTab}, {"rects", QVariantList{}}, {"rect", QRectF(0, 0, 5, 0)}};
    }
    void unusableRectanglesAnswerNoRects() {
        QFETCH(QVariantMap, payload);
        RegisteredTab tab(kTab, text_);
        MarkupHandler handler;
        QSignalSpy errors(&handler, &MarkupHandler::markup_error);
        const int before = MarkupHandler::next_global_id();
        const HandlerResult r = handler.on_signal(command(cmd::MARKUP_HIGHLIGHT, payload));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("No rects"));
        // The failure is reported twice, in the reply and through markup_error.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No rects"));
        // The call that reads the counter takes an id itself, so a difference of 1 means the
        // failed command took none.
        QCOMPARE(MarkupHandler::next_global_id(), before + 1);  // no id was taken
    }

    void markupWithoutDocumentFails() {
        RegisteredTab tab(kTab);
        MarkupHandler handler;
        QSignalSpy errors(&handler, &MarkupHandler::markup_error);
        // The payload has no rectangle either, yet the answer is "No document": the document is
        // checked before the rectangles.
        const HandlerResult r = handler.on_signal(command(cmd::MARKUP_HIGHLIGHT, {{"tab_id", kTab}}));
        QCOMPARE(r.error, QStringLiteral("No document"));
        // The signal's wording differs from the reply's, so the two texts cannot stand in for each
        // other.
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No document open"));
    }

    void refusedWriteEmitsNothingAndLeavesTheDocumentUnmodified() {
        // The bridge is handed over as a unique_ptr, so the registered tab owns it.
        RegisteredTab tab(kTab, text_, std::make_unique<RefusingBridge>());
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        MarkupHandler handler(nullptr, &state);
        QSignalSpy group(&handler, &MarkupHandler::multiline_markup_added);
        QSignalSpy single(&handler, &MarkupHandler::markup_added);
        QSignalSpy typed(&handler, &MarkupHandler::multiline_markup_added_typed);
        QVERIFY(
            !handler.on_signal(command(cmd::MARKUP_HIGHLIGHT, {{"page", 0}, {"rect", kOverThreeLines}})).ok);
        // No text lies between y 100 and 120, so unlike the request before it this one has no text
        // lines to be cut into.
        QVERIFY(
            !handler
                 .on_signal(command(cmd::MARKUP_HIGHLIGHT, {{"page", 0}, {"rect", QRectF(400, 100, 20, 20)}}))
                 .ok);
        QVERIFY(!handler.on_signal(command(cmd::MARKED_BLOCK, {{"page", 0}, {"rect", kOverThreeLines}})).ok);
        // This spy starts after the commands, which is enough because the batch signal belongs to
        // the paragraph pass below.
        QSignalSpy batch(&handler, &MarkupHandler::markup_batch_added);
        QSignalSpy finished(&handler, &MarkupHandler::paragraph_highlight_finished);
        handler.auto_detect_paragraphs(0);
        // wait runs the event loop, which the background pass needs to deliver its result, and
        // gives up after 30 seconds. The pass has to report its end even when no write succeeded.
        QVERIFY(finished.wait(30000));
        QCOMPARE(group.size() + single.size() + typed.size() + batch.size(), 0);
        QVERIFY(!state.state_for_tab(kTab).modified);
        // The handler's own record must stay empty too, or it would list markups that the document
        // does not contain.
        QVERIFY(handler.persisted().isEmpty());
    }

    void markupClearRemovesThePagesMarkupsFromTheDocument() {
        RegisteredTab tab(kTab, text_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        // An annotation that came with the document stays.
        Annotation own;
        own.type = QStringLiteral("Square");
        own.rect = QRectF(300, 100, 40, 40);
        QVERIFY(tab.bridge().apply_annotation(0, own));
        MarkupHandler handler(nullptr, &state);
        QVERIFY(
            handler.on_signal(command(cmd::MARKUP_HIGHLIGHT, {{"page", 0}, {"rect", kOverThreeLines}})).ok);
        QVERIFY(handler
                    .on_signal(command(cmd::MARKUP_STRIKEOUT,
                                       {{"page", 0}, {"rects", QVariantList{QRectF(72, 695, 40, 14)}}}))
                    .ok);
        // One square that was there before, three highlights for the three lines and one
        // strike-out make 5.
        QCOMPARE(tab.bridge().get_annotations(0).size(), 5);
        // The highlights above have set the modified flag. It is reset so that the check after the
        // clear proves that clearing sets it again.
        state.update_for_tab(kTab, [] {
            ui_state::UIStatePatch p;
            p.modified = false;
            return p;
        }());

        QSignalSpy cleared(&handler, &MarkupHandler::markup_cleared);
        const HandlerResult r = handler.on_signal(command(cmd::MARKUP_CLEAR));  // the current page
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("page").toInt(), 0);
        // 5 - 1 = 4: both kinds of markup go and the square stays, so clearing depends on what the
        // handler added and not on everything the page holds.
        QCOMPARE(r.data.value("removed").toInt(), 4);
        // One signal covers the whole page, however many annotations were removed.
        QCOMPARE(cleared.size(), 1);
        QVERIFY(state.state_for_tab(kTab).modified);
        const QList<QJsonObject> annots = test::saved_json(tab.bridge(), dir_, "cleared.pdf").annotations(0);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots.at(0).value("/Subtype").toString(), QStringLiteral("/Square"));
    }

    void colourAndOpacityCommands_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("yellow") << uint(cmd::MARKUP_COLOR_YELLOW) << QVariantMap{} << "color"
                                << QVariant("#ffd700");
        QTest::newRow("green") << uint(cmd::MARKUP_COLOR_GREEN) << QVariantMap{} << "color"
                               << QVariant("#00d050");
        QTest::newRow("red") << uint(cmd::MARKUP_COLOR_RED) << QVariantMap{} << "color"
                             << QVariant("#ff3030");
        QTest::newRow("blue") << uint(cmd::MARKUP_COLOR_BLUE) << QVariantMap{} << "color"
                              << QVariant("#0088ff");
        QTest::newRow("opacity 999") << uint(cmd::MARKUP_OPACITY) << QVariantMap{{"opacity", 999}}
                                     << "opacity" << QVariant(255);
        // Here a negative value is clamped to 0, whereas a negative "opacity" inside a markup
        // payload gives the default of 100.
        QTest::newRow("opacity -5") << uint(cmd::MARKUP_OPACITY) << QVariantMap{{"opacity", -5}} << "opacity"
                                    << QVariant(0);
        QTest::newRow("opacity missing")
            << uint(cmd::MARKUP_OPACITY) << QVariantMap{} << "opacity" << QVariant(100);
    }
    void colourAndOpacityCommands() {
        QFETCH(uint, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, key);
        QFETCH(QVariant, answer);
        MarkupHandler handler;
        const HandlerResult r = handler.on_signal(command(id, payload));  // no document needed
        QVERIFY(r.ok);
        // Comparing as strings lets the reply hold a number or a text, so long as both read the
        // same.
        QCOMPARE(r.data.value(key).toString(), answer.toString());
    }

    void storedColourTakesNoPartInMarkup() {
        RegisteredTab tab(kTab, text_);
        MarkupHandler handler;
        QSignalSpy group(&handler, &MarkupHandler::multiline_markup_added);
        // Choosing green answers with a colour but does not change later markups: the highlight
        // below still gets the default #ffd700. A caller that wants the chosen colour has to send
        // it as "color".
        handler.on_signal(command(cmd::MARKUP_COLOR_GREEN));
        QVERIFY(handler
                    .on_signal(command(
                        cmd::MARKUP_HIGHLIGHT,
                        {{"page", 0}, {"rects", QVariantList{QRectF(72, 695, 50, 14)}}, {"tab_id", kTab}}))
                    .ok);
        QCOMPARE(group.at(0).at(4).toString(), QStringLiteral("#ffd700"));
    }

    void unhandledRoutedIdsAnswerNotOkWithoutError_data() {
        QTest::addColumn<uint>("id");
        QTest::newRow("undo") << uint(cmd::EDIT_UNDO);
        QTest::newRow("delete") << uint(cmd::MARKUP_DELETE);
        QTest::newRow("annotation delete") << uint(cmd::PDF_ANNOT_DELETE);
        QTest::newRow("404") << 404u;
    }
    void unhandledRoutedIdsAnswerNotOkWithoutError() {
        QFETCH(uint, id);
        MarkupHandler handler;
        const HandlerResult r = handler.on_signal(command(id));
        QVERIFY(!r.ok);
        // An empty error sets an id the handler does not act on apart from a failed markup, which
        // brings a text such as "No rects".
        QVERIFY(r.error.isEmpty());
    }

    void markedBlockHighlightsTheRectangleAndCountsItsParagraphs() {
        RegisteredTab tab(kTab, blocks_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        MarkupHandler handler(nullptr, &state);
        QSignalSpy typed(&handler, &MarkupHandler::multiline_markup_added_typed);
        // Spans y 540 to 730, enough for the three paragraphs with baselines from 700 down to 566.
        // The payload names no page, so the current page 0 is used.
        const QRectF rect(60, 540, 400, 190);
        const HandlerResult r = handler.on_signal(command(cmd::MARKED_BLOCK, {{"rect", rect}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.data.value("paragraphs").toLongLong(), 3);
        QCOMPARE(typed.size(), 1);
        QCOMPARE(typed.at(0).at(3).toString(), QStringLiteral("MarkedBlock"));
        const QList<Annotation> annots = tab.bridge().get_annotations(0);
        // The paragraphs are counted but not marked one by one: the block is written as a single
        // annotation, unlike a highlight over several lines.
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots.at(0).color.name(), QStringLiteral("#ff3030"));
        QCOMPARE(annots.at(0).alpha, 100);
        QCOMPARE(annots.at(0).contents, QStringLiteral("{}"));
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    void markedBlockWithoutAreaTakesNoId() {
        RegisteredTab tab(kTab, blocks_);
        MarkupHandler handler;
        const int before = MarkupHandler::next_global_id();
        // The rectangle has a width but no height. It is refused before an id is drawn, so the
        // probe below sees a step of 1, its own.
        const HandlerResult r = handler.on_signal(
            command(cmd::MARKED_BLOCK, {{"page", 0}, {"rect", QRectF(72, 600, 300, 0)}, {"tab_id", kTab}}));
        QCOMPARE(r.error, QStringLiteral("No valid rect"));
        QCOMPARE(MarkupHandler::next_global_id(), before + 1);
    }

    // Paragraph highlighting runs in the background, then writes one highlight per text line (never two
    // over one line) and announces the pass as one batch, so the viewer undoes it in one step.
    void autoHighlightMarksEveryLineOfEveryParagraphOnce() {
        RegisteredTab tab(kTab, blocks_);
        UIStateManager state;
        // The current page is 1, and the pass is started with 1 as well. Annotations are still
        // expected on page 0, so the pass is not limited to that page.
        show_tab(state, kTab, 2, 1);
        MarkupHandler handler(nullptr, &state);
        QSignalSpy batch(&handler, &MarkupHandler::markup_batch_added);
        QSignalSpy finished(&handler, &MarkupHandler::paragraph_highlight_finished);
        handler.auto_detect_paragraphs(1);
        // The call returns while the pass is running, and the flag is already set before any event
        // has been delivered.
        QVERIFY(handler.is_highlighting_paragraphs());
        QVERIFY(finished.wait(30000));
        QVERIFY(finished.last().at(0).toBool());
        // Three paragraphs of two lines on page 0 and one line on page 1: 3 x 2 + 1 = 7 lines in 3
        // + 1 = 4 paragraphs.
        QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Highlighted 7 lines in 4 paragraphs"));
        const QList<Annotation> first = tab.bridge().get_annotations(0);
        QCOMPARE(first.size(), 6);
        QCOMPARE(tab.bridge().get_annotations(1).size(), 1);
        for (int i = 0; i < first.size(); ++i) {
            QCOMPARE(first[i].type, QStringLiteral("Highlight"));
            for (int j = i + 1; j < first.size(); ++j) {
                const QRectF overlap = first[i].rect.intersected(first[j].rect);
                // Boxes of neighbouring lines may touch or share a sliver, so an overlap counts
                // only when it exceeds half a point in both directions.
                QVERIFY2(!(overlap.width() > 0.5 && overlap.height() > 0.5), "two highlights overlap");
            }
        }
        QCOMPARE(batch.size(), 1);
        // The batch holds one group per paragraph, and a group holds the rectangles of its lines,
        // two for the first paragraph.
        const auto groups = batch.first().at(0).value<QList<MarkupHandler::MarkupGroup>>();
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups.first().rects.size(), 2);
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    // Cancel stops the pass before anything is written: at once, or after the background read of the pages
    // ended but before its answer reached the handler (the window's thread was busy meanwhile).
    void cancelledHighlightingWritesNothing_data() {
        QTest::addColumn<int>("busy_ms");
        QTest::newRow("cancelled at once") << 0;
        // Should reading take longer than 2000 ms, this row turns into another early cancel and
        // still passes, so a slow machine does not break it.
        QTest::newRow("cancelled after the pages were read") << 2000;
    }
    void cancelledHighlightingWritesNothing() {
        QFETCH(int, busy_ms);
        RegisteredTab tab(kTab, blocks_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        MarkupHandler handler(nullptr, &state);
        QSignalSpy finished(&handler, &MarkupHandler::paragraph_highlight_finished);
        handler.auto_detect_paragraphs(0);
        // Sleeps without delivering events: the pages are read meanwhile, their answer waits in the queue.
        if (busy_ms > 0) QTest::qSleep(busy_ms);
        // In the second row the result is already queued, so stopping the reader is not enough:
        // the handler has to check for the cancel again when the result arrives, before it writes.
        handler.cancel_paragraph_highlighting();
        // A cancelled pass still emits its finish signal, with false as the first argument, so
        // whoever shows progress learns that it ended.
        QVERIFY(finished.wait(30000));
        QVERIFY(!finished.last().at(0).toBool());
        QCOMPARE(finished.last().at(1).toString(), QStringLiteral("Paragraph highlighting cancelled"));
        QVERIFY(tab.bridge().get_annotations(0).isEmpty());
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    void extractMarkedTextReadsTheActiveTab() {
        RegisteredTab tab(kTab, text_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        MarkupHandler handler(nullptr, &state);
        const auto nodes = handler.extract_marked_text(0, kOverThreeLines);
        // The lines are evenly spaced 20 apart, so no gap stands out and they form one paragraph.
        QCOMPARE(nodes.size(), 1);
        // The fixture's font sets the apostrophe as a right quote.
        QString text = nodes.first().text;
        text.replace(QChar(0x2019), QLatin1Char('\''));
        // The fixture lines neither start nor end with a space, so joining them with single spaces
        // gives the exact text.
        QCOMPARE(text, kLines.join(QLatin1Char(' ')));
    }
};

// Runs without a GUI application; signals and background work need just the event loop of
// QCoreApplication.
QTEST_GUILESS_MAIN(TestMarkupHandler)
#include "test_markup_handler.moc"
