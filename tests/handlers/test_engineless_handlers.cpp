/*
 * Sends commands to the form, text recognition, signature, image and comparison handlers and
 * checks how they answer when they must refuse, ask for missing input or just change a setting.
 * Most cases are rows of one table: answersEachCommand_data lists them, and answersEachCommand
 * runs each against a new tab, state, handler and signal recorder. The remaining tests keep one
 * handler over several commands to check what it remembers, such as the lock, the language, the
 * certificate or the paths to compare. Whether anyone listens matters: with the recorder attached
 * a handler asks for its missing input by signal, without it the same command fails with an error
 * text.
 */
#include <QTest>

#include <memory>

#include "handlers/compare_handler.h"
#include "handlers/form_handler.h"
#include "handlers/image_handler.h"
#include "handlers/ocr_handler.h"
#include "handlers/sign_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/handlers/signal_recorder.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_engineless_handlers {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::test::SignalRecorder;
using pelmar::ui_state::UIStateManager;

namespace {

constexpr int kTab = 3;
constexpr int kOtherTab = 4;

// Turns the "kind" column into a handler; a kind not named in the tests below gets the
// CompareHandler. The first argument is null throughout, so a document can only come from the
// registered tab. The handler holds a plain pointer to the state, which therefore has to outlive
// it.
std::unique_ptr<ToolHandlerBase> make_handler(const QString& kind, UIStateManager* state) {
    if (kind == "form") return std::make_unique<FormHandler>(nullptr, state);
    if (kind == "ocr") return std::make_unique<OcrHandler>(nullptr, state);
    if (kind == "sign") return std::make_unique<SignHandler>(nullptr, state);
    if (kind == "image") return std::make_unique<ImageHandler>(nullptr, state);
    return std::make_unique<CompareHandler>(nullptr, state);
}

}  // namespace

