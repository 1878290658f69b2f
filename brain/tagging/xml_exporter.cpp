#include "brain/tagging/xml_exporter.h"

#include "brain/tagging/export_support.h"
#include "brain/tagging/list_grouping.h"
#include "support/logging/log_categories.h"

#include <QHash>
#include <QRectF>

namespace pelmar::brain::tagging {

namespace {

struct TypeNames {
    const char* structtree;
    const char* htmllike;
};

// Upper-cased tag type -> the names both dialects write; a type not listed is "Span" / "p".
const QHash<QString, TypeNames>& type_names() {
    static const QHash<QString, TypeNames> kNames = {
        {QStringLiteral("H1"), {"H1", "chapter"}},
        {QStringLiteral("H2"), {"H2", "sect1"}},
        {QStringLiteral("H3"), {"H3", "sect2"}},
        {QStringLiteral("H4"), {"H4", "sect3"}},
        {QStringLiteral("H5"), {"H5", "sect4"}},
        {QStringLiteral("H6"), {"H6", "sect5"}},
        {QStringLiteral("P"), {"P", "p"}},
        {QStringLiteral("TABLE"), {"Table", "table"}},
        {QStringLiteral("TR"), {"TR", "tr"}},
        {QStringLiteral("TD"), {"TD", "td"}},
        {QStringLiteral("TH"), {"TH", "th"}},
        {QStringLiteral("FIGURE"), {"Figure", "figure"}},
        {QStringLiteral("CAPTION"), {"Caption", "caption"}},
        {QStringLiteral("LIST"), {"L", "list"}},
        {QStringLiteral("LI"), {"LI", "item"}},
        {QStringLiteral("CODE"), {"Code", "code"}},
        {QStringLiteral("QUOTE"), {"Quote", "quote"}},
        {QStringLiteral("NOTE"), {"Note", "note"}},
        {QStringLiteral("CALLOUT"), {"Note", "note"}},
        {QStringLiteral("SIDEBAR"), {"Note", "sidebar"}},
        {QStringLiteral("FOOTNOTE"), {"Note", "footnote"}},
        {QStringLiteral("WARNING"), {"Note", "warning"}},
        {QStringLiteral("TIP"), {"Note", "tip"}},
        {QStringLiteral("EXAMPLE"), {"Note", "example"}},
    };
    return kNames;
}

constexpr TypeNames kOtherType = {"Span", "p"};

TypeNames names_of(const TagNode& tag) {
    return type_names().value(tag.type.toUpper(), kOtherType);
}

// Line end and indentation of one export.
struct Layout {
    QString line_end;
    int width = 0;
    bool pretty = true;

