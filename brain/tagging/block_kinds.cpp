/*
 * Turns block types into short labels and tags through one table indexed by the enum's value, and
 * folds validation verdicts into broader classes. Headings bypass the table because their text
 * depends on the level.
 */
#include "brain/tagging/block_kinds.h"

#include <array>

namespace pelmar::brain::tagging {

namespace {

// Row order must match the enum's values, since nothing else ties a row to its type.
struct KindTexts {
    const char* label;
    const char* tag;
};

// Indexed by the kind's value; the heading row is filled in with its level below.
constexpr std::array<KindTexts, 14> kKindTexts = {{
    {"?", "P"},
    {"P", "P"},
    {"H%1", "H%1"},
    {"List", "List"},
    {"Cap", "Caption"},
    {"Callout", "Callout"},
    {"Sidebar", "P"},
    {"Table", "Table"},
    {"Fig", "Figure"},
    {"Fn", "P"},
    {"BQ", "P"},
    {"?", "P"},
    {"?", "P"},
    {"?", "P"},
}};

}  // namespace

QString block_type_label(BlockType type, int heading_level) {
    const auto index = static_cast<std::size_t>(type);
    // The cast makes a negative value huge, so this one test covers both ends of the table.
    if (index >= kKindTexts.size()) return QStringLiteral("?");
    if (type == BlockType::heading) return QStringLiteral("H%1").arg(heading_level < 1 ? 1 : heading_level);
    return QString::fromLatin1(kKindTexts[index].label);
}

QString block_type_tag(BlockType type, int heading_level) {
    const auto index = static_cast<std::size_t>(type);
    if (index >= kKindTexts.size()) return QStringLiteral("P");
    // A level below 1 gives H2 here but H1 in the label; level 3 gives H3 in both.
    if (type == BlockType::heading) return QStringLiteral("H%1").arg(heading_level < 1 ? 2 : heading_level);
    return QString::fromLatin1(kKindTexts[index].tag);
}

VerdictClass verdict_class(Validation::Verdict verdict) {
    switch (verdict) {
        case Validation::Verdict::High:
        case Validation::Verdict::Medium:
            return VerdictClass::accepted;
        case Validation::Verdict::Review:
            return VerdictClass::escalated;
        case Validation::Verdict::Low:
        case Validation::Verdict::Blocked:
            return VerdictClass::rejected;
    }
    // Reached only by a verdict that no case lists.
    return VerdictClass::none;
}

}  // namespace pelmar::brain::tagging
