#include "brain/tagging/format_detector.h"

#include "brain/tagging/char_classes.h"
#include "brain/tagging/list_grouping.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

// A section title is short; a longer numbered text is a list item or a paragraph.
constexpr int kMaxSectionTitle = 120;
// Items of a list stand at most this many sizes apart, foot to foot.
constexpr double kItemGapShare = 2.0;

// First type and confidence from the provider's hint; without a usable hint, from the font size.
void type_from_hint(DetectedBlock& block, std::uint8_t hint) {
    block.confidence = 0.9;
    switch (hint) {
        case 2:
            block.type = BlockType::heading;
            return;
        case 3:
            block.type = BlockType::list;
            return;
        case 4:
            block.type = BlockType::caption;
            return;
        case 5:
            block.type = BlockType::footnote;
            return;
        case 6:
            block.type = BlockType::table;
            return;
        default:
            break;
    }
    block.confidence = 0.8;
    block.type = block.font_size > 14.0 ? BlockType::heading : BlockType::paragraph;
}

DetectedBlock block_from_node(const FormattedNode& node, int page) {
    DetectedBlock block;
    block.page = page;
    block.rect = node.bbox;
    block.text = node.text;
    block.font_size = node.dominant_font_size;
    block.font_family = node.dominant_font_family;
    block.is_bold = node.any_bold;
    block.is_italic = node.any_italic;
    block.color = node.dominant_color;
    block.nodes = {node};
    type_from_hint(block, node.block_hint);
    return block;
}

// The last line merged into a block (y upwards: the rectangle's y is the line's foot).
QRectF last_line(const DetectedBlock& block) {
    return block.nodes.isEmpty() ? block.rect : block.nodes.last().bbox;
}

// b continues a: the next line in the same face, close below a's last line (not below the top of the whole
// block so far, which would stop every paragraph after two lines) by the usual pitch of lines of its size.
// A paragraph line that starts indented against the line above opens a new paragraph; a list item takes its
// indented (hanging) lines.
bool should_merge(const DetectedBlock& a, const DetectedBlock& b, const LinePitch& pitches) {
    const bool item = a.type == BlockType::list && (a.starts_with_bullet || a.starts_with_number);
    if ((a.type != BlockType::paragraph && !item) || b.type != BlockType::paragraph) return false;
    if (!(std::abs(a.font_size - b.font_size) < 2.0)) return false;
    // Foot to foot, so a taller glyph on the line above (a bullet) does not count as space between lines.
    const QRectF last = last_line(a);
    const double pitch = last.y() - b.rect.y();
    if (!(pitch >= -5.0 - last.height()) || !pitches.continues(pitch, b.font_size)) return false;
    const double em = std::max(b.font_size, 1.0);
    if (a.type == BlockType::list) return b.rect.x() > a.rect.x() + 0.5 * em;
    return b.rect.x() - last.x() <= 0.8 * em;
}

// Lines that open with markers of one style in sequence ("1", "2", "3"; "a", "b"; "(a)", "(b)"), their
// markers at one indent, each the next line or after lines of its own item set in under its words, are the
// items of a list, whatever the markers' punctuation. Two items at least: a paragraph that merely opens
// with a number ("12 boats took part") has no second to follow it.
void mark_item_runs(QList<DetectedBlock>& lines) {
    const auto may_be_item = [](const DetectedBlock& b) {
        return b.type == BlockType::paragraph || (b.type == BlockType::list && b.starts_with_number);
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const DetectedBlock& first = lines[i];
        if (!may_be_item(first)) continue;
        ItemMarker marker = item_marker(first.text);
        if (marker.place == 0) continue;
        const double indent = std::max(3.0, 0.5 * std::max(first.font_size, 1.0));
        QList<qsizetype> items{i};
        const DetectedBlock* above = &first;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const DetectedBlock& b = lines[j];
            // Items may stand a little apart, as paragraphs do; a list does not run on past a wider gap.
            const double pitch = last_line(*above).y() - b.rect.y();
            const bool near = std::abs(b.font_size - first.font_size) < 1.0 && pitch > 0 &&
                              pitch <= kItemGapShare * std::max(b.font_size, 1.0);
            if (!near || !may_be_item(b)) break;
            const ItemMarker next = item_marker(b.text);
            if (next.follows(marker) && std::abs(b.rect.x() - first.rect.x()) <= indent) {
                items.append(j);
                marker = next;
            } else if (b.rect.x() <= first.rect.x() + indent) {
                break;  // text back at the markers' edge that is no next item ends the list
            }
            above = &b;
        }
        if (items.size() < 2) continue;
        for (const qsizetype k : items) {
            lines[k].type = BlockType::list;
            lines[k].starts_with_number = true;
        }
        i = items.last();
    }
}

void merge_into(DetectedBlock& a, const DetectedBlock& b) {
    if (!a.text.endsWith(u' ') && !b.text.startsWith(u' ')) a.text += u' ';
    a.text += b.text;
    a.rect = a.rect.united(b.rect);
    a.nodes.append(b.nodes);
}

// Heading levels by the distinct sizes of the heading blocks, largest first, at most six.
void assign_levels_by_size(QList<DetectedBlock>& blocks) {
    QList<double> sizes;
    for (const DetectedBlock& b : blocks) {
        if (b.type == BlockType::heading) sizes.append(b.font_size);
    }
    if (sizes.isEmpty()) return;
    std::sort(sizes.begin(), sizes.end(), std::greater<double>());
    QList<double> kept;
    for (double s : sizes) {
        if (kept.size() == 6) break;
        if (kept.isEmpty() || std::abs(s - kept.last()) >= 0.5) kept.append(s);
    }
    for (DetectedBlock& b : blocks) {
        if (b.type != BlockType::heading) continue;
        const auto it = std::find_if(kept.cbegin(), kept.cend(),
                                     [&](double k) { return std::abs(k - b.font_size) < 0.5; });
        if (it != kept.cend()) {
            b.level = int(it - kept.cbegin()) + 1;
        } else if (b.level < 1) {
            b.level = int(kept.size());
        }
    }
}