    explicit Layout(const XmlExporterOptions& options)
        : line_end(options.pretty ? QStringLiteral("\n") : QString()),
          width(options.indent_width),
          pretty(options.pretty) {}
    QString at(int depth) const { return pretty ? XmlExporter::indent(depth, width) : QString(); }
};

QString bbox_value(const QRectF& box) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(box.x(), 0, 'f', 2)
        .arg(box.y(), 0, 'f', 2)
        .arg(box.width(), 0, 'f', 2)
        .arg(box.height(), 0, 'f', 2);
}

bool has_box(const TagNode& tag) {
    return tag.bbox.width() > 0 && tag.bbox.height() > 0;
}

void finish(XmlExportResult& result) {
    result.utf8_bytes = result.xml.toUtf8().size();
    result.ok = true;
}

QString declaration(const XmlExporterOptions& options, const Layout& layout) {
    return options.xml_declaration
               ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + layout.line_end
               : QString();
}

// The rows and cells of a table tag as TR and TD (TH for header cells) children, in either dialect.
void render_table_rows(const TagNode& tag, const Layout& layout, int depth, bool structtree, QString& out) {
    if (!tag.is_table) return;
    for (const TagNode::TableRow& row : tag.table_rows) {
        out += layout.at(depth) +
               (structtree ? QStringLiteral("<StructElem S=\"TR\">") : QStringLiteral("<tr>")) +
               layout.line_end;
        for (const TagNode::TableCell& cell : row.cells) {
            const bool head = cell.is_header || row.is_header;
            QString text = XmlExporter::escape(cell.text);
            if (structtree) {
                out += layout.at(depth + 1) +
                       QStringLiteral("<StructElem S=\"%1\"><T>").arg(head ? "TH" : "TD") + text +
                       QStringLiteral("</T></StructElem>") + layout.line_end;
            } else {
                const QString e = head ? QStringLiteral("th") : QStringLiteral("td");
                out += layout.at(depth + 1) + QStringLiteral("<%1>").arg(e) + text +
                       QStringLiteral("</%1>").arg(e) + layout.line_end;
            }
        }
        out += layout.at(depth) + (structtree ? QStringLiteral("</StructElem>") : QStringLiteral("</tr>")) +
               layout.line_end;
    }
}

// The items of a list tag written at `depth` (the tag's own element, already open), as LI children
// (StructTree) or item children (HtmlLike); the deeper items after an item are a list inside it.
void render_list_items(const TagNode& tag, const Layout& layout, int depth, bool structtree, QString& out) {
    const QString list_open = structtree ? QStringLiteral("<StructElem S=\"L\">") : QStringLiteral("<list>");
    const QString list_close = structtree ? QStringLiteral("</StructElem>") : QStringLiteral("</list>");
    const QString item_open = structtree ? QStringLiteral("<StructElem S=\"LI\">") : QStringLiteral("<item>");
    const QString item_close = structtree ? QStringLiteral("</StructElem>") : QStringLiteral("</item>");
    const auto text_of = [structtree](const TagNode::ListItem& item) {
        const QString text = XmlExporter::escape(item.text);
        return structtree ? QStringLiteral("<T>") + text + QStringLiteral("</T>") : text;
    };
    // The outer list is the tag's element; a list inside an item sits one step below the item.
    const auto list_depth = [depth](int level) { return depth + 2 * level; };
    // Whether each open item holds an inner list, so it is closed on a line of its own.
    QList<bool> open_items;
    ListVisitor v;
    v.begin_list = [&](int level) {
        if (level > 0) out += layout.at(list_depth(level)) + list_open + layout.line_end;
    };
    v.end_list = [&](int level) {
        if (level > 0) out += layout.at(list_depth(level)) + list_close + layout.line_end;
    };
    v.begin_item = [&](const TagNode::ListItem& item, int level, bool inner) {
        open_items.append(inner);
        const int at = list_depth(level) + 1;
        if (!inner) {
            out += layout.at(at) + item_open + text_of(item) + item_close + layout.line_end;
            return;
        }
        out += layout.at(at) + item_open + layout.line_end;
        out += layout.at(at + 1) + text_of(item) + layout.line_end;
    };
    v.end_item = [&](int level) {
        if (open_items.takeLast()) out += layout.at(list_depth(level) + 1) + item_close + layout.line_end;
    };
    walk_list(tag, v);
}

bool writes_list_items(const TagNode& tag) {
    return tag.is_list && !tag.list_items.isEmpty();
}

}  // namespace

QString XmlExporter::escape(const QString& text) {
    return escape_markup(text, QLatin1StringView("&apos;"));
}

QString XmlExporter::indent(int depth, int width) {
    if (depth < 1 || width < 1) return QString();
    return QString(depth * width, QLatin1Char(' '));
}

bool XmlExporter::should_skip(const TagNode& tag, const XmlExporterOptions& options) {
    SkipRules rules;
    rules.header_footer = options.skip_headers || options.skip_footers;
    rules.page_numbers = options.skip_page_numbers;
    rules.artifacts = options.skip_artifacts;
    rules.table_counts = false;
    return skip_tag(tag, rules);
}

QString XmlExporter::structtree_type(const TagNode& tag) {
    return QString::fromLatin1(names_of(tag).structtree);
}

QString XmlExporter::htmllike_element(const TagNode& tag) {
    return QString::fromLatin1(names_of(tag).htmllike);
}

QString XmlExporter::section_element(const TagNode& tag) {
    if (tag.section == QLatin1StringView("front") || tag.section == QLatin1StringView("back"))
        return tag.section;
    return QStringLiteral("body");
}

