// The print, export, compare, text recognition and signature entries in the real window on a private X server:
// keys typed through the X server's test extension where the entry has one, the menu's action otherwise, the
// dialogs answered through the prompts seam, and the outcome read back with poppler's pdftotext and pdfsig, Qt's
// image reader and the find command. Without Xvfb the test reports a skip (exit code 77).
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "handlers/compare_handler.h"
#include "handlers/ocr_handler.h"
#include "handlers/print_handler.h"
#include "handlers/search_handler.h"
#include "handlers/sign_handler.h"
#include "handlers/tool_command_ids.h"
#include "menu_rig.h"
#include "tests/main_window/window_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/xvfb_server.h"
#include "ui/statusbar/status_bar.h"

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite our own declarations.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace pelmar;

namespace {

// Presses `key` with the modifiers held, as the keyboard would, through the XTEST extension.
bool type_key(KeySym key, bool control, bool shift = false) {
    // The null name makes Xlib take the display from the DISPLAY variable. The keys go to the
    // server and from there to whichever window has the focus, not to a chosen widget, so the
    // caller must have an active window first.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // XTEST takes key codes, not symbols. XKeysymToKeycode gives 0 for a symbol that the keyboard
    // map lacks.
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L), sh = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode letter = XKeysymToKeycode(display, key);
    // The modifiers go down before the letter and come up after it in reverse order. Ctrl+Shift+C
    // is Ctrl down, Shift down, C down, C up, Shift up, Ctrl up. A modifier left down would stay
    // held on the server and colour the next key typed.
    if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, sh, True, CurrentTime);
    XTestFakeKeyEvent(display, letter, True, CurrentTime);
    XTestFakeKeyEvent(display, letter, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display, sh, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    // True says that the letter has a key code, not that the window has acted on it: Qt handles
    // the key later, in its own event loop.
    return letter != 0;
}

// Runs a program to its end, at most 60 seconds, and gives back its output and error text as one
// string. A program that cannot be started gives no output, so callers judge by the text or by the
// files left behind.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAll());
}

// The menu action whose text (without "&") is `text`, anywhere in the window's menu bar.
QAction* menu_action(QMainWindow& window, const QString& text) {
    // The search goes down through the submenus, and the first match wins. The text must match
    // exactly, with the "…" of entries such as "Add Signature…"; remove works on a copy, so the
    // action keeps its mnemonic.
    for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
        if (action->text().remove('&') == text) return action;
    }
    return nullptr;
}

// Answers the print dialog with a PDF file and the export dialog with a file and a resolution; records every
// other dialog's title and, for the signature list, its status cells.
class ToolPrompts : public test::FakePrompts {
public:
    // These three are read while the dialog is being answered, so a test sets them before it
    // starts the tool.
    QString print_file;
    QString export_file;
    int export_dpi = 100;
    // Grows with each signature table shown and is not emptied between dialogs.
    QStringList signature_statuses;

    // Answers with the oldest queued text. An empty queue gives no value, which differs from an
    // empty password.
    std::optional<QString> secret(QWidget*, const QString& title, const QString&) override {
        asked << title;
        if (texts.isEmpty()) return std::nullopt;
        return texts.dequeue();
    }

    // Answers at once without running the dialog: it is told apart by its class or by a named
    // child, filled in, and its result returned. A dialog that matches none of the cases is
    // rejected.
    int exec(QDialog& dialog) override {
        dialogs << dialog.windowTitle();
        if (auto* print = qobject_cast<QPrintDialog*>(&dialog)) {
            // Changes the dialog's own printer object, so the job goes to a PDF file and needs no
            // installed printer.
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(print_file);
            return QDialog::Accepted;
        }
        if (auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("export_path"))) {
            path->setText(export_file);
            // A spin box clamps to its range, so export_dpi has to lie within it to be used as
            // given.
            dialog.findChild<QSpinBox*>(QStringLiteral("export_dpi"))->setValue(export_dpi);
            return QDialog::Accepted;
        }
        if (auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("signature_table"))) {
            // The statuses are only read, in row order, from the third column; the dialog then
            // ends as rejected.
            for (int row = 0; row < table->rowCount(); ++row) signature_statuses << table->item(row, 2)->text();
        }
        return QDialog::Rejected;
    }
};

// The real window with the tool handlers registered as the program registers them.
struct ToolWindow {
    ToolWindow()
        : rig([this](CommandRouter& router) {
              router.register_handler(QStringLiteral("print"), &print);
              router.register_handler(QStringLiteral("compare"), &compare);
              router.register_handler(QStringLiteral("ocr"), &ocr);
              router.register_handler(QStringLiteral("sign"), &sign);
              router.register_handler(QStringLiteral("search"), &search);
          }) {
        auto& w = rig.window();
        w.setGeometry(0, 0, 1200, 900);
        w.show();
        w.activateWindow();
    }

