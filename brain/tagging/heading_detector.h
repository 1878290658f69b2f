#pragma once

#include "brain/tagging/detected_block.h"
#include "brain/tagging/font_histogram.h"

#include <QList>
#include <QString>
#include <QStringList>

// Decides whether a block typed as a heading really is one, which level it has and how sure that is, from its
// font size (through the document's FontHistogram), a numbering prefix, front- and back-matter words and a
// match with table-of-contents titles; single-letter drop capitals are rejected. Each decision carries a
// short reason. Used on the caller's thread; the counters are mutable state of the const operations.
namespace pelmar::brain::tagging {

struct HeadingContext {
    int page = -1;
    bool first_in_run = false;          // worth 0.05 of context score
    bool strong_hint = false;           // worth 0.1 of context score
    bool previous_was_heading = false;  // set by detect_levels; no rule reads it
    double position_score = 0.5;        // below 0.2 earns the position bonus
    QStringList toc_titles;
};

struct HeadingCandidate {
    const DetectedBlock* block = nullptr;  // not owned
    int level = 0;                         // 0: no heading
    double confidence = 0.0;
    bool by_size = false;
    bool by_numbering = false;
    bool by_toc = false;
    bool frontmatter = false;
    bool dropcap = false;
    QString reason;
};

class HeadingDetector {
public:
    struct Options {
        double dropcap_ratio = 2.0;
        double position_bonus = 0.15;
        QStringList frontmatter_words{
            QStringLiteral("preface"),    QStringLiteral("foreword"),          QStringLiteral("introduction"),
            QStringLiteral("contents"),   QStringLiteral("table of contents"), QStringLiteral("acknowledg"),
            QStringLiteral("dedication"), QStringLiteral("about the author")};
        QStringList backmatter_words{QStringLiteral("index"),      QStringLiteral("bibliography"),
                                     QStringLiteral("references"), QStringLiteral("appendix"),
                                     QStringLiteral("glossary"),   QStringLiteral("notes")};
        bool numbering_enabled = true;
        double min_confidence = 0.5;
        double toc_bonus = 0.3;
    };

    struct Stats {
        qint64 headings_seen = 0;
        qint64 headings_accepted = 0;
        qint64 dropcaps_rejected = 0;
        qint64 toc_matches = 0;
        qint64 numbered_headings = 0;
    };

    HeadingDetector();
    explicit HeadingDetector(const FontHistogram& histogram);
    ~HeadingDetector();

    // Level and confidence of one block; the candidate's block points at `block`.
    HeadingCandidate detect_level(const DetectedBlock& block, const HeadingContext& context) const;
    // One candidate per block, in order, with first_in_run and previous_was_heading filled per block.
    QList<HeadingCandidate> detect_levels(const QList<DetectedBlock>& blocks,
                                          const HeadingContext& context) const;
    void set_histogram(const FontHistogram& histogram) { histogram_ = histogram; }
    void reset_stats() { stats_ = Stats{}; }
    const Stats& stats() const { return stats_; }

    bool is_dropcap(const DetectedBlock& block) const;
    double size_confidence(double size) const;
    double numbering_confidence(int depth) const;
    double caps_confidence(const QString& text) const;
    double context_confidence(const DetectedBlock& block, const HeadingContext& context) const;
    // Depth of a numbering prefix ("1.2.3 " gives 3, "Chapter " gives 1); 0 without one.
    int detect_numbering(const QString& text) const;
    bool is_frontmatter(const QString& text) const;
    bool is_backmatter(const QString& text) const;
    bool matches_toc(const QString& text, const QStringList& titles) const;

private:
    FontHistogram histogram_;
    Options options_;
    mutable Stats stats_;
};

}  // namespace pelmar::brain::tagging