void XmlExporter::render_structtree_tag(const TagNode& tag, const XmlExporterOptions& options, int depth,
                                        QString& out) {
    const Layout layout(options);
    out += layout.at(depth) + QStringLiteral("<StructElem S=\"%1\"").arg(structtree_type(tag));
    if (options.include_ids) out += QStringLiteral(" ID=\"tag-%1-%2\"").arg(tag.page).arg(tag.id);
    if (options.include_page_numbers) out += QStringLiteral(" Pg=\"%1\"").arg(tag.page + 1);
    if (options.include_bbox && has_box(tag)) out += QStringLiteral(" BBox=\"%1\"").arg(bbox_value(tag.bbox));
    out += QLatin1Char('>') + layout.line_end;
    if (writes_list_items(tag)) {
        render_list_items(tag, layout, depth, true, out);
    } else if (!tag.text.isEmpty()) {
        out += layout.at(depth + 1) + QStringLiteral("<T>") + escape(tag.text) + QStringLiteral("</T>") +
               layout.line_end;
        if (options.include_alt_text && (tag.alt_text.isEmpty() || tag.alt_text != tag.text)) {
            const QString alt = tag.alt_text.isEmpty() ? tag.text : tag.alt_text;
            out += layout.at(depth + 1) + QStringLiteral("<Alt>") + escape(alt) + QStringLiteral("</Alt>") +
                   layout.line_end;
        }
    }
    render_table_rows(tag, layout, depth + 1, true, out);
    out += layout.at(depth) + QStringLiteral("</StructElem>") + layout.line_end;
}

void XmlExporter::render_htmllike_tag(const TagNode& tag, const XmlExporterOptions& options, int depth,
                                      QString& out) {
    const Layout layout(options);
    const QString element = htmllike_element(tag);
    const bool heading = tag.type.size() == 2 && tag.type[0] == u'H' && tag.type[1].isDigit();

    QString attributes;
    if (options.include_ids) attributes += QStringLiteral(" id=\"tag-%1-%2\"").arg(tag.page).arg(tag.id);
    attributes += QStringLiteral(" page=\"%1\"").arg(tag.page + 1);
    if (heading) attributes += QStringLiteral(" level=\"%1\"").arg(tag.type[1].digitValue());
    if (options.include_bbox && has_box(tag))
        attributes += QStringLiteral(" bbox=\"%1\"").arg(bbox_value(tag.bbox));
    if (options.include_styles) {
        if (tag.has_font) {
            if (tag.font_size > 0) attributes += QStringLiteral(" font-size=\"%1\"").arg(tag.font_size);
            if (!tag.font_family.isEmpty()) {
                attributes += QStringLiteral(" font-family=\"") + escape(tag.font_family) + QLatin1Char('"');
            }
            if (tag.bold) attributes += QStringLiteral(" bold=\"true\"");
            if (tag.italic) attributes += QStringLiteral(" italic=\"true\"");
        }
        if (tag.color.isValid()) attributes += QStringLiteral(" color=\"%1\"").arg(tag.color.name());
        if (tag.background.isValid() && tag.background.alpha() > 0) {
            attributes += QStringLiteral(" background=\"%1\"").arg(tag.background.name());
        }
    }

    const QString open = QLatin1Char('<') + element + attributes + QLatin1Char('>');
    const QString close = QStringLiteral("</") + element + QLatin1Char('>');
    if (heading) {
        out += layout.at(depth) + open + layout.line_end;
        out += layout.at(depth + 1) + QStringLiteral("<title>") + escape(tag.text) +
               QStringLiteral("</title>") + layout.line_end;
        out += layout.at(depth) + close + layout.line_end;
    } else if (tag.is_table && !tag.table_rows.isEmpty()) {
        out += layout.at(depth) + open + layout.line_end;
        render_table_rows(tag, layout, depth + 1, false, out);
        out += layout.at(depth) + close + layout.line_end;
    } else if (writes_list_items(tag)) {
        out += layout.at(depth) + open + layout.line_end;
        render_list_items(tag, layout, depth, false, out);
        out += layout.at(depth) + close + layout.line_end;
    } else {
        out += layout.at(depth) + open + escape(tag.text) + close + layout.line_end;
    }
}