    // Opens `pdf` in the window through its File › Open key.
    bool open(test::FakePrompts& prompts, const QString& pdf) {
        // The answer is queued before the key is typed, because the file chooser asks for it as
        // soon as Ctrl+O is handled.
        prompts.files << pdf;
        if (!QTest::qWaitForWindowActive(&rig.window()) || !type_key(XK_o, true)) return false;
        // Waits with the event loop running until the status bar shows the bare file name,
        // "three.pdf" for a full path ending in it; false after 10 seconds.
        return QTest::qWaitFor([&] { return rig.window().status_bar()->file_name_text() == QFileInfo(pdf).fileName(); },
                               10000);
    }

    // The handlers stand before rig because members are built in order of declaration: they exist
    // when rig's callback registers their addresses, and they outlive rig on the way down.
    PrintHandler print{&test::WindowRig::default_bridge(), nullptr};
    CompareHandler compare{&test::WindowRig::default_bridge(), nullptr};
    OcrHandler ocr{&test::WindowRig::default_bridge(), nullptr};
    SignHandler sign{&test::WindowRig::default_bridge(), nullptr};
    SearchHandler search{&test::WindowRig::default_bridge(), nullptr};
    test::WindowRig rig;
};

// One entry per page, so changing entry 1 changes page 2. "Peggy" stands in one entry only, which
// lets the search test expect exactly one hit.
const QStringList kSentences = {"Jumping foxes quickly grab the yellow gloves.",
                                "Every morning, Peggy reads the weather report.",
                                "Quiet hikers enjoy the misty valley before sunrise."};

}  // namespace

// Each test has its own window and prompts; what they share is the temporary folder and three.pdf,
// and their output goes to other files in that folder.
class TestToolFlowsXvfb : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString three_;

