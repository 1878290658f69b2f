#pragma once

#include "brain/tagging/tag_node.h"

#include <QList>
#include <QString>

// Writes a tag list as a standalone HTML5 document, as a body fragment, or into a UTF-8 file. Static
// operations without state; every call reads only its arguments, so calls on different inputs may run on any
// threads. Text from the PDF (tag text, alternative text, runs, cells, section names) and the title, lang,
// author and description are escaped; the style attribute (TagNode::style_attribute, already escaped there),
// the id prefix and custom_css are written as they are.
namespace pelmar::brain::tagging {

struct HtmlExporterOptions {
    QString title = QStringLiteral("Document");  // empty makes export_to_html fail
    QString lang = QStringLiteral("en");
    QString author;
    QString description;
    bool include_doctype = true;
    bool embed_css = true;
    bool include_meta = true;
    bool wrap_sections = true;
    bool inline_styles = true;
    QString id_prefix = QStringLiteral("tag");
    bool include_ids = true;
    bool skip_headers = true;
    bool skip_footers = true;
    bool skip_page_numbers = true;
    bool skip_artifacts = true;
    QString custom_css;
};

struct HtmlExportResult {
    struct Stats {
        qint32 tags_exported = 0;
        qint32 headings = 0;
        qint32 paragraphs = 0;  // unknown types included
        qint32 lists = 0;
        qint32 tables = 0;
        qint32 figures = 0;
        qint32 captions = 0;
        qint32 footnotes = 0;
        qint32 callouts = 0;
        qint32 code_blocks = 0;
        qint32 skipped = 0;
        qint32 run_characters = 0;  // UTF-16 units of run text written
    };

    QString html;
    Stats stats;
    qint64 utf8_bytes = 0;
    bool ok = false;
    QString error;
};

class HtmlExporter {
public:
    using Stats = HtmlExportResult::Stats;

    // The whole document. Fails with "invalid options (empty title)" or "empty tags list" (html empty).
    static HtmlExportResult export_to_html(const QList<TagNode>& tags, const HtmlExporterOptions& options);
    // The body markup only (sections and tags); an empty list gives "".
    static QString export_fragment(const QList<TagNode>& tags, const HtmlExporterOptions& options);
    // export_to_html written to `path` as UTF-8, replacing the file atomically. On failure false, with
    // "empty file path", the export's error, "cannot open file: <reason>" or "short write" in `error` when
    // it is not null; the previous file then stays as it was.
    static bool export_to_file(const QList<TagNode>& tags, const HtmlExporterOptions& options,
                               const QString& path, QString* error = nullptr);

    // Doctype, html start tag, head (meta, title, style) and the body start tag.
    static QString render_header(const HtmlExporterOptions& options);
    static QString render_footer(const HtmlExporterOptions& options);
    static QString default_css();
    // &, <, >, " and ' (as &#39;) replaced; safe in text and in double-quoted attributes.
    static QString escape(const QString& text);
    // "<prefix>-<page>-<id>", or "" when ids are off.
    static QString build_id(const TagNode& tag, const HtmlExporterOptions& options);
    static QString build_style(const TagNode& tag, const HtmlExporterOptions& options);
    static bool should_skip(const TagNode& tag, const HtmlExporterOptions& options);

    // Counts the tag and appends its markup (nothing for a skipped tag).
    static void render_tag(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                           QString& out);
    // Levels 1 to 6; a type "H0" is written as h1 and "H7".."H9" as h6.
    static void render_heading(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                               QString& out);
    static void render_paragraph(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                 QString& out);
    static void render_list(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                            QString& out);
    // A table without structure is written as one cell, with a warning.
    static void render_table(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                             QString& out);
    static void render_caption(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                               QString& out);
    static void render_callout(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                               QString& out);
    static void render_footnote(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats,
                                QString& out);
    static void render_figure(const TagNode& tag, const HtmlExporterOptions& options, QString& out);
    static void render_code(const TagNode& tag, const HtmlExporterOptions& options, QString& out);
    // The escaped text, or the runs merged by style into <strong>/<em>/<sup>/<sub>.
    static QString render_runs(const TagNode& tag, const HtmlExporterOptions& options, Stats& stats);

private:
    // Sections and tags of the body, shared by the document and the fragment.
    static void render_body(const QList<TagNode>& tags, const HtmlExporterOptions& options, Stats& stats,
                            QString& out);
};

}  // namespace pelmar::brain::tagging
