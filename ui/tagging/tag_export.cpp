/*
 * Runs one export from start to end: checks the tag list and the format, asks for a file, calls
 * the exporter for the format and reports the outcome. A table row supplies the dialog filter and
 * the messages of each format, while the branches in export_tags() choose the exporter. The checks
 * run in order and each failure ends the export with its own message.
 */
#include "ui/tagging/tag_export.h"

#include <QCoreApplication>

#include "brain/tagging/html_exporter.h"
#include "brain/tagging/xml_exporter.h"
#include "ui/base/prompts.h"

namespace pelmar::ui::panels {

namespace {

// Free functions have no tr() of their own. The context string is part of the translation lookup,
// so changing it would lose the existing translations of these texts.
QString tr(const char* text) {
    return QCoreApplication::translate("pelmar::ui::main_window::TagSidebarManager", text);
}

void tell(QMessageBox::Icon icon, const QString& title, const QString& text) {
    base::prompts().message(nullptr, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

struct ExportFormat {
    const char* name;
    const char* filter;
    const char* success;
    const char* error_title;
    const char* error_text;
};

// The name is both the key callers pass and the file suffix. A new format needs a row here and a
// branch in export_tags(), or it would fall through to the PDF writer.
constexpr ExportFormat kFormats[] = {
    {"xml", "XML Files (*.xml)", "Tags exported to XML successfully!", "Error", "Failed to export XML:\n"},
    {"html", "HTML Files (*.html)", "Tags exported to HTML successfully!", "Error",
     "Failed to export HTML:\n"},
    {"pdf", "PDF Files (*.pdf)", "Tagged PDF saved successfully!", "Export Error", "Failed to write PDF:\n"},
};

const ExportFormat* format_named(const QString& name) {
    for (const ExportFormat& f : kFormats)
        if (name == QLatin1String(f.name)) return &f;
    return nullptr;
}

}  // namespace

QString with_export_suffix(const QString& path, const QString& suffix) {
    // The dot is part of the comparison: for "xml", "notesxml" becomes "notesxml.xml".
    const QString dotted = QLatin1Char('.') + suffix;
    return path.endsWith(dotted, Qt::CaseInsensitive) ? path : path + dotted;
}

void export_tags(const QList<brain::tagging::TagNode>& tags, const QString& format,
                 const QString& source_pdf) {
    if (tags.isEmpty()) {
        tell(QMessageBox::Warning, tr("No Tags"), tr("There are no tags to export."));
        return;
    }
    const ExportFormat* f = format_named(format);
    if (!f) {
        tell(QMessageBox::Warning, tr("Error"), tr("Unknown format"));
        return;
    }
    const QString chosen =
        base::prompts().save_file(nullptr, tr("Export Tags"), QString(), QString::fromLatin1(f->filter));
    if (chosen.isEmpty()) return;
    const QString path = with_export_suffix(chosen, format);

    QString error;
    bool ok = false;
    if (format == QLatin1String("xml")) {
        brain::tagging::XmlExporterOptions options;
        options.title = QStringLiteral("Document");
        ok = brain::tagging::XmlExporter::export_to_file(tags, options, path, &error);
    } else if (format == QLatin1String("html")) {
        ok = brain::tagging::HtmlExporter::export_to_file(tags, brain::tagging::HtmlExporterOptions(), path,
                                                          &error);
    } else {
        // Other names were turned away by format_named(), so this branch is "pdf". The writer
        // takes the source document as well as the tags, hence the need for its path.
        if (source_pdf.isEmpty()) {
            tell(QMessageBox::Warning, tr("Error"), tr("Original PDF path not found."));
            return;
        }
        ok = brain::tagging::TaggedPdfWriter::write_struct_tree(source_pdf, path, tags, &error);
    }
    // The error texts end in a line break, so the exporter's reason appears on a line of its own.
    if (ok)
        tell(QMessageBox::Information, tr("Success"), tr(f->success));
    else
        tell(QMessageBox::Critical, tr(f->error_title), tr(f->error_text) + error);
}

}  // namespace pelmar::ui::panels
