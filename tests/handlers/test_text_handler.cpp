/*
 * Sends text commands to a TextHandler through on_signal and checks the returned HandlerResult
 * and, where a spy is attached, the signal emitted with it. A one-page PDF written once at the
 * start serves the tests that need a document, which they reach through a RegisteredTab whose id
 * goes with the command, either in the payload or through the UI state. Every test function builds
 * its own handler, so nothing set by one command carries over to another row. Most checks are
 * table driven, with a _data slot supplying rows to the slot of the same name.
 */
#include <QSignalSpy>
#include <QTest>

#include "handlers/page_command_ids.h"
#include "handlers/text_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_text_handler {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {
constexpr int kTab = 31;
}

class TestTextHandler : public QObject {
    Q_OBJECT

private:
    // Holds the PDFs the tests write; the folder and its contents are removed when the test object
    // is destroyed.
    QTemporaryDir dir_;
    QString one_;

private slots:
    // Qt Test runs this before the other slots, and a failure here skips them all, so the tests
    // can rely on one_ being there.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        one_ = dir_.filePath("one.pdf");
        QVERIFY(test::make_text_pdf(one_, {QStringLiteral("Hello text handler")}));
    }

    void extractReadsThePageOfTheTab_data() {
        QTest::addColumn<QVariant>("page");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("page 0") << QVariant(0) << true << QString();
        QTest::newRow("no page: the current page") << QVariant() << true << QString();
        // Pages count from 0, so in a one-page document index 1 is already past the end.
        QTest::newRow("page 1 of one") << QVariant(1) << false << "Page out of range";
    }
    void extractReadsThePageOfTheTab() {
        QFETCH(QVariant, page);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        RegisteredTab tab(kTab, one_);
        UIStateManager state;
        // The tab is shown with one page and page 0 current, which is what a command without a
        // page falls back to.
        show_tab(state, kTab, 1, 0);
        TextHandler handler(nullptr, &state);
        QSignalSpy extracted(&handler, &TextHandler::text_extracted);
        QSignalSpy errors(&handler, &TextHandler::text_error);
        QVariantMap payload;
        // An invalid QVariant stands for a missing key: the payload then has no "page" at all,
        // rather than an empty one.
        if (page.isValid()) payload.insert("page", page);
        const HandlerResult r = handler.on_signal(command(cmd::TEXT_EXTRACT, payload));
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.error, error);
        if (ok) {
            QVERIFY(r.data.value("text").toString().contains(QStringLiteral("Hello text handler")));
            // The fourth argument of text_extracted is the id of the tab the text came from.
            QCOMPARE(extracted.at(0).at(3).toInt(), kTab);
        } else {
            // The signal must carry the same message as the result.
            QCOMPARE(errors.at(0).at(0).toString(), error);
        }
    }

    void copyAndSelectAll_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("document");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("copy given text without document")
            << uint(cmd::EDIT_COPY_TEXT) << false << QVariantMap{{"text", "abc"}} << true << QString()
            << "char_count" << 3;
        QTest::newRow("copy nothing without document")
            << uint(cmd::TEXT_COPY) << false << QVariantMap{} << false << "No text" << QString() << 0;
        QTest::newRow("select all without document") << uint(cmd::EDIT_SELECT_ALL) << false << QVariantMap{}
                                                     << false << "No document" << QString() << 0;
        // Here -1 asks for the current page, and the answer is expected to hold 0.
        QTest::newRow("select all: current page")
            << uint(cmd::EDIT_SELECT_ALL) << true << QVariantMap{{"page", -1}} << true << QString() << "page"
            << 0;
    }
    void copyAndSelectAll() {
        QFETCH(uint, id);
        QFETCH(bool, document);
        QFETCH(QVariantMap, payload);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QString, key);
        QFETCH(int, value);
        RegisteredTab tab(kTab, document ? one_ : QString());
        TextHandler handler;
        // This handler is built without a state manager, so the payload has to name the tab.
        payload.insert("tab_id", kTab);
        const HandlerResult r = handler.on_signal(command(id, payload));
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.error, error);
        // Failing rows leave key empty and value 0 as fillers, so the data is compared for
        // successful rows only.
        if (ok) QCOMPARE(r.data.value(key).toInt(), value);
    }

    void styleSetters_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("key");
        // A QVariant column lets one table hold strings, numbers and booleans.
        QTest::addColumn<QVariant>("value");
        QTest::newRow("font default")
            << uint(cmd::TEXT_FONT) << QVariantMap{{"id", 4}} << "font_family" << QVariant("Helvetica");
        QTest::newRow("size") << uint(cmd::TEXT_SIZE) << QVariantMap{{"id", 4}, {"size", 18}} << "font_size"
                              << QVariant(18);
        QTest::newRow("bold") << uint(cmd::TEXT_BOLD) << QVariantMap{{"id", 4}, {"bold", true}} << "bold"
                              << QVariant(true);
        // The setter passes the colour on as the text it was given, even when it names no colour.
        // ANNOTATION_TEXT_PROPERTIES differs: it turns such text into a fallback colour.
        QTest::newRow("colour kept as text")
            << uint(cmd::TEXT_COLOR) << QVariantMap{{"id", 4}, {"color", "nonsense"}} << "text_color"
            << QVariant("nonsense");
        QTest::newRow("fill default")
            << uint(cmd::TEXT_BG_COLOR) << QVariantMap{{"id", 4}} << "fill_color" << QVariant("#FFFF00");
        // The payload holds no alignment; the command id alone decides it, giving 0 for left and 3
        // for justified.
        QTest::newRow("align left") << uint(cmd::TEXT_ALIGN_L) << QVariantMap{{"id", 4}} << "alignment"
                                    << QVariant(0);
        QTest::newRow("align justified")
            << uint(cmd::TEXT_ALIGN_J) << QVariantMap{{"id", 4}} << "alignment" << QVariant(3);
    }
    void styleSetters() {
        QFETCH(uint, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TextHandler handler;
        QSignalSpy changed(&handler, &TextHandler::text_property_changed);
        const HandlerResult r = handler.on_signal(command(id, payload));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value(key), value);
        // The count comes first because a failed QCOMPARE leaves the function, so at(0) is never
        // reached on an empty spy.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(1).toString(), key);
        QCOMPARE(changed.at(0).at(2), value);
    }

    void styleSetterWithoutIdFails() {
        TextHandler handler;
        QSignalSpy changed(&handler, &TextHandler::text_property_changed);
        QCOMPARE(handler.on_signal(command(cmd::TEXT_BOLD, {{"bold", true}})).error,
                 QStringLiteral("Invalid id"));
        // A refused command must not announce a change either.
        QCOMPARE(changed.size(), 0);
        // Strikeout, unlike bold, is accepted with no id.
        QVERIFY(handler.on_signal(command(cmd::TEXT_STRIKEOUT)).ok);
    }

    void textBoxPropertiesFallBackToBlackAndYellow() {
        const QString path = dir_.filePath("textbox.pdf");
        {
            // The inner scope closes the writer before the tab opens the saved file. Saving under
            // a new name leaves one_ without the box for the other tests.
            PdfiumBridge writer;
            QVERIFY(writer.open(one_));
            Annotation box;
            box.type = "FreeText";
            box.rect = QRectF(100, 100, 200, 40);
            QVERIFY(writer.annotate(0, box));
            QVERIFY(writer.save(path));
        }
        RegisteredTab tab(77, path);
        TextHandler handler;
        QSignalSpy changed(&handler, &TextHandler::text_properties_changed);
        // No such annotation in the document: nothing is shown as changed.
        const int box_id = tab.bridge().get_annotations(0).value(0).id;
        // Both calls send id 9 and differ in document_id, so it is document_id that has to match
        // an annotation on the page.
        QVERIFY(!handler.on_signal(command(cmd::ANNOTATION_TEXT_PROPERTIES,
                                           {{"id", 9}, {"page", 0}, {"document_id", box_id + 1}, {"tab_id", 77}}))
                     .ok);
        QCOMPARE(changed.size(), 0);
        const HandlerResult r =
            handler.on_signal(command(cmd::ANNOTATION_TEXT_PROPERTIES, {{"id", 9},
                                                                        {"page", 0},
                                                                        {"document_id", box_id},
                                                                        {"tab_id", 77},
                                                                        {"font_family", "Times"},
                                                                        {"font_size", 14},
                                                                        {"text_color", "bad"},
                                                                        {"fill_color", "worse"}}));
        QVERIFY(r.ok);
        // The family is sent as "font_family" but comes back in the result as "font".
        QCOMPARE(r.data.value("font").toString(), QStringLiteral("Times"));
        const auto props = changed.at(0).at(0).value<TextProperties>();
        // Neither "bad" nor "worse" can be read as a colour, so the text turns black and the fill
        // yellow, the same yellow as the #FFFF00 default of TEXT_BG_COLOR.
        QCOMPARE(props.text_color, QColor(0, 0, 0));
        QCOMPARE(props.fill_color, QColor(255, 255, 0));
        QCOMPARE(handler.on_signal(command(cmd::ANNOTATION_TEXT_PROPERTIES)).error,
                 QStringLiteral("Invalid annotation id"));
    }

    // These commands are sent bare, with no tab or document, so the expected values are the
    // handler's defaults: wrap on, and a turn of 90 degrees. For OCR the answer only names "ocr"
    // as the delegate and no recognised text is expected.
    void toolAcknowledgements_data() {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("wrap") << uint(cmd::TEXT_WRAP) << "on" << QVariant(true);
        QTest::newRow("rotate") << uint(cmd::TEXT_ROTATE) << "degrees" << QVariant(90);
        QTest::newRow("ocr") << uint(cmd::TEXT_OCR) << "delegate" << QVariant("ocr");
    }
    void toolAcknowledgements() {
        QFETCH(uint, id);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        TextHandler handler;
        QCOMPARE(handler.on_signal(command(id)).data.value(key), value);
    }
};

}  // namespace test_text_handler

QTEST_GUILESS_MAIN(test_text_handler::TestTextHandler)
#include "test_text_handler.moc"