private slots:
    void initTestCase() {
        // Qt Test runs this before the tests and skips them all if it fails, so they can rely on
        // three_.
        QVERIFY(dir_.isValid());
        three_ = dir_.filePath("three.pdf");
        QVERIFY(test::make_text_pdf(three_, kSentences));
    }

    void printToPdfFileHasThePages() {
        ToolPrompts prompts;
        prompts.print_file = dir_.filePath("printed.pdf");
        ToolWindow window;
        QVERIFY(window.open(prompts, three_));
        // The spy has to be connected before the key is typed. The key itself is handled once wait
        // runs the event loop.
        QSignalSpy finished(&window.print, &PrintHandler::print_finished);
        QVERIFY(type_key(XK_p, true));
        QVERIFY(finished.wait(20000));
        // The "-" sends the text to standard output, where run collects it. Pages printed as mere
        // pictures would give no sentences.
        const QString text = run("pdftotext", {prompts.print_file, "-"});
        for (const QString& sentence : kSentences) QVERIFY2(text.contains(sentence), qPrintable(text));
    }

    void exportPngHasTheChosenResolution() {
        ToolPrompts prompts;
        prompts.export_file = dir_.filePath("page.png");
        prompts.export_dpi = 100;
        ToolWindow window;
        QVERIFY(window.open(prompts, three_));
        QSignalSpy finished(&window.print, &PrintHandler::export_finished);
        QAction* png = window.rig.window().findChild<QAction*>(QStringLiteral("export_png"));
        QVERIFY(png && png->isEnabled());
        // wait counts only signals that come after it starts, so this relies on the export
        // finishing after trigger has returned.
        png->trigger();
        QVERIFY(finished.wait(20000));
        const QImage image(prompts.export_file);
        // 8.5 x 100 gives 850 and 11 x 100 gives 1100, with one pixel left for rounding. A missing
        // or unreadable file loads as a 0 x 0 image and fails here too.
        QVERIFY(qAbs(image.width() - 850) <= 1 && qAbs(image.height() - 1100) <= 1);  // Letter at 100 dpi
    }

    void compareListsTheDifferingPage() {
        const QString other = dir_.filePath("other.pdf");
        QStringList changed = kSentences;
        changed[1] = "Every evening, Peggy reads the weather report.";
        QVERIFY(test::make_text_pdf(other, changed));
        ToolPrompts prompts;
        ToolWindow window;
        QVERIFY(window.open(prompts, three_));
        // Queued only now, since open adds three_ itself: Ctrl+O gets three_ and the compare
        // command's chooser gets this file.
        prompts.files << other;
        QSignalSpy found(&window.compare, &CompareHandler::differences_found);
        QVERIFY(type_key(XK_c, true, true));
        QVERIFY(found.wait(20000));
        QListWidget* list = nullptr;
        // Looked up again on each try, as the list may appear later than the signal. The single
        // row then shows that the two equal pages are not listed.
        QTRY_VERIFY((list = window.rig.window().findChild<QListWidget*>(QStringLiteral("compare_differences"))));
        QCOMPARE(list->count(), 1);
        QVERIFY2(list->item(0)->text().startsWith("Page 2 ↔ page 2"), qPrintable(list->item(0)->text()));
    }

    void ocrMakesTheScanFindableAndSaved() {
        // A scan: the typed page drawn at 300 dpi and placed as an image, with no text.
        const QString scan = dir_.filePath("scan.pdf");
        {
            // The block ends the painter first and the writer after it, which completes the file
            // before the window opens it.
            PdfiumBridge typed;
            QVERIFY(typed.open(three_));
            // Pages count from 0 here, so 1 is the page with "Peggy". PDF has 72 points to the
            // inch: 612 x 792 points times 300/72 gives 2550 x 3300 pixels.
            const QImage image = typed.render_page(1, 300.0f / 72);
            QPdfWriter writer(scan);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setPageMargins({0, 0, 0, 0});
            // At 300 dpi and without margins one painter unit is one image pixel, so the picture
            // covers the whole Letter page.
            writer.setResolution(300);
            QPainter painter(&writer);
            painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
        }
        ToolPrompts prompts;
        ToolWindow window;
        QVERIFY(window.open(prompts, scan));
        QSignalSpy recognised(&window.ocr, &OcrHandler::pages_recognised);
        // Serves only to put the handler's own message into the failure text.
        QSignalSpy errors(&window.ocr, &OcrHandler::ocr_error);
        QAction* ocr_page = menu_action(window.rig.window(), "OCR Page");
        QVERIFY(ocr_page);
        ocr_page->trigger();
        QVERIFY2(recognised.wait(120000), qPrintable(errors.isEmpty() ? QString() : errors[0][0].toString()));
        QSignalSpy searched(&window.search, &SearchHandler::search_finished);
        window.rig.router().issue(cmd::VIEW_SEARCH, 0, "Menu", {{"query", "Peggy"}});
        // The search may finish inside issue or later; wait alone would miss a signal already
        // emitted.
        QVERIFY(!searched.isEmpty() || searched.wait(10000));
        QCOMPARE(searched.last()[0].toInt(), 1);
        // The search above ran on the open document; Ctrl+S now puts the text into scan.pdf. The
        // file is read again and again until the saved text turns up.
        QVERIFY(type_key(XK_s, true));
        QTRY_VERIFY_WITH_TIMEOUT(run("pdftotext", {scan, "-"}).contains("Peggy reads the weather"), 20000);
    }

    void signThenChangeAByte() {
        const QString key = dir_.filePath("k.pem"), cert = dir_.filePath("c.pem"), p12 = dir_.filePath("id.p12");
        // A self-signed certificate; -nodes leaves the key without a passphrase, so openssl does
        // not stop to ask for one.
        run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-days", "2", "-nodes",
                        "-subj", "/CN=Window Signer"});
        run("openssl", {"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", "pass:pw"});
        // Stands for both openssl runs, since the second needs the key and certificate files of
        // the first.
        QVERIFY(QFile::exists(p12));
        const QString signed_path = dir_.filePath("signed.pdf");
        ToolPrompts prompts;
        ToolWindow window;
        QVERIFY(window.open(prompts, three_));
        // Queued in the order the signing flow asks: the identity file, then the file to write.
        // The text is the password given to openssl above.
        prompts.files << p12 << signed_path;
        prompts.texts << "pw";
        QSignalSpy signed_(&window.sign, &SignHandler::document_signed);
        QAction* add = menu_action(window.rig.window(), "Add Signature…");
        QVERIFY(add);
        add->trigger();
        QVERIFY(signed_.wait(20000));
        const QString report = run("pdfsig", {signed_path});
        QVERIFY2(report.contains("Signature is Valid") && report.contains("Window Signer"), qPrintable(report));

        // One byte of the signed part changed: Verify reports it.
        QFile file(signed_path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // One byte replaced by another keeps the length, so the offsets and the signed range still
        // fit and only the content differs from what was signed.
        bytes[bytes.indexOf("Ghostscript")] = 'H';
        // Reading left the position at the end; without the seek the bytes would be appended
        // instead of written over.
        file.seek(0);
        file.write(bytes);
        file.close();
        QVERIFY(window.open(prompts, signed_path));
        QSignalSpy listed(&window.sign, &SignHandler::signatures_listed);
        menu_action(window.rig.window(), "Verify Signature…")->trigger();
        QVERIFY(listed.wait(20000));
        // Comparing the whole list also shows that exactly one signature was found.
        QTRY_COMPARE(prompts.signature_statuses, QStringList{"Document changed after signing"});
    }
};

int main(int argc, char** argv) {
    // QApplication is built inside the callback because it connects to the display when
    // constructed, and the private server has to be running by then.
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestToolFlowsXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_tool_flows_xvfb.moc"
