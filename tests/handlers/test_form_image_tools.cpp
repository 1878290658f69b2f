// Form and image commands doing their work, checked from outside: the saved file read back with qpdf and
// pdftotext, exported images with Qt's reader and poppler's pdfimages.
#include <QSignalSpy>
#include <QTest>

#include <QJsonDocument>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include "handlers/form_handler.h"
#include "handlers/image_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/handlers/page_ops_fixture.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_form_image_tools {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {

// One id serves RegisteredTab, show_tab and state_for_tab in the handler tests; they must agree,
// or a test would look at the state of another tab than the one it filled.
constexpr int kTab = 9;

// Returns the program's standard output, waiting up to 60 seconds. A program that can't be started
// or doesn't finish in time gives an empty string, and the exit code and error output are ignored,
// so callers must check for text or a file they expect, not just that the call returned.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A one-page form as a form designer writes it: a text field "name" (empty), a check box "agree" (off, with
// its on and off appearances) and a drop-down "colour" (Red, Green, Blue; Red chosen), each with a printed
// label beside it. With `neighbours` the page also holds what a reviewer adds to a form: a link on a printed
// line ("See the terms online.") and a red Square comment around it, drawn by its own appearance.
QByteArray form_pdf(bool neighbours = false) {
    // The labels end well to the left of x 220, where the fields begin. The pixel counts below
    // rely on this: before a fill, no label ink may lie inside a field's rectangle.
    QByteArray labels =
        "BT /F1 12 Tf 72 696 Td (Full name:) Tj ET\n"
        "BT /F1 12 Tf 72 654 Td (I agree to the terms:) Tj ET\n"
        "BT /F1 12 Tf 72 614 Td (Favourite colour:) Tj ET\n";
    if (neighbours) labels += "BT /F1 12 Tf 72 500 Td (See the terms online.) Tj ET\n";
    // In ZapfDingbats the character 4 is a tick. This stream is the check box's "Yes" appearance,
    // so choosing that state is what makes ink appear in the box.
    const QByteArray check = "q BT 0 g /ZaDb 12 Tf 2 3 Td (4) Tj ET Q\n";
    // Computes /Length from the data itself, so a stream's text can be edited freely. The line
    // break before endstream is not part of the count, as PDF expects.
    auto stream = [](const QByteArray& dict, const QByteArray& data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // References such as "4 0 R" count places in this list from 1: catalog 1, page tree 2, page 3,
    // the three fields 4 to 6, fonts 7 and 8, page content 9, the box's two appearances 10 and 11.
    // Putting an object in the middle shifts the ones after it and breaks the references, so new
    // ones belong at the end.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 7 0 R /ZaDb 8 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
        "/Resources << /Font << /F1 7 0 R >> >> /Annots [4 0 R 5 0 R 6 0 R" +
            QByteArray(neighbours ? " 12 0 R 13 0 R" : "") + "] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [220 690 520 712] /F 4 /P 3 0 R "
        "/DA (/Helv 12 Tf 0 g) /V () >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [220 650 236 666] /F 4 /P 3 0 R /V /Off "
        "/AS /Off /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) >> /AP << /N << /Yes 10 0 R /Off 11 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (colour) /Rect [220 610 370 630] /F 4 /P 3 0 R "
        "/Opt [(Red) (Green) (Blue)] /V (Red) /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
        stream("", labels),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 16 16] /Resources << /Font << /ZaDb 8 0 R >> >>", check),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 16 16]", ""),
    };
    // These become objects 12, 13 and 14 and must stay in this order: the page's /Annots above
    // already names 12 and 13, and the Square's /AP names 14 as its drawing.
    if (neighbours) {
        objects << "<< /Type /Annot /Subtype /Link /Rect [72 495 210 512] /Border [0 0 0] "
                   "/A << /S /URI /URI (https://example.org/terms) >> >>"
                << "<< /Type /Annot /Subtype /Square /Rect [60 480 320 524] /C [1 0 0] /BS << /W 3 >> /F 4 "
                   "/T (Jenny) /Contents (Are these the current terms?) /AP << /N 14 0 R >> >>"
                << stream("/Type /XObject /Subtype /Form /BBox [60 480 320 524]",
                          "1 0 0 RG 3 w 61.5 481.5 257 41 re S");
    }
    return test::pdf_of_objects(objects);
}