void count_type(FormatResult& result, BlockType type) {
    switch (type) {
        case BlockType::paragraph:
            ++result.paragraph_count;
            break;
        case BlockType::heading:
            ++result.heading_count;
            break;
        case BlockType::list:
            ++result.list_count;
            break;
        case BlockType::caption:
            ++result.caption_count;
            break;
        case BlockType::callout:
            ++result.callout_count;
            break;
        case BlockType::table:
            ++result.table_count;
            break;
        case BlockType::figure:
            ++result.figure_count;
            break;
        case BlockType::footnote:
            ++result.footnote_count;
            break;
        default:
            break;
    }
}

}  // namespace

FormatDetector::FormatDetector(const DetectionOptions& options) : options_(options) {}
FormatDetector::~FormatDetector() = default;

void FormatDetector::set_page_size(int page, const QSizeF& size) {
    if (page >= 0 && size.width() > 0.0 && size.height() > 0.0) page_sizes_.insert(page, size);
}

void FormatDetector::measure_line_pitch(const QList<FormattedNode>& page_nodes) {
    pitches_.measure(page_nodes);
}

QSizeF FormatDetector::get_page_size(int page) const {
    return page_sizes_.value(page, QSizeF(595, 842));
}

void FormatDetector::classify_block(DetectedBlock& block) const {
    const QString t = block.text.trimmed();
    if (t.isEmpty()) {
        block.type = BlockType::unknown;
        block.confidence = 0.0;
        return;
    }
    if (t.startsWith(u'\u2022') || t.startsWith(u'-') || t.startsWith(u'*')) {
        block.type = BlockType::list;
        block.starts_with_bullet = true;
    } else if (t.size() > 2 && is_decimal_digit_char(t[0]) && (t[1] == u'.' || t[1] == u')')) {
        block.starts_with_number = true;
        // A section number in a larger face (the heading hint) or a bold one heads a section; a numbered item
        // in body type is a list item.
        const bool section = is_numbered_section(t) && (block.type == BlockType::heading || block.is_bold ||
                                                        is_small_caps_family(block.font_family));
        block.type = section ? BlockType::heading : BlockType::list;
    }
}

bool FormatDetector::is_numbered_section(const QString& text) {
    // "2 Title", "2.1 What's new", "2.2.2. Compiling": digits with dots between, then a space and a word.
    static const QRegularExpression section(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){0,5}\\.?\\s+\\S"));
    return text.size() < kMaxSectionTitle && section.match(text).hasMatch();
}

bool FormatDetector::is_small_caps_family(const QString& family) {
    static const QRegularExpression small_caps(QStringLiteral("^cmcsc|smallcap|caps\\d*$|[-_]sc$"),
                                               QRegularExpression::CaseInsensitiveOption);
    return small_caps.match(family).hasMatch();
}

int FormatDetector::section_depth(const QString& text) {
    const QString number = text.trimmed().section(QLatin1Char(' '), 0, 0);
    return int(number.split(QLatin1Char('.'), Qt::SkipEmptyParts).size());
}

QList<DetectedBlock> FormatDetector::detect_page(const QList<FormattedNode>& nodes, int page) {
    last_error_.clear();
    QList<DetectedBlock> result;
    if (nodes.isEmpty()) return result;
    // Without a measure of the document's lines, the page's own.
    LinePitch page_pitches;
    if (pitches_.empty()) page_pitches.measure(nodes);
    const LinePitch& pitches = pitches_.empty() ? page_pitches : pitches_;
    QList<DetectedBlock> lines;
    for (const FormattedNode& node : nodes) {
        if (node.text.trimmed().isEmpty()) continue;
        lines.append(block_from_node(node, page));
        classify_block(lines.last());
    }
    mark_item_runs(lines);
    for (DetectedBlock& block : lines) {
        if (!result.isEmpty() && should_merge(result.last(), block, pitches)) {
            merge_into(result.last(), block);
        } else {
            result.append(std::move(block));
        }
    }
    ++stats_.pages_processed;
    stats_.nodes_processed += nodes.size();
    stats_.blocks_emitted += result.size();
    return result;
}

FormatResult FormatDetector::detect_document(const FormattedDocument& doc) {
    QElapsedTimer timer;
    timer.start();
    FormatResult result;
    result.page_count = doc.page_count;
    last_error_.clear();
    if (!doc.success || doc.nodes.isEmpty()) {
        result.error = last_error_ = QStringLiteral("empty document");
        return result;
    }
    QMap<int, QList<FormattedNode>> by_page;
    for (const FormattedNode& node : doc.nodes) by_page[node.page].append(node);
    for (const QList<FormattedNode>& page : std::as_const(by_page)) measure_line_pitch(page);
    for (auto it = by_page.cbegin(); it != by_page.cend(); ++it) {
        for (DetectedBlock& block : detect_page(it.value(), it.key())) {
            if (block.type == BlockType::unknown) continue;
            count_type(result, block.type);
            result.blocks.append(std::move(block));
        }
    }
    assign_levels_by_size(result.blocks);
    result.elapsed_ms = timer.elapsed();
    stats_.elapsed_ms += result.elapsed_ms;
    result.ok = true;
    return result;
}

}  // namespace pelmar::brain::tagging
