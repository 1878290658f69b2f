#include <QtTest>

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

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::test::SignalRecorder;
using pelmar::ui_state::UIStateManager;

namespace {

constexpr int kTab = 3;
constexpr int kOtherTab = 4;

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
        QVERIFY(test::make_numbered_pdf(doc_, 3));
    }

    // One command on a fresh handler, the active tab showing page 2: result, data, signals in order and the
    // modified mark.
    void answersEachCommand_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("error");  // empty: success
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<bool>("modified");
        using L = QStringList;
        using M = QVariantMap;
        auto row = [](const char* name, const QString& kind, int id, const M& payload, bool doc,
                      const QString& error, const M& data, const L& sigs, bool modified) {
            QTest::newRow(name) << kind << id << payload << doc << error << data << sigs << modified;
        };
        // Form
        row("form detect", "form", 1100, {}, true, {}, {{"field_count", qlonglong(0)}}, {"form_detected"},
            false);
        row("form detect no doc", "form", 1100, {}, false, "No document", {}, {"form_error"}, false);
        row("form fill", "form", 1101, {{"field_name", "a"}, {"value", 5}}, true, {},
            {{"field_name", "a"}, {"value", 5}}, {"form_field_filled"}, true);
        row("form fill no name", "form", 1101, {}, true, "No field name", {}, {"form_error"}, false);
        row("form fill no doc", "form", 1101, {{"field_name", "a"}}, false, "No document", {}, {"form_error"},
            false);
        row("form fill no value", "form", 1101, {{"field_name", "a"}}, true, {},
            {{"field_name", "a"}, {"value", QVariant()}}, {"form_field_filled"}, true);
        row("form clear without doc", "form", 1103, {}, false, {}, {}, {"form_cleared"}, true);
        row("form reset", "form", 1104, {}, true, {}, {}, {"form_reset_done"}, true);
        row("form save", "form", 1105, {{"path", "/x.pdf"}}, false, {}, {{"path", "/x.pdf"}}, {}, false);
        row("form import auto", "form", 1106, {{"path", "/d"}}, false, {},
            {{"format", "auto"}, {"path", "/d"}, {"count", 0}}, {"form_data_imported"}, false);
        row("form csv export", "form", 1130, {{"path", "/d"}}, false, {}, {{"format", "csv"}, {"path", "/d"}},
            {"form_data_exported"}, false);
        row("form xml import (no row)", "form", 1135, {}, false, {},
            {{"format", "xml"}, {"path", ""}, {"count", 0}}, {"form_data_imported"}, false);
        row("form field kind 7", "form", 1115, {}, false, {}, {{"type", 7}}, {}, false);
        row("form validate", "form", 1116, {}, false, {}, {{"valid", true}}, {"form_validated"}, false);
        row("form flatten no doc", "form", 1119, {}, false, "No document", {}, {}, false);
        row("form flatten", "form", 1119, {}, true, {}, {}, {}, true);
        row("form template save", "form", 1124, {}, false, {}, {{"action", "save"}, {"name", ""}},
            {"template_saved"}, false);
        row("form template manage", "form", 1126, {{"name", "t"}}, false, {},
            {{"action", "manage"}, {"name", "t"}}, {}, false);
        row("form unknown id", "form", 1999, {}, false, {}, {}, {}, false);
        // OCR
        row("ocr image", "ocr", 1000, {}, true, {}, {{"blocks", 0}},
            {"ocr_started", "ocr_progress", "ocr_progress", "ocr_finished", "ocr_result_ready"}, false);
        row("ocr image by path", "ocr", 1000, {{"path", "/i.png"}}, false, {}, {{"blocks", 0}},
            {"ocr_started", "ocr_progress", "ocr_progress", "ocr_finished", "ocr_result_ready"}, false);
        row("ocr image no source", "ocr", 1000, {}, false, "No source", {}, {"ocr_error"}, false);
        row("ocr page default", "ocr", 1001, {}, true, {}, {{"page", 2}, {"blocks", 0}},
            {"ocr_started", "ocr_progress", "ocr_progress", "ocr_finished", "ocr_result_ready"}, false);
        row("ocr page no doc", "ocr", 1001, {}, false, "No document", {}, {"ocr_error"}, false);
        row("ocr document", "ocr", 1002, {}, true, {}, {{"blocks", 0}},
            {"ocr_started", "ocr_progress", "ocr_finished"}, false);
        row("ocr selection (no row)", "ocr", 1003, {}, false, {}, {}, {"ocr_started", "ocr_finished"}, false);
        row("ocr batch (no row)", "ocr", 1082, {{"folder", "/f"}}, false, {}, {},
            {"ocr_started", "ocr_finished"}, false);
        row("ocr tamil", "ocr", 1020, {{"language", "xx"}}, false, {}, {{"language", "ta"}}, {}, false);
        row("ocr spanish (no row)", "ocr", 1034, {}, false, {}, {{"language", "es"}}, {}, false);
        row("ocr accurate", "ocr", 1041, {}, false, {}, {{"mode", "accurate"}}, {}, false);
        row("ocr deskew", "ocr", 1043, {}, false, {}, {{"step", "deskew"}}, {}, false);
        row("ocr barcode", "ocr", 1052, {}, false, {}, {{"kind", "barcode"}}, {}, false);
        row("ocr export searchable", "ocr", 1019, {{"path", "/o"}}, false, {},
            {{"format", "searchable_pdf"}, {"path", "/o"}}, {}, false);
        row("ocr export word (no row)", "ocr", 1018, {}, false, {}, {{"format", "word"}, {"path", ""}}, {},
            false);
        // Sign
        row("sign add", "sign", 1150, {}, true, {}, {{"page", 2}}, {"signature_added"}, true);
        row("sign add no doc", "sign", 1150, {}, false, "No document", {}, {"sign_error"}, false);
        row("sign remove no doc", "sign", 1151, {{"page", 1}}, false, {}, {{"page", 1}},
            {"signature_removed"}, true);
        row("sign verify", "sign", 1152, {}, false, {}, {{"page", 2}, {"valid", false}},
            {"signature_verified"}, false);
        row("sign type", "sign", 1154, {{"text", "J"}}, false, {}, {{"text", "J"}}, {}, false);
        row("sign certificate no path", "sign", 1166, {}, false, {}, {{"path", ""}}, {"certificate_loaded"},
            false);
        row("sign validate all", "sign", 1187, {}, false, {}, {}, {"signatures_listed"}, false);
        row("sign export", "sign", 1183, {{"path", "/s.pdf"}}, false, {}, {{"path", "/s.pdf"}}, {}, false);
        row("sign smartcard (no row)", "sign", 1173, {}, false, {}, {{"kind", "smartcard"}}, {}, false);
        row("sign tsa (no row)", "sign", 1169, {{"url", "https://t"}}, false, {}, {{"url", "https://t"}}, {},
            false);
        // Image
        row("image import", "image", 600, {{"path", "/a.png"}}, false, {}, {{"path", "/a.png"}, {"page", 2}},
            {"image_imported"}, false);
        row("image import no path", "image", 600, {}, true, "No image path", {}, {"image_error"}, false);
        row("image export no path", "image", 601, {}, false, {}, {{"path", ""}}, {"image_exported"}, false);
        row("image brightness default", "image", 620, {}, false, {},
            {{"property", "brightness"}, {"value", 0.0}}, {"image_updated"}, false);
        row("image gamma (no row)", "image", 632, {{"value", 1.5}}, false, {},
            {{"property", "gamma"}, {"value", 1.5}}, {"image_updated"}, false);
        row("image sepia", "image", 647, {}, false, {}, {}, {"image_updated"}, false);
        row("image vignette", "image", 666, {}, false, {}, {{"filter", "vignette"}}, {"image_updated"},
            false);
        row("image enhance", "image", 636, {}, false, {}, {{"mode", "enhance"}}, {"image_updated"}, false);
        row("image watermark", "image", 694, {}, false, {}, {}, {}, false);
        // Compare
        row("compare menu", "compare", 460, {{"tab_id", kTab}}, true, "Compare needs both paths", {},
            {"compare_error"}, false);
        row("compare", "compare", 460, {{"path_a", "a"}, {"path_b", "b"}}, false, {},
            {{"path_a", "a"}, {"path_b", "b"}, {"diff_count", 0}}, {"compare_started", "compare_finished"},
            false);
        row("compare prev first", "compare", 462, {}, false, {}, {{"index", -1}}, {}, false);
        row("compare next first", "compare", 461, {}, false, {}, {{"index", 0}}, {}, false);
        row("compare report (no row)", "compare", 483, {{"path", "/r"}}, false, {}, {{"path", "/r"}}, {},
            false);
        row("compare mode (no row)", "compare", 470, {}, false, {}, {{"mode", "layout"}}, {}, false);
    }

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
        QCOMPARE(tab.opened(), document);
        UIStateManager state;
        test::show_tab(state, kTab, 3, 2);
        auto handler = make_handler(kind, &state);
        SignalRecorder recorder(handler.get());

        const HandlerResult r = handler->on_signal(command(CommandId(id), payload));
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(r.error, error);
        QCOMPARE(r.data, data);
        QCOMPARE(recorder.names, emitted);
        QCOMPARE(state.state_for_tab(kTab).modified, modified);
    }

    void lockedFormRefusesFillUntilUnlocked() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        FormHandler form(nullptr, &state);
        QSignalSpy errors(&form, &FormHandler::form_error);
        QVERIFY(form.on_signal(command(cmd::FORM_LOCK)).ok);
        HandlerResult r = form.on_signal(command(cmd::FORM_FILL, {{"field_name", "n"}, {"value", "v"}}));
        QCOMPARE(r.error, QString("Form locked"));
        QCOMPARE(errors.takeFirst().value(0).toString(), QString("Form is locked"));
        QVERIFY(!state.state_for_tab(kTab).modified);
        // The name is checked before the lock.
        QCOMPARE(form.on_signal(command(cmd::FORM_FILL)).error, QString("No field name"));
        QVERIFY(form.on_signal(command(cmd::FORM_UNLOCK)).ok);
        QVERIFY(form.on_signal(command(cmd::FORM_FILL, {{"field_name", "n"}, {"value", "v"}})).ok);
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    void ocrPassClearsFlagsFailedPassKeepsThem() {
        RegisteredTab tab(kTab, doc_);
        RegisteredTab empty(kOtherTab);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        OcrHandler ocr(nullptr, &state);
        ocr.on_signal(command(cmd::OCR_PAUSE));
        ocr.on_signal(command(cmd::OCR_CANCEL));
        QVERIFY(!ocr.on_signal(command(cmd::OCR_PAGE, {{"tab_id", kOtherTab}})).ok);
        QVERIFY(ocr.paused() && ocr.cancelled());
        QVERIFY(ocr.on_signal(command(cmd::OCR_PAGE)).ok);
        QVERIFY(!ocr.paused() && !ocr.cancelled());
        ocr.on_signal(command(cmd::OCR_LANG_TAMIL));
        QCOMPARE(ocr.language(), QString("ta"));
        ocr.on_signal(command(cmd::OCR_LANG_AUTO));
        QCOMPARE(ocr.language(), QString("auto"));
    }

    // The tab named in the payload decides which document is checked; the default page stays the active
    // tab's.
    void payloadTabChoosesTheDocumentActiveTabThePage() {
        RegisteredTab with_doc(kTab, doc_);
        RegisteredTab without(kOtherTab);
        UIStateManager state;
        show_tab(state, kOtherTab, 0, 0);
        show_tab(state, kTab, 3, 1);  // active
        state.update_for_tab(kOtherTab, [] {
            ui_state::UIStatePatch p;
            p.current_page = 0;
            return p;
        }());
        SignHandler sign(nullptr, &state);
        QCOMPARE(sign.on_signal(command(cmd::SIGN_ADD, {{"tab_id", kOtherTab}})).error,
                 QString("No document"));
        const HandlerResult r = sign.on_signal(command(cmd::SIGN_ADD, {{"tab_id", kTab}}));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("page").toInt(), 1);
    }

    // A tab that closed (its bridge withdrawn and deleted) is never asked again by a later command.
    void closedTabsBridgeIsNeverUsedAgain() {
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        SignHandler sign(nullptr, &state);
        {
            RegisteredTab tab(kTab, doc_);
            QVERIFY(sign.on_signal(command(cmd::SIGN_ADD)).ok);
        }
        // Without the fall-back to the construction bridge this reads the deleted bridge (ASan: use after
        // free).
        QCOMPARE(sign.on_signal(command(cmd::SIGN_ADD)).error, QString("No document"));
    }

    void withoutStoreNothingIsMarkedAndPageIsZero() {
        ImageHandler image;
        const HandlerResult r = image.on_signal(command(cmd::IMG_IMPORT, {{"path", "/p.png"}}));
        QCOMPARE(r.data.value("page").toInt(), 0);
        SignHandler sign;
        QVERIFY(sign.on_signal(command(cmd::SIGN_REMOVE)).ok);
    }

    void signSettingsPersist() {
        SignHandler sign;
        sign.on_signal(command(cmd::SIGN_CERTIFICATE, {{"path", "/c.p12"}}));
        QCOMPARE(sign.certificate_path(), QString("/c.p12"));
        sign.on_signal(command(1169, {{"url", ""}}));
        QVERIFY(!sign.timestamp_enabled());
        const HandlerResult r = sign.on_signal(command(cmd::SIGN_TIMESTAMP));
        QVERIFY(sign.timestamp_enabled());
        QVERIFY(QDateTime::fromString(r.data.value("timestamp").toString(), Qt::ISODate).isValid());
        sign.on_signal(command(1185));
        QVERIFY(!sign.ltv_enabled());
        sign.on_signal(command(1184));
        QVERIFY(sign.ltv_enabled());
    }

    void compareKeepsPairAndPosition() {
        CompareHandler compare;
        QVERIFY(compare.on_signal(command(cmd::COMPARE_SWAP)).ok);
        QVERIFY(compare.on_signal(command(cmd::COMPARE_PDF, {{"path_a", "A"}, {"path_b", "B"}})).ok);
        QCOMPARE(compare.on_signal(command(cmd::COMPARE_NEXT_DIFF)).data.value("index").toInt(), 0);
        QCOMPARE(compare.on_signal(command(cmd::COMPARE_NEXT_DIFF)).data.value("index").toInt(), 1);
        QCOMPARE(compare.on_signal(command(cmd::COMPARE_PREV_DIFF)).data.value("index").toInt(), 0);
        QCOMPARE(compare.on_signal(command(cmd::COMPARE_PREV_DIFF)).data.value("index").toInt(), 0);
        QVERIFY(!compare.on_signal(command(cmd::COMPARE_PDF, {{"path_a", "C"}})).ok);
        QCOMPARE(compare.path_a(), QString("A"));
        QCOMPARE(compare.current_diff(), 0);
        compare.on_signal(command(cmd::COMPARE_SWAP));
        QCOMPARE(compare.path_a(), QString("B"));
        QCOMPARE(compare.path_b(), QString("A"));
    }
};

QTEST_GUILESS_MAIN(TestEnginelessHandlers)
#include "test_engineless_handlers.moc"