// The dictionary of the field named `name` in a saved file, as qpdf reads it.
QJsonObject saved_field(const QpdfJson& json, const QString& name) {
    // qpdf's JSON marks text strings with "u:", so the prefix is needed for a match. The first
    // match wins. With no match the empty object makes later value() lookups give empty strings,
    // which then fail the caller's comparison.
    for (const QJsonObject& field : json.objects_where("/T", "u:" + name)) return field;
    return {};
}

}  // namespace

class TestFormImageTools : public QObject {
    Q_OBJECT

private:
    // Shared by the tests of this class, so each saved or exported file needs a name of its own.
    // The directory and its contents go away with the test object.
    QTemporaryDir dir_;
    // Path of the blank form, written once in initTestCase. Tests fill it only in memory and save
    // under other names; saving over it would hand later tests a form that is already filled.
    QString form_;

    // Hands the command straight to the handler and returns its answer, so a test can check the
    // document on the next line without running an event loop.
    HandlerResult send(FormHandler& form, CommandId id, const QVariantMap& payload = {}) {
        return form.on_signal(command(id, payload));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        form_ = dir_.filePath("form.pdf");
        QFile file(form_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(form_pdf());
        // The data must be on disk before qpdf, a separate process, opens the file; closing
        // flushes it.
        file.close();
        // The fixture is a valid PDF for a second reader too.
        QVERIFY2(QpdfJson(form_).ok(), "qpdf cannot read the form fixture");
    }

    void detectListsTheFormsFields() {
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        QSignalSpy detected(&form, &FormHandler::form_detected);
        const HandlerResult r = send(form, cmd::FORM_DETECT);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.data.value("field_count").toLongLong(), 3);
        QCOMPARE(detected.size(), 1);
        // The indexes below rely on the fields coming in the fixture's order: name, agree, colour.
        const QList<FormField> fields = form.fields();
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0].name, QString("name"));
        QCOMPARE(fields[0].kind, FormFieldKind::Text);
        QCOMPARE(fields[1].name, QString("agree"));
        QCOMPARE(fields[1].kind, FormFieldKind::CheckBox);
        QVERIFY(!fields[1].checked);
        QCOMPARE(fields[2].kind, FormFieldKind::ComboBox);
        QCOMPARE(fields[2].value, QString("Red"));
        QCOMPARE(fields[2].options, QStringList({"Red", "Green", "Blue"}));
        // Listing fields only reads the document, so the tab must not be marked as changed.
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    // Filled fields reach the saved file (their /V, as qpdf reads it); flattened, the values are page text.
    void filledAndFlattenedFormKeepsItsValues() {
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        QSignalSpy filled(&form, &FormHandler::form_field_filled);
        // This exact string is looked for twice: with qpdf's "u:" prefix in the saved field, and
        // bare in the text pdftotext finds after flattening. Its apostrophe, hyphen and comma have
        // to survive both ways.
        const QString name = "Peggy O'Brien-Quayle, Esq.";
        for (const auto& [field, value] : QList<std::pair<QString, QVariant>>{
                 {"name", name}, {"agree", true}, {"colour", "Green"}}) {
            const HandlerResult r = send(form, cmd::FORM_FILL, {{"field_name", field}, {"value", value}});
            QVERIFY2(r.ok, qPrintable(field + ": " + r.error));
        }
        // One signal for each of the three successful fills.
        QCOMPARE(filled.size(), 3);
        QVERIFY(state.state_for_tab(kTab).modified);
        const QString saved = dir_.filePath("filled.pdf");
        // Saved before flattening, because the field dictionaries read below exist only while the
        // form is still a form. The flattened result goes to a second file.
        QVERIFY(tab.bridge().save(saved));
        const QpdfJson json(saved);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(saved_field(json, "name").value("/V").toString(), "u:" + name);
        // The fill passed true, but the file stores the name of the on state, "Yes", taken from
        // the box's appearance dictionary. /V holds the value and /AS picks the appearance to
        // draw, so both must change together or the box would show something other than it holds.
        QCOMPARE(saved_field(json, "agree").value("/V").toString(), QString("/Yes"));
        QCOMPARE(saved_field(json, "agree").value("/AS").toString(), QString("/Yes"));
        QCOMPARE(saved_field(json, "colour").value("/V").toString(), QString("u:Green"));

        // Works on the same open document as the fills, so what gets drawn into the page is the
        // values just set.
        QVERIFY(send(form, cmd::FORM_FLATTEN).ok);
        const QString flat = dir_.filePath("flat.pdf");
        QVERIFY(tab.bridge().save(flat));
        QVERIFY(QpdfJson(flat).annotations(0).isEmpty());  // no widgets left to change
        // The final "-" sends the text to standard output, where run() picks it up.
        const QString text = run("pdftotext", {"-layout", flat, "-"});
        QVERIFY2(text.contains(name), qPrintable(text));
        // No printed label contains "Green", so finding it proves the drop-down's chosen value
        // became page text.
        QVERIFY2(text.contains("Green"), qPrintable(text));
        QVERIFY2(text.contains("Full name:"), qPrintable(text));  // the page's own text stays
    }

    // Flattening draws the fields into the page and takes only their widgets off it: the link and the comment
    // stay annotations (qpdf), the values are page content (pdftoppm without annotations shows them) and the
    // comment is not (it shows only when poppler draws annotations).
    void flattenKeepsTheOtherAnnotations() {
        const QString source = dir_.filePath("reviewed-form.pdf");
        QVERIFY(test::write_file(source, form_pdf(true)));
        RegisteredTab tab(kTab, source);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "name"}, {"value", "Peggy Quayle"}}).ok);
        QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "agree"}, {"value", true}}).ok);
        const HandlerResult r = send(form, cmd::FORM_FLATTEN);
        QVERIFY2(r.ok, qPrintable(r.error));
        const QString flat = dir_.filePath("reviewed-flat.pdf");
        QVERIFY(tab.bridge().save(flat));

        const QpdfJson json(flat);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // Collected in page order and compared as a whole list, so a widget left behind, a lost
        // annotation and a changed order each fail the check.
        QStringList subtypes;
        for (const QJsonObject& annotation : json.annotations(0)) subtypes << annotation.value("/Subtype").toString();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(subtypes, (QStringList{"/Link", "/Square"}));
        // The link comes first in the list checked above. Its action may be written in place or as
        // a reference to another object; a string here is such a reference and has to be looked
        // up.
        const QJsonValue action = json.annotations(0).value(0).value("/A");
        const QJsonObject link = action.isString() ? json.object(action.toString()) : action.toObject();
        QCOMPARE(link.value("/URI").toString(), QString("u:https://example.org/terms"));

        // Draws the flattened file with pdftoppm and loads the picture; pdftoppm adds ".png" to
        // the base name itself. The number of options goes into the name, so the call with one
        // option and the call with none write different files. At 72 dpi one pixel is one point,
        // which lets the rectangles below use page coordinates.
        const auto drawn = [&](const QStringList& options) {
            const QString base = dir_.filePath("reviewed-flat-" + QString::number(options.size()));
            run("pdftoppm", options + QStringList{"-r", "72", "-png", "-singlefile", flat, base});
            return QImage(base + ".png");
        };
        // Counts the pixels in the area that satisfy `wanted`, adding its true or false as 1 or 0.
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // "<=".
        const auto count = [](const QImage& page, const QRect& area, auto wanted) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += wanted(QColor(page.pixel(x, y)));
            return n;
        };
        const auto dark = [](const QColor& c) { return c.lightness() < 128; };
        const auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
        // PDF counts y up from the bottom and images count down from the top, so a top edge at y
        // 710 becomes row 792 - 710 = 82. The text area lies 2 points inside the field's /Rect and
        // the box area 1 point inside, which keeps anything drawn along the edges out of the
        // count.
        const QRect text_field(222, 792 - 710, 296, 18), box(221, 792 - 665, 14, 14);
        // Two points larger than the Square's /Rect on each side, so the whole red border falls
        // inside.
        const QRect comment(58, 792 - 526, 264, 48);
        // Without annotations only page content is drawn, so ink found in the field areas was
        // really flattened into the page.
        const QImage content = drawn({"-hide-annotations"});
        QVERIFY(!content.isNull());
        QVERIFY(count(content, text_field, dark) > 40);
        QVERIFY(count(content, box, dark) > 10);
        QCOMPARE(count(content, comment, red), 0);
        // The frame is 257 by 41 points with a 3 point line, roughly 2 * (257 + 41) * 3 = 1788 red
        // pixels, so 200 leaves ample room for edge smoothing.
        QVERIFY(count(drawn({}), comment, red) > 200);
    }

    // The page as the viewer draws it shows what the fields hold: typed text in the text field, the tick.
    void drawnPageShowsTheFieldsValues() {
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        // Renders the page anew on each call, so it sees fills made since the last one. Scale 1.0
        // gives one pixel per point; another scale would need the rectangles scaled as well.
        auto dark_in = [&](const QRect& area) {
            const QImage page = tab.bridge().render_page(0, 1.0f);
            int dark = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) dark += qGray(page.pixel(x, y)) < 128;
            }
            return dark;
        };
        const QRect text_field(222, 792 - 710, 296, 18), box(221, 792 - 665, 14, 14);
        // Both areas must start without dark pixels, or the counts after the fills would prove
        // nothing.
        QCOMPARE(dark_in(text_field), 0);
        QCOMPARE(dark_in(box), 0);
        QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "name"}, {"value", "Peggy Quayle"}}).ok);
        QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "agree"}, {"value", true}}).ok);
        QVERIFY(dark_in(text_field) > 40);
        QVERIFY(dark_in(box) > 10);
    }

    // The document keeps one form environment while its page list changes under it: after each change the
    // form page, wherever it now is, draws the value filled before the change, takes a new value and draws it,
    // and the form still flattens.
    void fieldsStillDrawAndFillAfterThePageListChanges_data() {
        // The second column is the form page's index after the change. An inserted or moved blank
        // page pushes it from 0 to 1; deleting the blank page brings it back to 0; an appended
        // file or a copy lands behind it and leaves it at 0.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("form_page");
        QTest::newRow("page inserted before") << "insert" << 1;
        QTest::newRow("page before deleted") << "delete" << 0;
        QTest::newRow("pages moved") << "move" << 1;
        QTest::newRow("file appended") << "import" << 0;
        QTest::newRow("form page copied") << "copy" << 0;
    }

    void fieldsStillDrawAndFillAfterThePageListChanges() {
        QFETCH(QString, change);
        QFETCH(int, form_page);
        // Drives the bridge directly, without handler or tab, since the page changes and the fills
        // must all happen on one open document.
        PdfiumBridge bridge;
        QVERIFY(bridge.open(form_));
        const QRect text_field(222, 792 - 710, 296, 18);
        auto dark_in = [&](int page) {
            const QImage image = bridge.render_page(page, 1.0f);
            int dark = 0;
            for (int y = text_field.top(); y <= text_field.bottom(); ++y)
                for (int x = text_field.left(); x <= text_field.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
            return dark;
        };
        QCOMPARE(dark_in(0), 0);
        QVERIFY(bridge.fill_form_field("name", "Peggy Quayle").ok());
        // Dark pixel count for "Peggy Quayle", the measure for the rest of the test: equal after
        // the page change, larger once a longer name is filled in.
        const int filled = dark_in(0);
        QVERIFY(filled > 40);
        if (change == "insert") {
            QVERIFY(bridge.insert_page(0, 612, 792));
        } else if (change == "delete") {
            QVERIFY(bridge.insert_page(0, 612, 792));
            // Draws the form page at its shifted index before the blank page goes, so the deletion
            // happens after the page has been in use at index 1.
            QVERIFY(dark_in(1) > 40);
            QVERIFY(bridge.delete_page(0));
        } else if (change == "move") {
            QVERIFY(bridge.insert_page(1, 612, 792));
            // The blank page sits at index 1 and the form page moves from 0 to 1, so the two
            // change places.
            QVERIFY(bridge.move_page(0, 1));
        } else if (change == "import") {
            // Appends the blank form from disk, so the document then holds two pages that both
            // come from a form with the same field names.
            QVERIFY(bridge.merge_from(form_));
            QCOMPARE(bridge.page_count(), 2);
        } else {
            QVERIFY(bridge.copy_page(0, 1));
        }
        // An exact match, not a threshold: the same value drawn by the same renderer must give the
        // same pixels wherever the page now stands.
        QCOMPARE(dark_in(form_page), filled);
        const Status refill = bridge.fill_form_field("name", "Jenny O'Brien-Quayle, Esq.");
        QVERIFY2(refill.ok(), qPrintable(refill.reason()));
        // The new name has 26 characters against 12 before, so it must leave more ink. An equal
        // count would mean the old value is still being drawn.
        QVERIFY(dark_in(form_page) > filled);
        QCOMPARE(bridge.form_fields().value(0).value, QString("Jenny O'Brien-Quayle, Esq."));
        QList<int> flattened;
        QVERIFY(bridge.flatten_form_fields(&flattened).ok());
        // Flattening reports the indexes of the pages it changed, and the form page's present
        // index must be among them. The failure message shows the first one, or -1 if the list is
        // empty.
        QVERIFY2(flattened.contains(form_page), qPrintable(QString::number(flattened.value(0, -1))));
        QVERIFY(dark_in(form_page) > filled);  // the value is page content now
    }

    // A fill that cannot be done says why and leaves the document as it was.
    void refusedFillChangesNothing_data() {
        // Each row is refused for a different cause: an unknown field, a value outside the
        // choices, a value of the wrong kind. The reason only has to occur within the error text.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such field") << "surname" << QVariant("Quayle") << "no field named \"surname\"";
        QTest::newRow("not a choice") << "colour" << QVariant("Purple") << "not one of the field's choices";
        QTest::newRow("box given words") << "agree" << QVariant("perhaps") << "check box takes true or false";
    }

    void refusedFillChangesNothing() {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, reason);
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        QSignalSpy errors(&form, &FormHandler::form_error);
        const HandlerResult r = send(form, cmd::FORM_FILL, {{"field_name", field}, {"value", value}});
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        // The refusal is reported twice over, in the returned result and by exactly one signal.
        QCOMPARE(errors.size(), 1);
        QVERIFY(!state.state_for_tab(kTab).modified);
        // Read from the bridge rather than the handler, so the check is on the document itself:
        // the box still off, the drop-down still Red.
        const QList<FormFieldRecord> fields = tab.bridge().form_fields();
        QCOMPARE(fields[1].checked, false);
        QCOMPARE(fields[2].value, QString("Red"));
    }

    void lockedFormIsNotFilled() {
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        QVERIFY(send(form, cmd::FORM_LOCK).ok);
        const HandlerResult r = send(form, cmd::FORM_FILL, {{"field_name", "name"}, {"value", "Quentin"}});
        QCOMPARE(r.error, QString("Form locked"));
        QVERIFY(!state.state_for_tab(kTab).modified);
        QVERIFY(send(form, cmd::FORM_UNLOCK).ok);
        // The same fill that was refused now succeeds, so the lock alone was the cause.
        QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "name"}, {"value", "Quentin"}}).ok);
        QCOMPARE(tab.bridge().form_fields()[0].value, QString("Quentin"));
    }

    // Values go out to a JSON file and come back into a fresh copy of the form.
    void formDataRoundTripsThroughJson() {
        // The inner block ends the first tab before the second registers under the same id. Its
        // document is never saved, so the JSON file is the only way the values can reach the
        // second tab.
        const QString data = dir_.filePath("values.json");
        {
            RegisteredTab tab(kTab, form_);
            UIStateManager state;
            show_tab(state, kTab, 1, 0);
            FormHandler form(nullptr, &state);
            QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "name"}, {"value", "Judy Gray"}}).ok);
            QVERIFY(send(form, cmd::FORM_FILL, {{"field_name", "agree"}, {"value", true}}).ok);
            const HandlerResult r = send(form, cmd::FORM_EXPORT_DATA, {{"path", data}});
            QVERIFY2(r.ok, qPrintable(r.error));
        }
        QFile file(data);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One JSON object keyed by field name, with the check box as a real boolean, not a string.
        const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(values.value("name").toString(), QString("Judy Gray"));
        QCOMPARE(values.value("agree").toBool(), true);
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        FormHandler form(nullptr, &state);
        const HandlerResult r = send(form, cmd::FORM_JSON_IMPORT, {{"path", data}});
        QVERIFY2(r.ok, qPrintable(r.error));
        // Three although only two fields were filled: the drop-down's Red is exported and brought
        // back too.
        QCOMPARE(r.data.value("count").toInt(), 3);
        const QList<FormFieldRecord> fields = tab.bridge().form_fields();
        QCOMPARE(fields[0].value, QString("Judy Gray"));
        QVERIFY(fields[1].checked);
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    // A page with three images of different sizes and colours: each asked image comes out at its own pixel
    // size with its own pixels (the page lists all three), so the export takes the image it is asked for.
    void exportedImageHasItsPixelSize_data() {
        // The rows repeat the sizes and colours of `placed` in the test below, and the index is
        // the position there. Change both together.
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("first") << 0 << QSize(123, 77) << QColor(200, 30, 40);
        QTest::newRow("second") << 1 << QSize(40, 90) << QColor(30, 160, 60);
        QTest::newRow("third") << 2 << QSize(64, 64) << QColor(240, 200, 20);
    }

    void exportedImageHasItsPixelSize() {
        QFETCH(int, index);
        QFETCH(QSize, size);
        QFETCH(QColor, colour);
        const QList<std::pair<QSize, QColor>> placed{
            {{123, 77}, QColor(200, 30, 40)}, {{40, 90}, QColor(30, 160, 60)}, {{64, 64}, QColor(240, 200, 20)}};
        const QString pdf = dir_.filePath("pictures.pdf");
        // Built by whichever row runs first and reused by the others. The block also ends the
        // painter and then the writer, which completes the file before pdfimages reads it.
        if (!QFile::exists(pdf)) {
            QPdfWriter writer(pdf);
            // At 72 dpi one painter unit is one point.
            writer.setResolution(72);
            QPainter painter(&writer);
            double x = 60;
            for (const auto& [pixels, fill] : placed) {
                QImage picture(pixels, QImage::Format_RGB32);
                picture.fill(fill);
                // A dark corner, so the image's orientation is checked too.
                QPainter(&picture).fillRect(QRect(0, 0, 10, 10), QColor(20, 20, 20));
                // Drawn at one and a half times its pixel size: the first image covers 184.5 by
                // 115.5 points but has 123 by 77 pixels. An export that took the size on the page
                // instead of the stored pixels would fail the size check.
                painter.drawImage(QRectF(x, 100, pixels.width() * 1.5, pixels.height() * 1.5), picture);
                x += pixels.width() * 1.5 + 20;
            }
        }
        const QString listed = run("pdfimages", {"-list", pdf});
        for (const auto& [pixels, fill] : placed) {
            // Looks for width and height as neighbouring columns. The white space on both sides
            // keeps 40 from matching inside a longer number such as 140.
            const QString row = QStringLiteral("\\s%1\\s+%2\\s").arg(pixels.width()).arg(pixels.height());
            QVERIFY2(listed.contains(QRegularExpression(row)), qPrintable(listed));
        }
        RegisteredTab tab(kTab, pdf);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        ImageHandler images(nullptr, &state);
        const QString out = dir_.filePath(QStringLiteral("picture-%1.png").arg(index));
        const HandlerResult r =
            images.on_signal(command(cmd::IMG_EXPORT, {{"path", out}, {"page", 0}, {"index", index}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        // The answer lists all the page's images, even though one was asked for and written.
        QCOMPARE(r.data.value("images").toList().size(), 3);
        const QImage back(out);
        QCOMPARE(back.size(), size);
        // The centre lies outside the 10 by 10 dark corner even in the narrowest image, where it
        // is at (20, 45). The tolerance of 8 per channel leaves room for lossy image coding.
        const QColor middle(back.pixel(size.width() / 2, size.height() / 2));
        QVERIFY2(qAbs(middle.red() - colour.red()) <= 8 && qAbs(middle.green() - colour.green()) <= 8 &&
                     qAbs(middle.blue() - colour.blue()) <= 8,
                 qPrintable(middle.name()));
        // (3, 3) lies in the dark corner only if the image is the right way up. The three fill
        // colours have lightness 95 or more, so a flipped export would exceed 60.
        QVERIFY(QColor(back.pixel(3, 3)).lightness() < 60);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    void exportOfAMissingImageWritesNothing() {
        RegisteredTab tab(kTab, form_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        ImageHandler images(nullptr, &state);
        const QString out = dir_.filePath("none.png");
        // The form page holds no images, and no index is given. The command must fail before it
        // creates the output file.
        const HandlerResult r = images.on_signal(command(cmd::IMG_EXPORT, {{"path", out}, {"page", 0}}));
        QVERIFY(!r.ok);
        QVERIFY2(r.error.contains("no images"), qPrintable(r.error));
        QVERIFY(!QFile::exists(out));
    }
};

}  // namespace test_form_image_tools

// The macro expands outside the namespace, so the class needs its full name. The .moc include has
// to follow because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(test_form_image_tools::TestFormImageTools)
#include "test_form_image_tools.moc"
