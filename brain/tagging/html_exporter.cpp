/*
 * Turns a flat list of tags into HTML text, either a whole page or a fragment for embedding. Both
 * ways go through render_body(), which opens and closes section elements and passes each tag to
 * render_tag(); that one filters, counts and picks the renderer by type. The renderers append to
 * one shared output string, so the order of calls is the order of the page. Document text is
 * escaped at the point where it is written, and the counters travel along in a Stats object owned
 * by the caller.
 */
#include "brain/tagging/html_exporter.h"

#include "brain/tagging/export_support.h"
#include "brain/tagging/list_grouping.h"
#include "support/logging/log_categories.h"

#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

// A styled piece of a tag's text after neighbouring runs of the same style were joined.
struct MergedRun {
    QString text;
    // 1 is written as a sup element, 2 as a sub element, and other values stay on the baseline.
    std::uint8_t vertical_position = 0;
    bool bold = false;
    bool italic = false;
};

// The class follows the box kind alone, not the tag's type, and an unlisted kind falls back to the
// general callout box.
QString box_class(int box_kind) {
    switch (box_kind) {
        case 11:
            return QStringLiteral("sidebar");
        case 12:
            return QStringLiteral("note");
        case 13:
            return QStringLiteral("example");
        case 14:
            return QStringLiteral("warning");
        case 15:
            return QStringLiteral("tip");
        default:
            return QStringLiteral("callout");
    }
}

// The result starts with a space so that it can be joined straight onto an element name. An empty
// id gives no attribute at all instead of an empty one.
QString id_attribute(const QString& id) {
    return id.isEmpty() ? QString() : QStringLiteral(" id=\"%1\"").arg(id);
}

// Expects upper case, which render_tag() provides. H0 and H9 pass too and are brought into range
// by render_heading(); H10 does not and ends up as a paragraph.
bool is_heading_type(const QString& upper) {
    return upper.size() == 2 && upper[0] == u'H' && upper[1].isDigit();
}

bool is_callout_type(const QString& upper) {
    static const QStringList kTypes = {QStringLiteral("CALLOUT"), QStringLiteral("NOTE"),
                                       QStringLiteral("WARNING"), QStringLiteral("TIP"),
                                       QStringLiteral("EXAMPLE"), QStringLiteral("SIDEBAR")};
    return kTypes.contains(upper);
}

}  // namespace

QString HtmlExporter::escape(const QString& text) {
    // The apostrophe gets its numeric reference because the named form is not defined in HTML 4.
    // Text must pass through here once: a second pass would turn the ampersands of the first into
    // visible text.
    return escape_markup(text, QLatin1StringView("&#39;"));
}

QString HtmlExporter::build_id(const TagNode& tag, const HtmlExporterOptions& options) {
    if (!options.include_ids) return QString();
    // Page 3 and tag 17 with the prefix "t" give "t-3-17".
    return QStringLiteral("%1-%2-%3").arg(options.id_prefix).arg(tag.page).arg(tag.id);
}

QString HtmlExporter::build_style(const TagNode& tag, const HtmlExporterOptions& options) {
    // style_attribute() has escaped its value already; escaping it again here would mangle it.
    return options.inline_styles ? tag.style_attribute() : QString();
}

bool HtmlExporter::should_skip(const TagNode& tag, const HtmlExporterOptions& options) {
    SkipRules rules;
    // Headers and footers share one rule, so either option alone skips both.
    rules.header_footer = options.skip_headers || options.skip_footers;
    rules.page_numbers = options.skip_page_numbers;
    rules.artifacts = options.skip_artifacts;
    rules.table_counts = true;
    return skip_tag(tag, rules);
}

