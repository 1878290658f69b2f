/*
 * Scores blocks as headings by adding up independent signals and comparing the sum with a minimum
 * confidence. detect_level runs the drop-cap test first, then settles a level from size,
 * numbering, word lists and contents titles, and last sums the confidence; a candidate needs both
 * a level and enough confidence. detect_levels feeds it blocks in order and fills in the context
 * that depends on the previous result. The counters change even in these const methods, so
 * concurrent calls on one detector would race.
 */
#include "brain/tagging/heading_detector.h"

#include "brain/tagging/char_classes.h"
#include "brain/tagging/text_counts.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

// Only letters count, so digits and punctuation do not dilute the ratio: "2.1 NASA Data" has 5
// capitals among 8 letters, 0.625. Text without letters gives 0.
double caps_ratio(const QString& text) {
    int letters = 0, upper = 0;
    for (const QChar c : text) {
        if (!is_letter_char(c)) continue;
        ++letters;
        if (is_upper_letter_char(c)) ++upper;
    }
    return letters == 0 ? 0.0 : double(upper) / double(letters);
}

// Dropped dots and commas leave no space behind, so "1.2 Scope" becomes "12 scope"; runs of
// whitespace shrink to one space.
QString normalize_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u',' || c == u'.') continue;
        if (c.isSpace()) {
            if (out.isEmpty() || !out.back().isSpace()) out += u' ';
        } else {
            out += c.toLower();
        }
    }
    return out.trimmed();
}

// Matches anywhere in the text, which lets the stem "acknowledg" find "Acknowledgements". An empty
// entry in the list would match any text that is not blank.
bool contains_any(const QString& text, const QStringList& words) {
    const QString l = text.toLower().trimmed();
    if (l.isEmpty() || words.isEmpty()) return false;
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString& w) { return l.contains(w.toLower()); });
}

}  // namespace

HeadingDetector::HeadingDetector() = default;
HeadingDetector::HeadingDetector(const FontHistogram& histogram) : histogram_(histogram) {}
HeadingDetector::~HeadingDetector() = default;

bool HeadingDetector::is_dropcap(const DetectedBlock& block) const {
    const QString t = block.text.trimmed();
    if (t.size() != 1 || !is_letter_char(t.front())) return false;
    const double body = histogram_.body_size();
    // Without a known body size the threshold would be 0 and any single letter would pass as a
    // drop cap.
    return body > 0.0 && block.font_size >= body * options_.dropcap_ratio;
}

double HeadingDetector::size_confidence(double size) const {
    // Written as a negation so that NaN is turned away too.
    if (!(size > 0.0)) return 0.0;
    switch (histogram_.level_for(size)) {
        case 0:
            return 0.0;
        case 1:
            return 0.6;
        case 2:
            return 0.5;
        case 3:
            return 0.4;
        case 4:
            return 0.35;
        case 5:
            return 0.3;
        default:
            return 0.25;
    }
}

double HeadingDetector::numbering_confidence(int depth) const {
    if (depth < 1) return 0.0;
    static constexpr double kByDepth[] = {0.3, 0.25, 0.2, 0.15};
    return depth <= 4 ? kByDepth[depth - 1] : 0.1;
}

double HeadingDetector::caps_confidence(const QString& text) const {
    const double r = caps_ratio(text);
    if (r >= 0.9) return 0.2;
    if (r >= 0.6) return 0.1;
    return 0.0;
}

double HeadingDetector::context_confidence(const DetectedBlock& block, const HeadingContext& context) const {
    double score = 0.0;
    if (context.position_score < 0.2) score += options_.position_bonus;
    if (context.first_in_run) score += 0.05;
    if (context.strong_hint) score += 0.1;
    if (count_words(block.text) <= 10) score += 0.05;
    // All four bonuses at the default options add up to 0.35, so the cap takes effect only when
    // they all apply.
    return std::min(score, 0.3);
}

