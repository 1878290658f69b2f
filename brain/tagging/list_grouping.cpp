#include "brain/tagging/list_grouping.h"

#include <QRegularExpression>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

constexpr int kMaxMarkerDigits = 3;

// How far (in ems) an item must be set in or out against the one before to change its depth.
constexpr double kIndentStep = 0.5;
constexpr double kMinIndentStep = 3.0;  // points

double indent_tolerance(double font_size) {
    return std::max(kMinIndentStep, kIndentStep * font_size);
}

// The left edges of the open lists, outermost first, kept in the items' boxes: a new item's left edge is
// compared with the item before it and with the lists it may return to.
int depth_for(const QList<TagNode::ListItem>& items, const QRectF& box, double font_size) {
    if (items.isEmpty()) return 0;
    const double tolerance = indent_tolerance(font_size);
    const TagNode::ListItem& last = items.last();
    if (box.x() > last.bbox.x() + tolerance) return last.depth + 1;
    if (box.x() >= last.bbox.x() - tolerance) return last.depth;
    // Set out again: the nearest earlier item of a shallower list whose edge this one matches or passes.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const TagNode::ListItem& earlier = items[i];
        if (earlier.depth < last.depth && box.x() >= earlier.bbox.x() - tolerance) return earlier.depth;
    }
    return 0;
}

void append_item(TagNode& list, const QString& item_text, const QRectF& box, double font_size) {
    const ListLabel split = split_list_label(item_text);
    TagNode::ListItem item;
    item.label = split.label;
    item.text = split.text;
    item.depth = depth_for(list.list_items, box, font_size);
    item.bbox = box;
    if (list.list_items.isEmpty()) list.list_ordered = split.ordered;
    list.list_items.append(item);
    QStringList lines;
    for (const TagNode::ListItem& i : std::as_const(list.list_items)) lines.append(i.text);
    list.text = lines.join(QLatin1Char('\n'));
    list.alt_text = list.text.left(kAltTextLength);
    list.bbox = list.bbox.isEmpty() ? box : list.bbox.united(box);
}

// Items from `i` on at `level`, each followed by its inner list; returns the first item not in this list.
qsizetype walk_from(const QList<TagNode::ListItem>& items, qsizetype i, int level, const ListVisitor& v) {
    v.begin_list(level);
    while (i < items.size() && items[i].depth >= level) {
        const TagNode::ListItem& item = items[i];
        const bool inner = i + 1 < items.size() && items[i + 1].depth > level;
        v.begin_item(item, level, inner);
        ++i;
        if (inner) i = walk_from(items, i, level + 1, v);
        v.end_item(level);
    }
    v.end_list(level);
    return i;
}

}  // namespace

void walk_list(const TagNode& list, const ListVisitor& visitor) {
    if (list.list_items.isEmpty()) return;
    walk_from(list.list_items, 0, 0, visitor);
}

ListLabel split_list_label(const QString& text) {
    // A bullet glyph, a dash, or a number or letter closed by "." or ")" (or wrapped in parentheses), then
    // space. A letter label is one letter or a short Roman numeral, so "I think" is no label.
    static const QRegularExpression bullet(
        QStringLiteral("^\\s*([\\x{2022}\\x{25CF}\\x{25E6}\\x{25AA}\\x{25AB}\\x{25A0}\\x{2023}\\x{2043}\\x{"
                       "2219}\\x{00B7}"
                       "\\x{2013}\\x{2014}\\x{27A2}\\x{2192}])\\s*(.*)$|^\\s*([-*+])\\s+(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression number(
        QStringLiteral("^\\s*(\\(?(?:\\d{1,3}|[a-zA-Z]|[ivxIVX]{2,5})[.)]|\\d{1,3}|[a-z])\\s+(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    ListLabel out;
    if (const QRegularExpressionMatch m = bullet.match(text); m.hasMatch()) {
        const bool glyph = m.capturedStart(1) >= 0;
        out.label = m.captured(glyph ? 1 : 3);
        out.text = m.captured(glyph ? 2 : 4).trimmed();
        if (!out.text.isEmpty()) return out;
        out = ListLabel{};
    }
    if (const QRegularExpressionMatch m = number.match(text); m.hasMatch()) {
        out.label = m.captured(1);
        out.text = m.captured(2).trimmed();
        out.ordered = true;
        return out;
    }
    out.text = text.trimmed();
    return out;
}

ItemMarker item_marker(const QString& text) {
    // Read by hand, not by a pattern: every line of a document is asked, most of them opening with a word.
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i].isSpace()) ++i;
    const bool open = i < n && text[i] == u'(';
    if (open) ++i;
    const auto ascii_digit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    const auto ascii_letter = [&](qsizetype k) {
        return k < n && ((text[k] >= u'a' && text[k] <= u'z') || (text[k] >= u'A' && text[k] <= u'Z'));
    };
    ItemMarker out;
    QString kind;
    if (ascii_digit(i)) {
        const qsizetype from = i;
        while (ascii_digit(i)) ++i;
        if (i - from > kMaxMarkerDigits) return ItemMarker{};  // a year or a quantity, not an item's number
        out.place = text.mid(from, i - from).toInt();
        kind = QStringLiteral("1");
    } else if (ascii_letter(i)) {
        out.place = text[i].toLower().unicode() - u'a' + 1;
        kind = text[i].isUpper() ? QStringLiteral("A") : QStringLiteral("a");
        ++i;
    } else {
        return ItemMarker{};
    }
    QString close;
    if (i < n && (text[i] == u'.' || text[i] == u')')) close = text[i++];
    // "(3" is half a pair; "3)" and "(3)" are whole; the marker stands apart from the words after it.
    if ((open && close != QLatin1String(")")) || i >= n || !text[i].isSpace() || out.place <= 0)
        return ItemMarker{};
    out.style = (open ? QStringLiteral("(") : QString()) + kind + close;
    return out;
}

void start_list(TagNode& list, const QString& item_text, const QRectF& box, double font_size) {
    list.type = QStringLiteral("List");
    list.is_list = true;
    list.list_items.clear();
    list.bbox = QRectF();
    append_item(list, item_text, box, font_size);
}

void add_list_item(TagNode& list, const QString& item_text, const QRectF& box, double font_size) {
    append_item(list, item_text, box, font_size);
}

}  // namespace pelmar::brain::tagging
