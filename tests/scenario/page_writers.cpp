/*
 * Drives the window through simulated input to write a document or its pages to disk, then polls
 * for the result. Answers for choosers go into the queues of `s.prompts()` and dialog handlers
 * into its `on_exec` before the key, menu or button that needs them, because the prompt may come
 * up while that input is handled. Success is judged by a non-empty file or a higher page count,
 * not by what the program reports.
 */
#include "tests/scenario/page_writers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "ui/main_window/main_window.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::scenario {

// `copy` should not exist with content beforehand: the wait checks only for a size above zero, so
// an older file would end it at once.
bool save_as(Scenario& s, const QString& copy) {
    s.prompts().files.enqueue(copy);
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+S")))) return false;
    return Scenario::wait([&] { return QFileInfo(copy).size() > 0; });
}

bool print_to(Scenario& s, const QString& out) {
    // `out` is captured by value because the handler is stored in the prompts and not cleared
    // here, so it can outlive this call.
    s.prompts().on_exec = [out](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        // 0 equals `QDialog::Rejected`, so a dialog of another kind is answered as cancelled.
        if (!print) return 0;
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(out);
        return int(QDialog::Accepted);
    };
    if (!s.input().key(QKeySequence::Print)) return false;
    return Scenario::wait([&] { return QFileInfo(out).size() > 0; });
}

bool export_pages_as_pdf(Scenario& s, const QString& out) {
    s.prompts().files.enqueue(out);
    s.prompts().on_exec = [](QDialog& dialog) {
        auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("export_path"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        if (!path || !buttons) return 0;
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().startsWith(QLatin1String("Choose"))) button->click();
        // The path must be filled in before OK is clicked; if the chooser's answer did not arrive,
        // the export is given up here.
        if (path->text().isEmpty()) return 0;
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->click();
        return dialog.result();
    };
    if (!s.choose({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Pages as PDF...")}))
        return false;
    return Scenario::wait([&] { return QFileInfo(out).size() > 0; });
}

QString extract_current_page(Scenario& s) {
    const auto extracted = [&] {
        QStringList found;
        QDirIterator it(s.folder(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The size test passes over a file that has been created but not yet filled, so a
            // later poll picks it up.
            if (file.contains(QLatin1String("_extracted/")) && QFileInfo(file).size() > 0) found << file;
        }
        return found;
    };
    // Files an earlier extract wrote are not this one's.
    const QStringList earlier = extracted();
    s.prompts().on_exec = [](QDialog& dialog) {
        auto* button = dialog.findChild<QPushButton*>(QStringLiteral("extract_button"));
        if (!button) return 0;
        button->click();
        return dialog.result();
    };
    if (!s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->extract_action)) return {};
    QString written;
    Scenario::wait([&] {
        for (const QString& file : extracted())
            if (!earlier.contains(file)) written = file;
        return !written.isEmpty();
    });
    XInput::settle(800);
    return written;
}

QString split_to_files(Scenario& s, const QString& folder, const QString& prefix) {
    s.prompts().files.enqueue(folder);
    s.prompts().texts.enqueue(prefix);
    if (!s.choose({QStringLiteral("File"), QStringLiteral("Document Operations"),
                   QStringLiteral("Split to Files...")}))
        return {};
    // With the prefix "part" this is `folder`/part_0001.pdf. Only this file is waited for, so
    // later pages may still be unwritten on return.
    const QString first = folder + QStringLiteral("/") + prefix + QStringLiteral("_0001.pdf");
    return Scenario::wait([&] { return QFileInfo(first).size() > 0; }) ? first : QString();
}

bool duplicate_current_page(Scenario& s) {
    const int pages = s.viewer() ? s.viewer()->page_count() : 0;
    if (pages == 0 || !s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->duplicate_action))
        return false;
    // The viewer is fetched anew at each poll, and the count must match exactly: from 3 pages,
    // only 4 passes.
    return Scenario::wait([&] { return s.viewer() && s.viewer()->page_count() == pages + 1; });
}

}  // namespace pelmar::scenario