// Leaves the body and html elements open; render_footer() must follow once the content has been
// written.
QString HtmlExporter::render_header(const HtmlExporterOptions& options) {
    QString out;
    if (options.include_doctype) out += QStringLiteral("<!DOCTYPE html>\n");
    out += QStringLiteral("<html");
    if (!options.lang.isEmpty()) out += QStringLiteral(" lang=\"%1\"").arg(escape(options.lang));
    out += QStringLiteral(">\n<head>\n");
    if (options.include_meta) {
        out += QStringLiteral("  <meta charset=\"utf-8\"/>\n");
        out +=
            QStringLiteral("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n");
        if (!options.author.isEmpty()) {
            out += QStringLiteral("  <meta name=\"author\" content=\"%1\"/>\n").arg(escape(options.author));
        }
        if (!options.description.isEmpty()) {
            out += QStringLiteral("  <meta name=\"description\" content=\"%1\"/>\n")
                       .arg(escape(options.description));
        }
    }
    out += QStringLiteral("  <title>%1</title>\n").arg(escape(options.title));
    if (options.embed_css) {
        out += QStringLiteral("  <style>\n");
        out += default_css();
        // The custom rules come after the default ones, so at equal specificity they win.
        if (!options.custom_css.isEmpty()) out += QStringLiteral("\n/* Custom CSS */\n") + options.custom_css;
        out += QStringLiteral("  </style>\n");
    }
    out += QStringLiteral("</head>\n<body>\n");
    return out;
}

QString HtmlExporter::render_footer(const HtmlExporterOptions&) {
    return QStringLiteral("</body>\n</html>\n");
}

QString HtmlExporter::render_runs(const TagNode& tag, const HtmlExporterOptions&, Stats& stats) {
    // Runs take precedence over the tag's plain text, which is used when there are no runs at all.
    // This path leaves run_characters unchanged.
    if (tag.runs.isEmpty()) return escape(tag.text);
    QList<MergedRun> merged;
    merged.reserve(16);
    for (const TagNode::Run& run : tag.runs) {
        // Empty runs are dropped before styles are compared, so they cannot split a word: bold
        // "Har", an empty plain run and bold "bour" become one strong element with "Harbour".
        if (run.text.isEmpty()) continue;
        if (!merged.isEmpty()) {
            MergedRun& last = merged.last();
            if (last.vertical_position == run.script && last.bold == run.bold && last.italic == run.italic) {
                last.text += run.text;
                continue;
            }
        }
        merged.append(MergedRun{run.text, run.script, run.bold, run.italic});
    }
    QString out;
    out.reserve(tag.runs.size() * 2);
    for (const MergedRun& run : std::as_const(merged)) {
        if (run.bold) out += QStringLiteral("<strong>");
        if (run.italic) out += QStringLiteral("<em>");
        if (run.vertical_position == 1) out += QStringLiteral("<sup>");
        if (run.vertical_position == 2) out += QStringLiteral("<sub>");
        out += escape(run.text);
        // Elements close in the reverse of the order they opened in, which keeps them properly
        // nested when a run has several styles.
        if (run.vertical_position == 2) out += QStringLiteral("</sub>");
        if (run.vertical_position == 1) out += QStringLiteral("</sup>");
        if (run.italic) out += QStringLiteral("</em>");
        if (run.bold) out += QStringLiteral("</strong>");
        // Counts the UTF-16 units of the text before escaping, so an ampersand adds 1 and not the
        // length of its reference.
        stats.run_characters += int(run.text.size());
    }
    return out;
}

void HtmlExporter::render_heading(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                  QString& out) {
    // The level is the second character of the type. A type of another length gives 1, and a
    // character that is no digit yields -1, which the clamp raises to 1; H0 becomes h1 and H9
    // becomes h6.
    const int level = std::clamp(tag.type.size() == 2 ? tag.type[1].digitValue() : 1, 1, 6);
    // The rendered text is joined with plus and not passed through arg(), so a "%1" in the
    // document's own text is not taken for a place marker.
    out += QStringLiteral("<h%1").arg(level) + id_attribute(build_id(tag, options)) +
           build_style(tag, options) + QLatin1Char('>') + render_runs(tag, options, stats) +
           QStringLiteral("</h%1>\n").arg(level);
}

