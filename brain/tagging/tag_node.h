#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <cstdint>

// One exportable structure tag ("P", "H1".."H6", "List", "Caption", "Table", ...) with its page, rectangle,
// text, styling, styled runs and table cells. Plain value record; a moved-from tag keeps its numbers, flags
// and colours but holds empty strings and lists.
namespace pelmar::brain::tagging {

struct TagNode {
    struct Run {
        QString text;
        std::uint8_t script = 0;  // 0 normal, 1 superscript, 2 subscript
        bool bold = false;
        bool italic = false;
        int font_size = 0;
        QColor color;
    };

    struct TableCell {
        QString text;
        int row = 0;
        int col = 0;
        int row_span = 0;
        int col_span = 0;
        bool is_header = false;
        QRectF bbox;
    };

    struct TableRow {
        QList<TableCell> cells;
        bool is_header = false;
    };

    // One item of a list tag, in reading order; an item one step deeper than the one before it opens a list
    // inside that item.
    struct ListItem {
        QString label;  // the bullet or number as printed ("\u2022", "2.", "b)"); empty when there is none
        QString text;   // the item's words without its label
        int depth = 0;  // 0 for the list itself, 1 for a list inside one of its items, ...
        QRectF bbox;
    };

    int id = 0;
    int page = 0;
    QRectF bbox;
    QList<QRectF> image_rects;
    QString type;
    QString text;
    QString alt_text;  // the first kAltTextLength characters of the text
    QString section;
    bool has_font = false;  // gates the font part of style_attribute()
    int font_size = 0;
    QString font_family;
    bool bold = false;
    bool italic = false;
    QColor color;
    QColor background;
    QColor border_color;
    int box_kind = 0;  // 11 sidebar, 12 note, 13 example, 14 warning, 15 tip; others are call-outs
    int border_width = 0;
    int border_radius = 0;
    int padding = 0;
    QList<Run> runs;
    QList<TableRow> table_rows;
    QList<ListItem> list_items;  // a "List" tag's items; the tag's text is their words, one item a line
    bool list_ordered = false;   // its labels are numbers or letters rather than bullets
    int table_row_count = 0;
    int table_col_count = 0;
    bool is_list = false;
    bool is_caption = false;
    bool is_footnote = false;
    bool is_table = false;
    bool table_has_header = false;
    // A running page header or footer; the exporters leave such tags out. Nothing in detection sets it yet.
    bool is_header_footer = false;

    // The inline style attribute, ready to append inside an opening tag (` style="..."`), or "" when the tag
    // has no styling. The font family comes from the PDF: characters that could end the CSS string or the
    // declaration are dropped from it, and the whole value is HTML-escaped, so no family name can inject CSS
    // or markup.
    QString style_attribute() const;
};

// Whether any tag holds the document's own content, not only page furniture (running heads, page numbers).
bool holds_content(const QList<TagNode>& tags);

// How much of a tag's text its alternate text keeps.
inline constexpr int kAltTextLength = 80;

}  // namespace pelmar::brain::tagging