class TestEnginelessHandlers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString doc_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        doc_ = dir_.filePath("three.pdf");
        // The expected answers depend on this file: it has three pages, the pages asked about
        // contain text, and there is no form and no image on page 3. Another fixture would change
        // many of the texts below.
        QVERIFY(test::make_numbered_pdf(doc_, 3));
    }

    // One command on a fresh handler, the active tab showing page 2: result, data, signals in order and the
    // modified mark.
    void answersEachCommand_data() {
        // The order and types of these columns must match the values streamed in row() and the
        // QFETCH calls in answersEachCommand.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        // Whether the tab has the file open; false registers the tab without a document.
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("error");  // empty: success
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<bool>("modified");
        using L = QStringList;
        using M = QVariantMap;
        // Keeps each case to one call. An empty {} as the error means the command must succeed, an
        // empty data map means no data at all, and an empty signal list means the handler must
        // stay silent.
        auto row = [](const char* name, const QString& kind, int id, const M& payload, bool doc,
                      const QString& error, const M& data, const L& sigs, bool modified) {
            QTest::newRow(name) << kind << id << payload << doc << error << data << sigs << modified;
        };
        // The handlers' refusal texts, compared word for word; changing one in a handler means
        // changing it here.
        const QString no_form = "This form command is not available";
        const QString no_ocr = "This text recognition command is not available";
        const QString no_sign = "This signature command is not available";
        const QString no_image = "Images cannot be placed or edited in this version";
        const QString no_compare = "This comparison command is not available";
        // Form: no command but the lock fills, reads or writes anything, so none answers success.
        row("form detect without a form", "form", 1100, {}, true, {}, {{"field_count", qint64(0)}, {"fields", QVariantList()}},
            {"form_detected"}, false);
        // The same command succeeds with zero fields on a document without a form, so having no
        // document and having no form are different answers.
        row("form detect no doc", "form", 1100, {}, false, "No document", {}, {"form_error"}, false);
        row("form fill without a form", "form", 1101, {{"field_name", "a"}, {"value", 5}}, true,
            "Field not filled: the document has no form", {}, {"form_error"}, false);
        row("form fill no doc", "form", 1101, {{"field_name", "a"}}, false, "No document", {}, {"form_error"},
            false);
        row("form clear", "form", 1103, {}, true, no_form, {}, {"form_error"}, false);
        row("form reset", "form", 1104, {}, true, no_form, {}, {"form_error"}, false);
        row("form save", "form", 1105, {{"path", "/x.pdf"}}, true, no_form, {}, {"form_error"}, false);
        // The path is passed through into the message, followed by the system's reason for the
        // failure.
        row("form import missing file", "form", 1106, {{"path", "/d"}}, true, "/d cannot be read: No such file or directory", {},
            {"form_error"}, false);
        row("form csv export without a form", "form", 1130, {{"path", "/d"}}, true, "The document has no form fields", {},
            {"form_error"}, false);
        row("form field kind 7", "form", 1115, {}, true, no_form, {}, {"form_error"}, false);
        row("form validate", "form", 1116, {}, true, no_form, {}, {"form_error"}, false);
        row("form submit", "form", 1149, {}, true, no_form, {}, {"form_error"}, false);
        row("form flatten without a form", "form", 1119, {}, true, "Form not flattened: the document has no form", {},
            {"form_error"}, false);
        row("form template save", "form", 1124, {}, true, no_form, {}, {"form_error"}, false);
        row("form unknown id", "form", 1999, {}, true, no_form, {}, {"form_error"}, false);
        // The lock is a setting of the handler: it works without a document, emits nothing and
        // does not mark the tab as modified.
        row("form lock", "form", 1120, {}, false, {}, {}, {}, false);
        // OCR: without a listener for the image chooser a missing image is an error; a page with text is
        // left alone; languages that are not installed are refused.
        // The recorder listens to every signal, so a command missing its input asks for it.
        row("ocr image asks for the image", "ocr", 1000, {}, true, {}, {{"asked", "path"}}, {"image_wanted"},
            false);
        // No page is given, so the current page 2 from the tab's state is used; messages count
        // from 1, hence "Page 3". The refusal has its own signal, page_has_text, in place of
        // ocr_error.
        row("ocr page with text", "ocr", 1001, {}, true, "Page 3 already has text", {}, {"page_has_text"},
            false);
        row("ocr page no doc", "ocr", 1001, {}, false, "No document open", {}, {"ocr_error"}, false);
        row("ocr document no doc", "ocr", 1002, {}, false, "No document open", {}, {"ocr_error"}, false);
        // A page in the payload also counts from 0: 7 is the eighth page, beyond the three in the
        // file.
        row("ocr page out of range", "ocr", 1001, {{"page", 7}}, true, "The document has no page 8", {},
            {"ocr_error"}, false);
        // The one refusal in this table that emits no signal; the error is found in the result
        // alone.
        row("ocr cancel when idle", "ocr", 1010, {}, false, "No text recognition is running", {}, {}, false);
        row("ocr selection (no row)", "ocr", 1003, {}, true, no_ocr, {}, {"ocr_error"}, false);
        // There is no document here, yet the answer is that the command is unavailable: that is
        // decided before any document is looked for.
        row("ocr batch (no row)", "ocr", 1082, {{"folder", "/f"}}, false, no_ocr, {}, {"ocr_error"}, false);
        row("ocr pause", "ocr", 1011, {}, true, no_ocr, {}, {"ocr_error"}, false);
        // The command id chooses the language, so the "xx" in the payload has no effect.
        row("ocr tamil", "ocr", 1020, {{"language", "xx"}}, false, "Text recognition for Tamil is not installed",
            {}, {"ocr_error"}, false);
        row("ocr spanish (no row)", "ocr", 1034, {}, false, "Text recognition for Spanish is not installed", {},
            {"ocr_error"}, false);
        // Language and mode are settings, so these commands succeed without a document. The answer
        // holds the value now in use, "eng" here, and for the modes below also the resolution: 300
        // dpi for accurate, 200 for fast.
        row("ocr english", "ocr", 1021, {}, false, {}, {{"language", "eng"}}, {}, false);
        row("ocr accurate", "ocr", 1041, {}, false, {}, {{"mode", "accurate"}, {"dpi", 300}}, {}, false);
        row("ocr fast", "ocr", 1040, {}, false, {}, {{"mode", "fast"}, {"dpi", 200}}, {}, false);
        row("ocr deskew", "ocr", 1043, {}, true, no_ocr, {}, {"ocr_error"}, false);
        row("ocr barcode", "ocr", 1052, {}, true, no_ocr, {}, {"ocr_error"}, false);
        row("ocr export searchable", "ocr", 1019, {{"path", "/o"}}, true, no_ocr, {}, {"ocr_error"}, false);
        // Sign: Add Signature without a certificate and nobody to ask for one signs nothing and marks nothing.
        row("sign add asks for the certificate", "sign", 1150, {}, true, {}, {{"asked", "certificate"}},
            {"signing_wanted"}, false);
        row("sign add no doc", "sign", 1150, {}, false, "No document open", {}, {"sign_error"}, false);
        row("sign remove", "sign", 1151, {{"page", 1}}, true, no_sign, {}, {"sign_error"}, false);
        row("sign verify no doc", "sign", 1152, {}, false, "No document open", {}, {"sign_error"}, false);
        row("sign type", "sign", 1154, {{"text", "J"}}, true, no_sign, {}, {"sign_error"}, false);
        // Choosing a certificate needs no document, so the missing path is reported and not the
        // missing document.
        row("sign certificate no path", "sign", 1166, {}, false, "The certificate file cannot be read", {},
            {"sign_error"}, false);
        row("sign validate all no doc", "sign", 1187, {}, false, "No document open", {}, {"sign_error"}, false);
        row("sign export", "sign", 1183, {{"path", "/s.pdf"}}, true, no_sign, {}, {"sign_error"}, false);
        row("sign timestamp", "sign", 1168, {}, true, no_sign, {}, {"sign_error"}, false);
        // Unavailable is the answer with or without a document, as the rows above with one show.
        row("sign smartcard (no row)", "sign", 1173, {}, false, no_sign, {}, {"sign_error"}, false);
        // Image: nothing is placed, exported or changed.
        row("image import", "image", 600, {{"path", "/a.png"}}, true, no_image, {}, {"image_error"}, false);
        // Export looks at the current page, index 2, and finds nothing to write. The image rows
        // around it are refused before that, whatever their payload.
        row("image export of a page without images", "image", 601, {{"path", "/a.png"}}, true, "Page 3 has no images",
            {}, {"image_error"}, false);
        row("image brightness", "image", 620, {{"value", 1.5}}, true, no_image, {}, {"image_error"}, false);
        row("image sepia", "image", 647, {}, true, no_image, {}, {"image_error"}, false);
        row("image vignette", "image", 666, {}, true, no_image, {}, {"image_error"}, false);
        row("image watermark", "image", 694, {}, true, no_image, {}, {"image_error"}, false);
        // Compare: without a second document and nobody to ask for one, nothing is compared.
        row("compare menu asks for the second document", "compare", 460, {{"tab_id", kTab}}, true, {},
            {{"asked", "path_b"}}, {"second_document_wanted"}, false);
        // Unlike the menu row above, there is no first document, so the handler reports that and
        // does not ask for a second one.
        row("compare without document", "compare", 460, {}, false, "Open a document to compare first", {},
            {"compare_error"}, false);
        // Stepping in either direction needs the result of an earlier comparison, which a new
        // handler does not have.
        row("compare prev first", "compare", 462, {}, false, "There are no differences to go to", {},
            {"compare_error"}, false);
        row("compare next first", "compare", 461, {}, false, "There are no differences to go to", {},
            {"compare_error"}, false);
        row("compare report (no row)", "compare", 483, {{"path", "/r"}}, false, no_compare, {},
            {"compare_error"}, false);
        row("compare merge", "compare", 463, {}, false, no_compare, {}, {"compare_error"}, false);
        // This mode has a refusal text of its own, while the text mode below is accepted and
        // changes the setting without a signal.
        row("compare layout mode (no row)", "compare", 470, {}, false, "Layout comparison is not available", {},
            {"compare_error"}, false);
        row("compare text mode (no row)", "compare", 468, {}, false, {}, {{"mode", "text"}}, {}, false);
    }

    // Called once per row with everything built anew, so no row can influence the next.
    void answersEachCommand() {
        QFETCH(QString, kind);
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(bool, document);
        QFETCH(QString, error);
        QFETCH(QVariantMap, data);
        QFETCH(QStringList, emitted);
        QFETCH(bool, modified);

        RegisteredTab tab(kTab, document ? doc_ : QString());
        // Checks the row's precondition first, so that a fixture that did not open is not mistaken
        // for a wrong answer from the handler.
        QCOMPARE(tab.opened(), document);
        UIStateManager state;
        // The state claims three pages with the third current, even for rows without a document.
        // The "No document" answers therefore come from the tab's bridge and not from the state.
        test::show_tab(state, kTab, 3, 2);
        auto handler = make_handler(kind, &state);
        // Has to be attached before the command is sent: the signals are compared afterwards, and
        // being connected makes the handler ask for missing input.
        SignalRecorder recorder(handler.get());

        const HandlerResult r = handler->on_signal(command(CommandId(id), payload));
        // Ties the two together: a command fails exactly when the row names an error.
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(r.error, error);
        QCOMPARE(r.data, data);
        // The whole list is compared, so an extra, missing or reordered signal fails the row.
        QCOMPARE(recorder.names, emitted);
        // Every row expects false: refusing, asking and changing a setting must leave the tab
        // unmarked.
        QCOMPARE(state.state_for_tab(kTab).modified, modified);
    }

    // Locked or not, a fill of a document without a form is refused: there is no field to write.
    void formFillIsRefusedLockedOrNot() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        FormHandler form(nullptr, &state);
        QVERIFY(form.on_signal(command(cmd::FORM_LOCK)).ok);
        QVERIFY(form.locked());
        // Refused in both states for the same reason, the missing form, so locked() is what shows
        // that the lock was switched.
        QVERIFY(!form.on_signal(command(cmd::FORM_FILL, {{"field_name", "n"}, {"value", "v"}})).ok);
        QVERIFY(form.on_signal(command(cmd::FORM_UNLOCK)).ok);
        QVERIFY(!form.locked());
        QVERIFY(!form.on_signal(command(cmd::FORM_FILL, {{"field_name", "n"}, {"value", "v"}})).ok);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    // A language that is not installed leaves the one in use; "auto" picks an installed one.
    void ocrLanguagesChooseAmongInstalled() {
        // No state and no tab are needed, because the language belongs to the handler.
        OcrHandler ocr;
        QVERIFY(ocr.on_signal(command(cmd::OCR_LANG_ENGLISH)).ok);
        // Setting English first gives the refused Tamil command a known value to leave untouched.
        QCOMPARE(ocr.language(), QString("eng"));
        QVERIFY(!ocr.on_signal(command(cmd::OCR_LANG_TAMIL)).ok);
        QCOMPARE(ocr.language(), QString("eng"));
        QVERIFY(ocr.on_signal(command(cmd::OCR_LANG_AUTO)).ok);
        // Automatic choice is resolved at once: language() returns an installed language and not
        // "auto".
        QCOMPARE(ocr.language(), QString("eng"));
        // Nobody to ask for an image: refused, nothing started.
        QCOMPARE(ocr.on_signal(command(cmd::OCR_IMAGE)).error, QString("Choose an image to read"));
        QVERIFY(!ocr.running());
    }

    // The tab named in the payload decides which document is checked; its page comes from the tab's state.
    void payloadTabChoosesTheDocument() {
        RegisteredTab with_doc(kTab, doc_);
        RegisteredTab without(kOtherTab);
        UIStateManager state;
        show_tab(state, kOtherTab, 0, 0);
        // Shown last, so this is the active tab. The first command below names the other one and
        // still gets that tab's answer.
        show_tab(state, kTab, 3, 1);  // active
        OcrHandler ocr(nullptr, &state);
        QCOMPARE(ocr.on_signal(command(cmd::OCR_PAGE, {{"tab_id", kOtherTab}})).error, QString("No document open"));
        // The payload gives no page, so index 1 from this tab's state is used and reported as page
        // 2.
        QCOMPARE(ocr.on_signal(command(cmd::OCR_PAGE, {{"tab_id", kTab}})).error,
                 QString("Page 2 already has text"));
    }

    // A tab that closed (its bridge withdrawn and deleted) is never asked again by a later command.
    void closedTabsBridgeIsNeverUsedAgain() {
        // The state and the handler outlive the tab in the inner block, and the state still shows
        // kTab as active once its bridge is gone. The handler has to look the bridge up again for
        // each command and must not keep the pointer from the first one.
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        SignHandler sign(nullptr, &state);
        {
            RegisteredTab tab(kTab, doc_);
            // Nobody listens here, so the missing certificate is an error, where the table's row
            // with a recorder gets a signal. It also shows that the document was found while the
            // tab existed.
            QCOMPARE(sign.on_signal(command(cmd::SIGN_ADD)).error, QString("Choose a certificate file to sign with"));
        }
        // Without the fall-back to the construction bridge this reads the deleted bridge (ASan: use after
        // free).
        QCOMPARE(sign.on_signal(command(cmd::SIGN_ADD)).error, QString("No document open"));
    }

    // Handlers built without a state manager have nowhere to set the modified mark, so they must
    // answer without reaching for one.
    void withoutStoreNothingIsMarked() {
        ImageHandler image;
        QVERIFY(!image.on_signal(command(cmd::IMG_IMPORT, {{"path", "/p.png"}})).ok);
        SignHandler sign;
        QVERIFY(!sign.on_signal(command(cmd::SIGN_REMOVE)).ok);
    }

    // A certificate file that cannot be read is refused and not remembered.
    void signCertificateMustBeReadable() {
        SignHandler sign;
        const HandlerResult r = sign.on_signal(command(cmd::SIGN_CERTIFICATE, {{"path", "/no/such/c.p12"}}));
        QVERIFY(!r.ok);
        // The path is stored only after the file could be read, so a failed choice leaves it
        // empty.
        QVERIFY(sign.certificate_path().isEmpty());
        QVERIFY(!sign.on_signal(command(1169, {{"url", "https://t"}})).ok);
        QVERIFY(!sign.on_signal(command(1184)).ok);
    }

    void compareWithoutResultHasNothingToStepThrough() {
        CompareHandler compare;
        // Swapping is allowed even when neither path has been set.
        QVERIFY(compare.on_signal(command(cmd::COMPARE_SWAP)).ok);
        QVERIFY(!compare.on_signal(command(cmd::COMPARE_NEXT_DIFF)).ok);
        // -1 stands for no current difference, and the refused step must not move it.
        QCOMPARE(compare.current_diff(), -1);
        // The first path is given but the second is missing. The command is refused as a whole,
        // and path_a() stays empty, so no half-filled pair is left for a later comparison.
        QCOMPARE(compare.on_signal(command(cmd::COMPARE_PDF, {{"path_a", "C"}})).error,
                 QString("Choose the document to compare with"));
        QVERIFY(compare.path_a().isEmpty());
    }
};

}  // namespace test_engineless_handlers

// A QCoreApplication is enough, since these handlers ask for input through signals and open no
// dialogs in these tests.
QTEST_GUILESS_MAIN(test_engineless_handlers::TestEnginelessHandlers)
#include "test_engineless_handlers.moc"