void HtmlExporter::render_paragraph(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                    QString& out) {
    const QString id = id_attribute(build_id(tag, options));
    const QString content = render_runs(tag, options, stats);
    // A fully transparent background counts as none. With a visible one the paragraph goes into a
    // box: the style moves to the outer div, while the id stays on the p element.
    if (tag.background.isValid() && tag.background.alpha() > 0) {
        out +=
            QStringLiteral("<div class=\"%1\"%2>\n").arg(box_class(tag.box_kind), build_style(tag, options));
        out += QStringLiteral("  <p") + id + QLatin1Char('>') + content + QStringLiteral("</p>\n</div>\n");
        return;
    }
    out += QStringLiteral("<p") + id + build_style(tag, options) + QLatin1Char('>') + content +
           QStringLiteral("</p>\n");
}

void HtmlExporter::render_list(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                               QString& out) {
    const QString element = tag.list_ordered ? QStringLiteral("ol") : QStringLiteral("ul");
    // Without separate items the tag's whole text becomes the single item of a list, so no content
    // is lost.
    if (tag.list_items.isEmpty()) {
        out += QLatin1Char('<') + element + id_attribute(build_id(tag, options)) +
               QStringLiteral(">\n  <li>") + render_runs(tag, options, stats) + QStringLiteral("</li>\n</") +
               element + QStringLiteral(">\n");
        return;
    }
    // One list element for the whole list; the label each item was printed with is the list's own marker,
    // so it is not repeated in the item's text.
    const auto pad = [](int level, int extra) { return QString(2 * (2 * level + extra), QLatin1Char(' ')); };
    // A stack with one entry per item begun: true when a nested list follows inside it. begin_item
    // pushes and end_item pops, so the walk must pair the two calls, innermost item first.
    QList<bool> open_items;
    ListVisitor v;
    v.begin_list = [&](int level) {
        // Only the outermost list carries the id, since an id must be unique within a page.
        const QString id = level == 0 ? id_attribute(build_id(tag, options)) : QString();
        // An item is indented one step inside its list, and a nested list one step inside its
        // item: list and item get 0 and 2 spaces at level 0, then 4 and 6 at level 1.
        out += pad(level, 0) + QLatin1Char('<') + element + id + QStringLiteral(">\n");
    };
    v.end_list = [&](int level) {
        out += pad(level, 0) + QStringLiteral("</") + element + QStringLiteral(">\n");
    };
    v.begin_item = [&](const TagNode::ListItem& item, int level, bool inner) {
        open_items.append(inner);
        out += pad(level, 1) + QStringLiteral("<li>") + escape(item.text);
        // An item with a nested list stays open, because HTML wants that list inside the li
        // element; end_item closes it later. Other items close at once.
        out += inner ? QStringLiteral("\n") : QStringLiteral("</li>\n");
    };
    v.end_item = [&](int level) {
        if (open_items.takeLast()) out += pad(level, 1) + QStringLiteral("</li>\n");
    };
    // The callbacks hold references to the locals above and to the output string, so they are
    // valid only during this call.
    walk_list(tag, v);
}

void HtmlExporter::render_caption(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                  QString& out) {
    out +=
        QStringLiteral("<figcaption>") + render_runs(tag, options, stats) + QStringLiteral("</figcaption>\n");
}

void HtmlExporter::render_callout(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                  QString& out) {
    // The box is written whether or not the tag has a background, unlike in render_paragraph().
    // Both values go into one arg() call, so a percent sign in the style is not expanded again.
    out += QStringLiteral("<div class=\"%1\"%2>\n  <p>")
               .arg(box_class(tag.box_kind), build_style(tag, options)) +
           render_runs(tag, options, stats) + QStringLiteral("</p>\n</div>\n");
}

void HtmlExporter::render_footnote(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                   QString& out) {
    out += QStringLiteral("<aside class=\"footnote\"") + id_attribute(build_id(tag, options)) +
           QStringLiteral(">\n  <p>") + render_runs(tag, options, stats) + QStringLiteral("</p>\n</aside>\n");
}

void HtmlExporter::render_code(const TagNode& tag, const HtmlExporterOptions&, QString& out) {
    // Takes the plain text and ignores runs, so code carries no bold or italic markup. No line
    // break or indent is put between the tags and the text, since pre would show it.
    out += QStringLiteral("<pre><code>") + escape(tag.text) + QStringLiteral("</code></pre>\n");
}

