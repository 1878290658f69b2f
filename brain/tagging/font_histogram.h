#pragma once

#include "brain/tagging/formatted_document.h"

#include <QHash>
#include <QList>
#include <QString>

// Characters per rounded font size of one document: the most frequent size is the body size, and larger sizes
// used often enough are the heading sizes, largest first (level 1). A plain value used on one thread at a
// time; rebuild always starts from clear, so two rebuilds never accumulate.
namespace pelmar::brain::tagging {

class FontHistogram {
public:
    struct Options {
        double bin_width = 1.0;      // a value of 0 or less given to rebuild becomes 1.0
        double heading_ratio = 1.1;  // a heading bin is at least this many times the body bin
        int min_chars = 5;           // a heading bin holds at least this many characters
        int max_levels = 6;          // 0 keeps none, a negative value keeps all
    };

    struct SizeStats {
        double size = 0.0;  // bin times bin width
        int chars = 0;
        double share = 0.0;  // chars / total chars
        int level = 0;       // level_for(size); 0 for body text
    };

    // A histogram with default options, filled from the document's nodes (or a bare node list).
    static FontHistogram scan(const FormattedDocument& doc);
    static FontHistogram scan(const QList<FormattedNode>& nodes);

    // Counts every node with a font size above 0 and a non-empty text (white space counts), weighted by its
    // character records (at least 1), then picks the body size and the heading sizes.
    void rebuild(const QList<FormattedNode>& nodes, const Options& options);
    void clear();
    void assign_levels();

    // Heading level of a font size: 0 for body text and anything within half a bin above it, or without
    // heading sizes; otherwise the level of the matching or nearest heading size (the larger size wins a
    // tie).
    int level_for(double size) const;
    int chars_at_size(double size) const;
    // One row per bin, largest size first; empty when nothing was counted.
    QList<SizeStats> all_sizes() const;
    QString debug_string() const;

    const QHash<int, int>& size_counts() const { return size_counts_; }
    double body_size() const { return body_size_; }
    int total_chars() const { return total_chars_; }
    const QList<double>& level_sizes() const { return level_sizes_; }
    const Options& options() const { return options_; }

private:
    int bin_of(double size) const;

    QHash<int, int> size_counts_;
    double body_size_ = 0.0;
    int total_chars_ = 0;
    QList<double> level_sizes_;
    Options options_;
};

}  // namespace pelmar::brain::tagging