int HeadingDetector::detect_numbering(const QString& text) const {
    if (!options_.numbering_enabled || text.isEmpty()) return 0;
    static const QRegularExpression chapter_re(
        QStringLiteral("^(chapter|CHAPTER|Chapter|part|PART|Part|section|SECTION|Section)\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression num_re(QStringLiteral("^(\\d+(?:\\.\\d+){0,5})\\.?\\s"));
    static const QRegularExpression roman_re(QStringLiteral("^([IVX]+)\\.\\s"));
    static const QRegularExpression alpha_re(QStringLiteral("^([a-z]|[ivx]+)\\.\\s"));
    // The patterns need whitespace after the prefix, and trimming removes it at the end, so a bare
    // "3." is no numbering.
    const QString t = text.trimmed();
    if (chapter_re.match(t).hasMatch()) return 1;
    // The depth is the dots inside the number plus one: "2.1. Scope" captures "2.1" and gives 2.
    if (const auto m = num_re.match(t); m.hasMatch()) return int(m.captured(1).count(u'.')) + 1;
    if (roman_re.match(t).hasMatch() || alpha_re.match(t).hasMatch()) return 1;
    return 0;
}

bool HeadingDetector::is_frontmatter(const QString& text) const {
    return contains_any(text, options_.frontmatter_words);
}

bool HeadingDetector::is_backmatter(const QString& text) const {
    return contains_any(text, options_.backmatter_words);
}

bool HeadingDetector::matches_toc(const QString& text, const QStringList& titles) const {
    if (titles.isEmpty() || text.isEmpty()) return false;
    const QString n = normalize_text(text);
    if (n.isEmpty()) return false;
    const QSet<QChar> in_n(n.cbegin(), n.cend());
    for (const QString& title : titles) {
        const QString m = normalize_text(title);
        // An empty title must be skipped, since any text starts with an empty string and would
        // match.
        if (m.isEmpty()) continue;
        if (n == m || n.startsWith(m) || m.startsWith(n)) return true;
        int common = 0;
        for (const QChar c : in_n) common += m.contains(c) ? 1 : 0;
        // Compares characters regardless of their order; each distinct one counts once, while the
        // lengths count in full. "2 Layouts" against "Layouts" shares 7, so 14 / 16 = 0.875
        // matches.
        if (2.0 * common / double(n.size() + m.size()) >= 0.85) return true;
    }
    return false;
}

HeadingCandidate HeadingDetector::detect_level(const DetectedBlock& block,
                                               const HeadingContext& context) const {
    ++stats_.headings_seen;
    HeadingCandidate c;
    // The candidate borrows the caller's block, which must outlive it and stay in place.
    c.block = &block;
    const QString& t = block.text;
    const double s = block.font_size;
    if (is_dropcap(block)) {
        c.dropcap = true;
        c.reason = QStringLiteral("drop cap rejected");
        ++stats_.dropcaps_rejected;
        return c;
    }
    int level = histogram_.level_for(s);
    c.by_size = level > 0;
    const int n = detect_numbering(t);
    if (n > 0) {
        c.by_numbering = true;
        ++stats_.numbered_headings;
        // Numbering overrides the size level, so "2.1 Scope" in the largest face is still level 2.
        level = n;
    }
    c.frontmatter = is_frontmatter(t);
    // Front and back matter moves to level 2 from level 1 or none; deeper levels stay as they are.
    if ((c.frontmatter || is_backmatter(t)) && (level == 0 || level == 1)) level = 2;
    if (!context.toc_titles.isEmpty() && matches_toc(t, context.toc_titles)) {
        c.by_toc = true;
        ++stats_.toc_matches;
        if (level == 0) level = 2;
    }
    double confidence = size_confidence(s) + context_confidence(block, context) + numbering_confidence(n) +
                        caps_confidence(t);
    if (c.by_toc) confidence += options_.toc_bonus;
    if (c.frontmatter) confidence += 0.15;
    c.confidence = std::min(confidence, 1.0);
    if (level < 1) {
        c.reason = QStringLiteral("no heading signals");
        return c;
    }
    // A short block of size level 3 with no other signal gets 0.4 + 0.05 = 0.45 and fails the
    // default 0.5; mostly capital letters add at least 0.1 and carry it over. Rejected candidates
    // keep level 0 but still report their confidence.
    if (c.confidence < options_.min_confidence) {
        c.reason = QStringLiteral("low confidence: %1").arg(c.confidence, 0, 'f', 2);
        return c;
    }
    c.level = level;
    QStringList parts;
    if (c.by_size) parts << QStringLiteral("size");
    if (c.by_numbering) parts << QStringLiteral("numbering");
    if (c.by_toc) parts << QStringLiteral("toc");
    if (c.frontmatter) parts << QStringLiteral("frontmatter");
    c.reason = parts.isEmpty() ? QStringLiteral("accepted") : parts.join(QStringLiteral(", "));
    ++stats_.headings_accepted;
    return c;
}

QList<HeadingCandidate> HeadingDetector::detect_levels(const QList<DetectedBlock>& blocks,
                                                       const HeadingContext& context) const {
    QList<HeadingCandidate> out;
    out.reserve(blocks.size());
    HeadingContext ctx = context;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        ctx.first_in_run = i == 0;
        // Must be read before the append, while the last candidate is still the previous block's;
        // the index test guards the empty list.
        ctx.previous_was_heading = i > 0 && out.last().level > 0;
        out.append(detect_level(blocks[i], ctx));
    }
    return out;
}

}  // namespace pelmar::brain::tagging