XmlExportResult XmlExporter::export_to_structtree(const QList<TagNode>& tags,
                                                  const XmlExporterOptions& options) {
    const Layout layout(options);
    XmlExportResult result;
    QString& out = result.xml;
    out += declaration(options, layout);
    out += QStringLiteral("<StructTreeRoot>") + layout.line_end;
    out += layout.at(1) + QStringLiteral("<StructElem S=\"Document\" ID=\"tag-root\">") + layout.line_end;
    for (const TagNode& tag : tags) {
        if (should_skip(tag, options)) {
            ++result.skipped;
            continue;
        }
        ++result.tags_exported;
        render_structtree_tag(tag, options, 2, out);
        ++result.elements;
        const QString type = structtree_type(tag);
        if (type.startsWith(QLatin1Char('H'))) ++result.headings;
        if (type == QLatin1StringView("P")) ++result.paragraphs;
        if (type == QLatin1StringView("Table")) ++result.tables;
        if (type == QLatin1StringView("Figure")) ++result.figures;
    }
    out += layout.at(1) + QStringLiteral("</StructElem>") + layout.line_end;
    out += QStringLiteral("</StructTreeRoot>") + layout.line_end;
    finish(result);
    qCInfo(ui_log()) << "[XmlExporter] StructTree export:" << result.elements << "elements,"
                     << result.utf8_bytes << "bytes";
    return result;
}

XmlExportResult XmlExporter::export_to_html_like(const QList<TagNode>& tags,
                                                 const XmlExporterOptions& options) {
    const Layout layout(options);
    XmlExportResult result;
    QString& out = result.xml;
    out += declaration(options, layout);
    out += QStringLiteral("<document>") + layout.line_end;
    QString current;
    for (const TagNode& tag : tags) {
        if (should_skip(tag, options)) {
            ++result.skipped;
            continue;
        }
        ++result.tags_exported;
        const QString section = section_element(tag);
        if (options.group_by_section && section != current) {
            if (!current.isEmpty()) out += QStringLiteral("  </%1>").arg(current) + layout.line_end;
            out += QStringLiteral("  <%1>").arg(section) + layout.line_end;
            current = section;
        }
        render_htmllike_tag(tag, options, options.group_by_section ? 2 : 1, out);
        const QString element = htmllike_element(tag);
        if (element == QLatin1StringView("chapter") || element.startsWith(QLatin1StringView("sect"))) {
            ++result.headings;
        } else if (element == QLatin1StringView("p")) {
            ++result.paragraphs;
        } else if (element == QLatin1StringView("table")) {
            ++result.tables;
        } else if (element == QLatin1StringView("figure")) {
            ++result.figures;
        } else if (element == QLatin1StringView("note") || element == QLatin1StringView("warning") ||
                   element == QLatin1StringView("tip") || element == QLatin1StringView("example")) {
            ++result.callouts;
        }
    }
    if (options.group_by_section && !current.isEmpty()) {
        out += QStringLiteral("  </%1>").arg(current) + layout.line_end;
    }
    out += QStringLiteral("</document>") + layout.line_end;
    finish(result);
    qCInfo(ui_log()) << "[XmlExporter] HtmlLike export:" << result.tags_exported << "tags,"
                     << result.utf8_bytes << "bytes";
    return result;
}

XmlExportResult XmlExporter::export_to_xml(const QList<TagNode>& tags, const XmlExporterOptions& options) {
    XmlExportResult result;
    if (options.indent_width < 0 || options.indent_width > 8) {
        result.error = QStringLiteral("invalid options");
        return result;
    }
    if (tags.isEmpty()) {
        result.error = QStringLiteral("empty tags list");
        return result;
    }
    return options.mode == XmlExporterOptions::Mode::HtmlLike ? export_to_html_like(tags, options)
                                                              : export_to_structtree(tags, options);
}

bool XmlExporter::export_to_file(const QList<TagNode>& tags, const XmlExporterOptions& options,
                                 const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("empty file path");
        return false;
    }
    const XmlExportResult result = export_to_xml(tags, options);
    if (!result.ok) {
        if (error) *error = result.error;
        return false;
    }
    return write_export_file(path, result.xml, result.utf8_bytes, error, "[XmlExporter]");
}

bool TaggedPdfWriter::write_struct_tree(const QString&, const QString&, const QList<TagNode>&,
                                        QString* error) {
    if (error) *error = QStringLiteral("Writing a tagged PDF is not available yet");
    return false;
}

}  // namespace pelmar::brain::tagging