void HtmlExporter::render_figure(const TagNode& tag, const HtmlExporterOptions& options, QString& out) {
    out += QStringLiteral("<figure") + id_attribute(build_id(tag, options)) + QStringLiteral(">\n");
    // Without an alternative text the figure's own text serves, and then appears both as alt and
    // as the caption below.
    const QString alt = escape(tag.alt_text.isEmpty() ? tag.text : tag.alt_text);
    // The file name is derived from the page number: page 7 gives image-page7.png, relative to the
    // HTML file. The image is only referred to here, not written.
    out += QStringLiteral("  <img src=\"image-page%1.png\" alt=\"").arg(tag.page) + alt +
           QStringLiteral("\"/>\n");
    if (!tag.text.isEmpty())
        out += QStringLiteral("  <figcaption>") + escape(tag.text) + QStringLiteral("</figcaption>\n");
    out += QStringLiteral("</figure>\n");
}

void HtmlExporter::render_table(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                QString& out) {
    // The table's look is written inline whatever inline_styles says, so tables keep their borders
    // in a fragment that comes without the style sheet.
    QString style = QStringLiteral("border-collapse:collapse;width:100%;margin:1em 0;");
    style += tag.border_color.isValid() ? QStringLiteral("border:1px solid %1;").arg(tag.border_color.name())
                                        : QStringLiteral("border:1px solid #ccc;");
    if (tag.background.isValid() && tag.background.alpha() > 0) {
        // Alpha only decides whether a background is written; name() returns the colour as #rrggbb
        // without it.
        style += QStringLiteral("background-color:%1;").arg(tag.background.name());
    }
    out += QStringLiteral("<table") + id_attribute(build_id(tag, options)) +
           QStringLiteral(" style=\"%1\">\n").arg(style);
    if (has_table_structure(tag)) {
        for (const TagNode::TableRow& row : tag.table_rows) {
            out += QStringLiteral("  <tr>\n");
            for (const TagNode::TableCell& cell : row.cells) {
                // Either flag is enough, so a header column works as well as a header row.
                const bool header = row.is_header || cell.is_header;
                const QString element = header ? QStringLiteral("th") : QStringLiteral("td");
                out += QStringLiteral("    <") + element;
                // A span of 1 is the HTML default and is left out. Values of 0 or less are left
                // out too, which matters because rowspan 0 would stretch the cell to the end of
                // its row group.
                if (cell.row_span > 1) out += QStringLiteral(" rowspan=\"%1\"").arg(cell.row_span);
                if (cell.col_span > 1) out += QStringLiteral(" colspan=\"%1\"").arg(cell.col_span);
                out += QStringLiteral(" style=\"border:1px solid #ccc;padding:4px 6px;vertical-align:top;");
                if (header) out += QStringLiteral("font-weight:bold;background:#f5f5f5;");
                out += QStringLiteral("\">") + escape(cell.text) + QStringLiteral("</") + element +
                       QStringLiteral(">\n");
            }
            out += QStringLiteral("  </tr>\n");
        }
    } else {
        // With no rows and cells to go by, the tag's text is kept in a single cell and the warning
        // names the tag.
        qCWarning(ui_log()) << "[HtmlExporter] Table without structure:"
                            << "id=" << tag.id << "→ single-cell fallback";
        out += QStringLiteral(
                   "  <tr>\n    <td style=\"border:1px solid #ccc;padding:6px;vertical-align:top;\">") +
               render_runs(tag, options, stats) + QStringLiteral("</td>\n  </tr>\n");
    }
    out += QStringLiteral("</table>\n");
}

