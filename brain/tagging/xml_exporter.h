#pragma once

#include "brain/tagging/tag_node.h"

#include <QList>
#include <QString>
#include <cstdint>

// Writes a tag list as XML in one of two dialects. StructTree: a <StructTreeRoot> with one Document element
// and one <StructElem> per tag (structure type, id, page, box, <T> text and <Alt> text), shaped after a
// tagged PDF's structure tree. HtmlLike: a flat <document> of lower-case elements named after the tag kinds
// ("chapter", "sect1".., "p", "note", ...), optionally grouped in front/body/back section elements. Static
// operations without state; any thread. Tag text, alternative text and font family names are escaped;
// element names come only from fixed tables, never from the tags' text.
namespace pelmar::brain::tagging {

struct XmlExporterOptions {
    enum class Mode : std::uint8_t { StructTree = 0, HtmlLike = 1 };  // other values mean StructTree

    Mode mode = Mode::StructTree;
    QString title = QStringLiteral("Document");  // kept for callers; neither dialect writes it
    QString lang = QStringLiteral("en");         // likewise
    bool xml_declaration = true;
    bool pretty = true;       // line feeds and indentation; clear gives one line
    qint32 indent_width = 2;  // 0 to 8
    bool skip_headers = true;
    bool skip_footers = true;
    bool skip_page_numbers = true;
    bool skip_artifacts = true;
    bool include_ids = true;
    bool include_bbox = false;
    bool include_alt_text = true;      // StructTree
    bool include_styles = false;       // HtmlLike
    bool include_page_numbers = true;  // StructTree
    bool group_by_section = true;      // HtmlLike
};

struct XmlExportResult {
    QString xml;
    qint32 tags_exported = 0;
    qint32 elements = 0;  // StructTree only
    qint32 skipped = 0;
    qint32 headings = 0;
    qint32 paragraphs = 0;
    qint32 tables = 0;
    qint32 figures = 0;
    qint32 callouts = 0;  // HtmlLike only: note, warning, tip and example elements
    qint64 utf8_bytes = 0;
    bool ok = false;
    QString error;
};

class XmlExporter {
public:
    // Fails with "invalid options" (indent width outside 0..8) or "empty tags list"; xml then empty.
    static XmlExportResult export_to_xml(const QList<TagNode>& tags, const XmlExporterOptions& options);
    // export_to_xml written to `path` as UTF-8, replacing the file atomically. On failure false, with "empty
    // file path", the export's error, "cannot open file: <reason>" or "short write" in `error` when it is not
    // null; the previous file then stays as it was.
    static bool export_to_file(const QList<TagNode>& tags, const XmlExporterOptions& options,
                               const QString& path, QString* error = nullptr);

    // The dialects themselves, without option or list checks; an empty list gives the frame elements.
    static XmlExportResult export_to_structtree(const QList<TagNode>& tags,
                                                const XmlExporterOptions& options);
    static XmlExportResult export_to_html_like(const QList<TagNode>& tags, const XmlExporterOptions& options);
    static void render_structtree_tag(const TagNode& tag, const XmlExporterOptions& options, int depth,
                                      QString& out);
    static void render_htmllike_tag(const TagNode& tag, const XmlExporterOptions& options, int depth,
                                    QString& out);

    // "H1".."H6", "P", "Table", "L", "Note", ... and "Span" for any other type.
    static QString structtree_type(const TagNode& tag);
    // "chapter", "sect1".."sect5", "p", "list", "note", "sidebar", ... and "p" for any other type.
    static QString htmllike_element(const TagNode& tag);
    // &, <, >, " and ' (as &apos;) replaced.
    static QString escape(const QString& text);
    // Unlike the HTML exporter, a table tag with blank text is skipped: no dialect writes table content.
    static bool should_skip(const TagNode& tag, const XmlExporterOptions& options);
    // depth * width spaces; "" when either is below 1.
    static QString indent(int depth, int width);
    // The section element name of a tag: "front", "body" or "back". Any other section, a name from the
    // document included, is written as "body", so no text can become an element name.
    static QString section_element(const TagNode& tag);
};

// The tagged-PDF choice of the export command. The program has no writer of PDF structure trees, so this
// writes nothing and always fails with "Writing a tagged PDF is not available yet".
class TaggedPdfWriter {
public:
    // Always false; stores the message in `error` when it is not null. Touches no file.
    static bool write_struct_tree(const QString& source_pdf, const QString& output_pdf,
                                  const QList<TagNode>& tags, QString* error = nullptr);
};

}  // namespace pelmar::brain::tagging
