#include "brain/tagging/heading_ranker.h"

#include "brain/tagging/diagram_labels.h"
#include "brain/tagging/format_detector.h"
#include "brain/tagging/page_furniture.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace pelmar::brain::tagging {

namespace {

constexpr int kMaxLevel = 6;
constexpr double kFaceStep = 0.5;      // sizes closer than this are one face
constexpr double kSameLine = 2.0;      // points between the feet of blocks on one line
constexpr int kMaxHeadingWords = 12;   // a longer line in a heading face is text
constexpr double kDisplayRatio = 1.1;  // a promoted line is set at least this much above the body size
// A head standing on its own line has at least this many of its ems of space above it (more than leading).
constexpr double kStandaloneGap = 0.8;

struct Face {
    int size = 0;  // in steps of kFaceStep
    bool bold = false;
    bool small_caps = false;
    bool operator==(const Face& o) const {
        return size == o.size && bold == o.bold && small_caps == o.small_caps;
    }
    // Larger first; at the same size bold first, then small capitals.
    bool operator<(const Face& o) const {
        if (size != o.size) return size > o.size;
        return bold != o.bold ? bold > o.bold : small_caps > o.small_caps;
    }
};

Face face_of(const DetectedBlock& b) {
    return {int(std::lround(b.font_size / kFaceStep)), b.is_bold,
            FormatDetector::is_small_caps_family(b.font_family)};
}

// One number per face, for counting the blocks set in each.
int face_key(const Face& f) {
    return f.size * 4 + (f.bold ? 1 : 0) + (f.small_caps ? 2 : 0);
}

int word_count(const QString& text) {
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

bool same_line(const DetectedBlock& a, const DetectedBlock& b) {
    return a.page == b.page && std::abs(a.rect.y() - b.rect.y()) <= kSameLine;
}

// Not the contents' own title, and not a lone letter heading a group of an index.
bool may_title_a_section(const QString& text) {
    static const QRegularExpression contents_title(QStringLiteral("^(table of |short )?contents$"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QString t = text.trimmed();
    return t.size() > 1 && !contents_title.match(t).hasMatch();
}

}  // namespace

int HeadingRanker::number_depth(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^(\\d{1,3}|[A-Z](?=\\.\\d))((?:\\.\\d{1,3}){0,5})[.:]?\\s+\\S"));
    const QString t = text.trimmed();
    if (is_chapter_label(t.section(QLatin1Char(' '), 0, 1))) return 1;
    const QRegularExpressionMatch m = number.match(t);
    if (!m.hasMatch()) return 0;
    return std::min(kMaxLevel, 1 + int(m.captured(2).count(QLatin1Char('.'))));
}

bool HeadingRanker::is_chapter_label(const QString& text) {
    // Trade books spell the number out ("CHAPTER ONE:", "Part Two").
    static const QRegularExpression label(
        QStringLiteral(
            "^(chapter|appendix|part)\\s+([0-9]{1,3}|[A-Z]|[IVXLC]{1,6}|one|two|three|four|five|six|"
            "seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|"
            "eighteen|nineteen|twenty)[.:]?$"),
        QRegularExpression::CaseInsensitiveOption);
    return label.match(text.trimmed()).hasMatch();
}

void HeadingRanker::run(QList<DetectedBlock>& blocks) const {
    drop_contents_lines(blocks);
    join_chapter_labels(blocks);
    join_heading_lines(blocks);
    promote_heading_face_lines(blocks);
    DiagramLabels::demote_headings(blocks);
    demote_title_page_lines(blocks);
    // After the title block's lines went back to text: a head standing over text below the title (a
    // newsletter's column heads) heads a section wherever it stands.
    promote_standalone_head_lines(blocks);
    assign_levels(blocks);
}

int HeadingRanker::join_heading_lines(QList<DetectedBlock>& blocks) const {
    int joined = 0;
    for (int i = 0; i + 1 < blocks.size();) {
        DetectedBlock& a = blocks[i];
        const DetectedBlock& b = blocks[i + 1];
        const double gap = a.rect.y() - (b.rect.y() + b.rect.height());
        // The rest of a wrapped title may have been read as a line of text of its own (a single word is no
        // heading by itself); in the title's face, right below it and not set out to its left, it is the
        // title.
        const bool display_face = a.is_bold || (body_size_ > 0 && a.font_size >= body_size_ * kDisplayRatio);
        const bool rest_of_title =
            b.type == BlockType::heading ||
            (display_face && b.type == BlockType::paragraph && b.nodes.size() <= 1 &&
             word_count(b.text) <= kMaxHeadingWords && b.rect.x() >= a.rect.x() - kSameLine);
        // The next line: little space between the boxes, or (where tall glyph boxes of tight lines overlap)
        // feet about a line apart.
        const double size = std::max(a.font_size, 1.0);
        const double feet = (a.nodes.isEmpty() ? a.rect : a.nodes.last().bbox).y() - b.rect.y();
        const bool next_line =
            (gap > -kSameLine && gap < 0.5 * size) || (feet > 0.5 * size && feet <= 1.5 * size);
        const bool continues = a.type == BlockType::heading && rest_of_title && a.page == b.page &&
                               face_of(a) == face_of(b) && number_depth(b.text) == 0 && next_line;
        if (!continues) {
            ++i;
            continue;
        }
        a.text = a.text.trimmed() + QLatin1Char(' ') + b.text.trimmed();
        a.rect = a.rect.united(b.rect);
        a.nodes.append(b.nodes);
        blocks.removeAt(i + 1);
        ++joined;
    }
    return joined;
}

int HeadingRanker::drop_contents_lines(QList<DetectedBlock>& blocks) const {
    static const QRegularExpression leaders(QStringLiteral("(?:\\.\\s*){4,}|\\x{2026}{2,}"));

    int dropped = 0;
    QMap<int, QList<int>> by_page;
    for (int i = 0; i < blocks.size(); ++i) by_page[blocks[i].page].append(i);
    for (int i = 0; i < blocks.size(); ++i) {
        DetectedBlock& b = blocks[i];
        if (b.type != BlockType::heading) continue;
        bool contents = leaders.match(b.text).hasMatch() || !may_title_a_section(b.text);
        for (int j : by_page.value(b.page)) {
            if (contents) break;
            const DetectedBlock& o = blocks[j];
            contents = j != i && same_line(b, o) && o.rect.x() > b.rect.right() &&
                       PageFurniture::is_page_number(o.text);
        }
        if (contents) {
            b.type = BlockType::paragraph;
            b.level = 0;
            ++dropped;
        }
    }
    return dropped;
}

int HeadingRanker::join_chapter_labels(QList<DetectedBlock>& blocks) const {
    int joined = 0;
    for (int i = 0; i + 1 < blocks.size(); ++i) {
        DetectedBlock& label = blocks[i];
        if (label.type != BlockType::heading || !is_chapter_label(label.text)) continue;
        // The title is the next heading of the page, with nothing but furniture between.
        int k = i + 1;
        while (k < blocks.size() && blocks[k].page == label.page &&
               blocks[k].type == BlockType::header_footer)
            ++k;
        if (k >= blocks.size() || blocks[k].page != label.page || blocks[k].type != BlockType::heading)
            continue;
        DetectedBlock& title = blocks[k];
        if (title.rect.y() > label.rect.y()) continue;  // the title stands below its label
        const QString text = label.text.trimmed() + QLatin1Char(' ') + title.text.trimmed();
        title.text = text;
        title.rect = title.rect.united(label.rect);
        title.nodes = label.nodes + title.nodes;
        title.starts_with_number = true;
        blocks.removeAt(i);
        ++joined;
    }
    return joined;
}

int HeadingRanker::demote_title_page_lines(QList<DetectedBlock>& blocks) const {
    if (blocks.isEmpty()) return 0;
    const int page = blocks.first().page;
    if (page != 0) return 0;
    // The title block: the first page up to its first numbered heading, where the document's sections start.
    // Its title is its largest line, a heading or not (a title read as text still outranks the address and
    // the ISBN below it).
    int end = 0;
    double largest = 0.0;
    for (; end < blocks.size() && blocks[end].page == page; ++end) {
        const DetectedBlock& b = blocks[end];
        if (b.type == BlockType::heading && number_depth(b.text) > 0) break;
        if (b.type == BlockType::heading || b.type == BlockType::paragraph)
            largest = std::max(largest, b.font_size);
    }
    int demoted = 0;
    for (int i = 0; i < end; ++i) {
        DetectedBlock& b = blocks[i];
        if (b.type == BlockType::heading && b.font_size < largest - kFaceStep) {
            b.type = BlockType::paragraph;
            b.level = 0;
            ++demoted;
        }
    }
    return demoted;
}

int HeadingRanker::promote_heading_face_lines(QList<DetectedBlock>& blocks) const {
    QHash<int, int> numbered;  // face key -> numbered headings in it
    for (const DetectedBlock& b : blocks)
        if (b.type == BlockType::heading && number_depth(b.text) > 0) ++numbered[face_key(face_of(b))];
    int promoted = 0;
    for (DetectedBlock& b : blocks) {
        if (b.type != BlockType::paragraph || b.nodes.size() > 1) continue;
        if (numbered.value(face_key(face_of(b))) < 2) continue;
        // Small capitals set a title apart at the body's own size ("References" under "4. Conclusion").
        const bool display = FormatDetector::is_small_caps_family(b.font_family) ||
                             (body_size_ > 0 && b.font_size >= body_size_ * kDisplayRatio);
        if (!display) continue;
        const QString t = b.text.trimmed();
        if (t.isEmpty() || t.endsWith(u'.') || t.endsWith(u',') || word_count(t) > kMaxHeadingWords) continue;
        if (PageFurniture::is_page_number(t) || !may_title_a_section(t)) continue;
        b.type = BlockType::heading;
        ++promoted;
    }
    return promoted;
}

int HeadingRanker::promote_standalone_head_lines(QList<DetectedBlock>& blocks) const {
    if (!(body_size_ > 0)) return 0;
    const auto is_text = [this](const DetectedBlock& b) {
        return (b.type == BlockType::paragraph || b.type == BlockType::list) && !b.is_bold &&
               b.font_size < body_size_ * kDisplayRatio;
    };
    QList<int> candidates;
    QHash<int, int> per_face;
    for (int i = 0; i < blocks.size(); ++i) {
        const DetectedBlock& b = blocks[i];
        if (b.type != BlockType::paragraph || b.nodes.size() > 1) continue;
        // A face of its own: bold or small capitals, and larger than the text (a bold line at the text's size
        // heads a paragraph, below the levels a document's outline lists).
        const bool face = b.is_bold || FormatDetector::is_small_caps_family(b.font_family);
        if (!face || b.font_size < body_size_ + kFaceStep) continue;
        const QString t = b.text.trimmed();
        if (t.isEmpty() || !t.front().isUpper() || word_count(t) > kMaxHeadingWords) continue;
        if (t.endsWith(u'.') || t.endsWith(u',') || t.endsWith(u':') || t.endsWith(u';')) continue;
        if (PageFurniture::is_page_number(t) || !may_title_a_section(t)) continue;
        // Space above: more than the leading of lines, or it opens its page or column.
        const double top = b.rect.y() + b.rect.height();
        if (i > 0 && blocks[i - 1].page == b.page) {
            const DetectedBlock& above = blocks[i - 1];
            const double gap = above.rect.y() - top;
            const bool new_column = above.rect.y() + above.rect.height() < b.rect.y();
            if (!new_column && gap < kStandaloneGap * b.font_size) continue;
        }
        // Text follows right below it (glyph boxes of close lines may overlap a little).
        if (i + 1 >= blocks.size() || blocks[i + 1].page != b.page || !is_text(blocks[i + 1])) continue;
        const DetectedBlock& below = blocks[i + 1];
        if (below.rect.y() + below.rect.height() > b.rect.y() + b.rect.height() / 2) continue;
        candidates.append(i);
        ++per_face[face_key(face_of(b))];
    }
    int promoted = 0;
    for (const int i : std::as_const(candidates)) {
        if (per_face.value(face_key(face_of(blocks[i]))) < 2) continue;
        blocks[i].type = BlockType::heading;
        ++promoted;
    }
    return promoted;
}

void HeadingRanker::assign_levels(QList<DetectedBlock>& blocks) const {
    // Faces of the headings, the section depths their numbered headings show, and the pages they are on.
    QList<Face> faces;
    QHash<int, QHash<int, int>> depths;  // face index -> depth -> count
    QHash<int, bool> beyond_first_page;  // face index -> used by a heading after the document's first page
    for (const DetectedBlock& b : blocks) {
        if (b.type != BlockType::heading) continue;
        const Face f = face_of(b);
        qsizetype at = faces.indexOf(f);
        if (at < 0) {
            faces.append(f);
            at = faces.size() - 1;
        }
        if (const int d = number_depth(b.text); d > 0) ++depths[int(at)][d];
        if (b.page != 0) beyond_first_page[int(at)] = true;
    }
    if (faces.isEmpty()) return;
    QList<int> order(faces.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return faces[a] < faces[b]; });
    const bool any_numbered = !depths.isEmpty();
    // A document title: faces ranking above every numbered one and used on the first page alone (a paper's
    // title over "1 Introduction"). It heads the document, so the numbered sections rank one level below it.
    bool titled = false;
    for (int f : order) {
        if (depths.contains(f) || !any_numbered) break;
        titled = !beyond_first_page.value(f);
        if (!titled) break;
    }
    const int below_title = titled ? 1 : 0;
    QHash<int, int> level_of;  // face index -> level
    int previous = 0;
    int rank = 0;
    for (int f : order) {
        ++rank;
        int level = 0;
        if (depths.contains(f)) {
            int best = 0;
            for (auto it = depths[f].cbegin(); it != depths[f].cend(); ++it)
                if (best == 0 || it.value() > depths[f].value(best) ||
                    (it.value() == depths[f].value(best) && it.key() < best))
                    best = it.key();
            level = best + below_title;
        } else if (!any_numbered) {
            level = rank;
        } else {
            // Above every numbered face: the top level; below one: under it.
            level = previous == 0 ? 1 : previous + 1;
        }
        level = std::clamp(level, 1, kMaxLevel);
        level_of.insert(f, level);
        // Faces above the first numbered one all take the top level and place nothing under them.
        if (depths.contains(f) || previous > 0 || !any_numbered) previous = level;
    }
    for (DetectedBlock& b : blocks) {
        if (b.type != BlockType::heading) continue;
        const int d = number_depth(b.text);
        b.level =
            d > 0 ? std::min(d + below_title, kMaxLevel) : level_of.value(int(faces.indexOf(face_of(b))), 1);
    }
}

}  // namespace pelmar::brain::tagging