void HtmlExporter::render_tag(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                              QString& out) {
    // Filtering comes first, so a skipped tag adds to no other counter. Each tag that passes
    // raises tags_exported and exactly one of the counters by kind, and those therefore add up to
    // tags_exported.
    if (should_skip(tag, options)) {
        ++stats.skipped;
        return;
    }
    ++stats.tags_exported;
    // Types are compared in upper case, so "Table" and "TABLE" reach the same renderer; the tag
    // itself keeps its spelling.
    const QString upper = tag.type.toUpper();
    if (is_heading_type(upper)) {
        ++stats.headings;
        render_heading(tag, options, stats, out);
    } else if (upper == QLatin1StringView("L") || upper == QLatin1StringView("LIST")) {
        ++stats.lists;
        render_list(tag, options, stats, out);
    } else if (upper == QLatin1StringView("TABLE")) {
        ++stats.tables;
        render_table(tag, options, stats, out);
    } else if (upper == QLatin1StringView("FIGURE")) {
        ++stats.figures;
        render_figure(tag, options, out);
    } else if (upper == QLatin1StringView("CAPTION")) {
        ++stats.captions;
        render_caption(tag, options, stats, out);
    } else if (is_callout_type(upper)) {
        ++stats.callouts;
        render_callout(tag, options, stats, out);
    } else if (upper == QLatin1StringView("FOOTNOTE")) {
        ++stats.footnotes;
        render_footnote(tag, options, stats, out);
    } else if (upper == QLatin1StringView("CODE")) {
        ++stats.code_blocks;
        render_code(tag, options, out);
    } else {
        ++stats.paragraphs;  // "P" and every type not listed above
        render_paragraph(tag, options, stats, out);
    }
}

void HtmlExporter::render_body(const QList<TagNode>& tags, const HtmlExporterOptions& options, Stats& stats,
                               QString& out) {
    QString current;
    for (const TagNode& tag : tags) {
        // An unnamed section counts as body, so the current name is empty only while no section is
        // open. Tags marked front, none, body, back give three sections, with the middle two tags
        // sharing one.
        const QString section = tag.section.isEmpty() ? QStringLiteral("body") : tag.section;
        // A new section starts when the name changes between neighbours, so a name that returns
        // later opens a second element. The change is noticed before the tag is filtered, so even
        // a skipped tag can open a section.
        if (options.wrap_sections && section != current) {
            if (!current.isEmpty()) out += QStringLiteral("</section>\n");
            out += QStringLiteral("<section data-section=\"") + escape(section) + QStringLiteral("\">\n");
            current = section;
        }
        render_tag(tag, options, stats, out);
    }
    // Closes the last section, which no later change of name would end.
    if (options.wrap_sections && !current.isEmpty()) out += QStringLiteral("</section>\n");
}

HtmlExportResult HtmlExporter::export_to_html(const QList<TagNode>& tags,
                                              const HtmlExporterOptions& options) {
    HtmlExportResult result;
    // Both checks come before any output, so a failed result has an error text, empty HTML and ok
    // still unset.
    if (options.title.isEmpty()) {
        result.error = QStringLiteral("invalid options (empty title)");
        return result;
    }
    if (tags.isEmpty()) {
        result.error = QStringLiteral("empty tags list");
        return result;
    }
    result.html.reserve(tags.size() * 200);
    result.html += render_header(options);
    render_body(tags, options, result.stats, result.html);
    result.html += render_footer(options);
    // Measured on the UTF-8 form because the string's own length counts UTF-16 units: an "é" is 1
    // there but 2 bytes in the file.
    result.utf8_bytes = result.html.toUtf8().size();
    result.ok = true;
    qCInfo(ui_log()) << "[HtmlExporter] exported" << tags.size() << "tags →" << result.utf8_bytes << "bytes";
    return result;
}

// Gives the body content alone, without head, style sheet or title check, so the embedding page
// has to supply the styles. An empty list yields an empty string, not an error.
QString HtmlExporter::export_fragment(const QList<TagNode>& tags, const HtmlExporterOptions& options) {
    QString out;
    out.reserve(tags.size() * 150);
    Stats discarded;
    render_body(tags, options, discarded, out);
    return out;
}

bool HtmlExporter::export_to_file(const QList<TagNode>& tags, const HtmlExporterOptions& options,
                                  const QString& path, QString* error) {
    if (path.isEmpty()) {
        // The error pointer is optional, so it is tested before each write here.
        if (error) *error = QStringLiteral("empty file path");
        return false;
    }
    const HtmlExportResult result = export_to_html(tags, options);
    // A failed export ends here, before the path is touched, and passes its own message on.
    if (!result.ok) {
        if (error) *error = result.error;
        return false;
    }
    return write_export_file(path, result.html, result.utf8_bytes, error, "[HtmlExporter]");
}

}  // namespace pelmar::brain::tagging
