/*
 * Runs the dialogs of the page-list commands and turns the answers into command payloads. A flow
 * asks its questions in turn, returns at the first one cancelled, checks what was typed and only
 * then calls `send`, once. The delete flow also takes the page count from the open document and
 * has parse_delete_pages judge the input before it asks for confirmation.
 */
#include "ui/base/doc_ops_flows.h"

#include <QCoreApplication>
#include <QSet>
#include <QStandardPaths>
#include <QVariantList>

#include "bridge/bridge_manager.h"
#include "bridge/ipdf_bridge.h"
#include "handlers/page_command_ids.h"
#include "handlers/tab_document.h"

namespace pelmar::ui::base::doc_ops {
namespace {

// Free functions have no QObject::tr, so the context is given by hand. Translations are looked up
// under exactly this string.
QString tr(const char* text) {
    return QCoreApplication::translate("pelmar::ui::base::doc_ops", text);
}

// A list of variants lets the reader of the payload take the pages with toList().
QVariantList to_variant_list(const QList<int>& values) {
    QVariantList list;
    list.reserve(values.size());
    for (int v : values) list << v;
    return list;
}

}  // namespace

QString documents_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

IPdfBridge* open_bridge(int tab) {
    IPdfBridge* bridge = BridgeManager::instance().get_by_tab(tab);
    return bridge && bridge->is_open() ? bridge : nullptr;
}

QSizeF page_size_or_default(IPdfBridge* bridge, int page) {
    const QSizeF fallback(595, 842);
    if (!bridge || !bridge->is_open() || bridge->page_count() <= 0) return fallback;
    const QSizeF size = bridge->page_size(page);
    // One bad side discards the whole size: 0 x 500 gives 595 x 842, not 595 x 500.
    return size.width() > 0 && size.height() > 0 ? size : fallback;
}

void run_merge(QWidget* parent, const Send& send) {
    const QString filter = tr("PDF Files (*.pdf)");
    const QStringList inputs =
        prompts().open_files(parent, tr("Select PDF Files to Merge"), documents_folder(), filter);
    if (inputs.isEmpty()) return;
    const QString output = prompts().save_file(parent, tr("Save Merged PDF"), documents_folder(), filter);
    if (output.isEmpty()) return;
    // Each path value goes out under two keys; keep the pairs equal when changing either.
    send(cmd::DOC_MERGE_FILES, {{QStringLiteral("in_paths"), inputs},
                                {QStringLiteral("in"), inputs},
                                {QStringLiteral("out_path"), output},
                                {QStringLiteral("out"), output}});
}

void run_split(QWidget* parent, const Send& send) {
    const QString folder = prompts().existing_folder(parent, tr("Select Output Folder"), documents_folder());
    if (folder.isEmpty()) return;
    // An empty optional means the prompt was cancelled and ends the flow quietly. An accepted but
    // empty prefix is a real value and goes on to the name check, which refuses it with a warning.
    const std::optional<QString> prefix =
        prompts().text(parent, tr("Split to Files"), tr("Filename prefix:"), QStringLiteral("page"));
    if (!prefix) return;
    // The prefix becomes part of every file name in the chosen folder; it must never lead elsewhere.
    if (!is_plain_file_name(*prefix)) {
        warn(parent, tr("Split to Files"),
             tr("The file name prefix must be a plain file name, without folders."));
        return;
    }
    send(cmd::DOC_SPLIT_PAGES, {{QStringLiteral("out_dir"), folder},
                                {QStringLiteral("dir"), folder},
                                {QStringLiteral("prefix"), *prefix}});
}

void run_extract(QWidget* parent, const ExtractRequest& request, const Send& send) {
    const auto& hook = dialog_hooks().extract_pages;
    // The hook is shared through dialog_hooks() and has to be installed before this flow runs;
    // calling an empty std::function would throw.
    if (!hook) {
        qWarning("[doc_ops] no extract dialog installed");
        return;
    }
    const std::optional<ExtractChoice> choice = hook(parent, request);
    if (!choice) return;
    // The empty test must come first, because is_plain_file_name refuses an empty name, which is
    // allowed here.
    if (!choice->base_name.isEmpty() && !is_plain_file_name(choice->base_name)) {
        warn(parent, tr("Extract Pages"), tr("The base name must be a plain file name, without folders."));
        return;
    }
    send(cmd::DOC_EXTRACT_PAGES, {{QStringLiteral("pages"), to_variant_list(choice->pages)},
                                  {QStringLiteral("format"), choice->format},
                                  {QStringLiteral("mode"), choice->mode},
                                  {QStringLiteral("naming"), choice->naming},
                                  {QStringLiteral("output_folder"), choice->output_folder},
                                  {QStringLiteral("base_name"), choice->base_name},
                                  {QStringLiteral("prefix"), choice->base_name},
                                  {QStringLiteral("dpi"), choice->dpi},
                                  {QStringLiteral("quality"), choice->quality},
                                  {QStringLiteral("content_mode"), choice->content_mode}});
}

// Reads the parts from left to right. With 10 pages, "5, 2,5,x,0" gives the indices 4 and 1: the
// second 5 is a repeat, and x and 0 are skipped. A range such as "1-3" is not a whole number, so
// it is skipped too.
DeletePages parse_delete_pages(const QString& text, int page_count) {
    DeletePages result;
    QSet<int> seen;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int number = part.trimmed().toInt(&ok, 10);
        if (!ok || number < 1) continue;
        if (number > page_count) {
            // Pages collected before the bad number must go as well: "2,12" on 10 pages returns an
            // error and no pages, never a partial list. With a page count of 0 the first positive
            // number already ends here.
            result.pages.clear();
            result.error =
                page_count > 0
                    ? tr("Page %1 does not exist: the document has %2 pages.").arg(number).arg(page_count)
                    : tr("No document open");
            return result;
        }
        if (seen.contains(number)) continue;
        seen.insert(number);
        // The minus binds tighter than <<, so a typed 5 is stored as index 4.
        result.pages << number - 1;
    }
    return result;
}

void run_delete_pages(QWidget* parent, int tab, const Send& send) {
    const QString title = tr("Delete Pages");
    const std::optional<QString> typed =
        prompts().text(parent, title, tr("Pages to delete (e.g. 2,5,7):"), {});
    if (!typed) return;
    const QString input = typed->trimmed();
    if (input.isEmpty()) return;
    IPdfBridge* bridge = open_bridge(tab);
    // No open document counts as 0 pages, so a typed page number is refused with "No document
    // open".
    const DeletePages parsed = parse_delete_pages(input, bridge ? bridge->page_count() : 0);
    if (!parsed.error.isEmpty()) {
        warn(parent, title, parsed.error);
        return;
    }
    // No is the default button, so pressing Enter at once does not delete anything.
    const QMessageBox::StandardButton answer =
        prompts().message(parent, QMessageBox::Warning, tr("Confirm Delete"),
                          tr("Are you sure you want to delete pages: %1?").arg(input),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Input made only of skipped parts, such as "0", gets this far with neither error nor pages.
    // The second test keeps an empty page list from being issued even after a Yes.
    if (answer != QMessageBox::Yes || parsed.pages.isEmpty()) return;
    send(cmd::DOC_DELETE_PAGES, {{QStringLiteral("pages"), to_variant_list(parsed.pages)}});
}

}  // namespace pelmar::ui::base::doc_ops
