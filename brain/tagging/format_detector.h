#pragma once

#include "brain/tagging/brain_options.h"
#include "brain/tagging/detected_block.h"
#include "brain/tagging/formatted_document.h"
#include "brain/tagging/line_pitch.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

// Turns the formatted nodes of one page into typed blocks: the provider's block hint or, without a usable
// hint, the font size gives a first type; a list-marker rule may make the block a list item; consecutive
// paragraph blocks of like size whose lines follow at the usual line pitch are merged. A plain value class
// used on one thread; its statistics, page sizes and line-pitch measure only grow over its lifetime.
namespace pelmar::brain::tagging {

struct FormatResult {
    QList<DetectedBlock> blocks;
    int page_count = 0;
    int heading_count = 0;
    int paragraph_count = 0;
    int list_count = 0;
    int table_count = 0;
    int figure_count = 0;
    int caption_count = 0;
    int footnote_count = 0;
    int callout_count = 0;
    qint64 elapsed_ms = 0;
    bool ok = false;
    QString error;
};

class FormatDetector {
public:
    struct Stats {
        qint64 pages_processed = 0;
        qint64 nodes_processed = 0;  // every node given, empty ones included
        qint64 blocks_emitted = 0;
        qint64 elapsed_ms = 0;
    };

    explicit FormatDetector(const DetectionOptions& options);
    ~FormatDetector();

    // Kept only for a page >= 0 with both sides > 0 (NaN counts as not greater).
    void set_page_size(int page, const QSizeF& size);
    // The stored size, or 595 x 842 points.
    QSizeF get_page_size(int page) const;

    // Adds one page's lines, in reading order, to the measure of the usual line pitch that decides where a
    // paragraph ends; without any, detect_page measures the page it is given.
    void measure_line_pitch(const QList<FormattedNode>& page_nodes);
    // The page's blocks, in the nodes' order; every block's page is `page`, whatever the nodes say.
    QList<DetectedBlock> detect_page(const QList<FormattedNode>& nodes, int page);
    // Every page of a successful document, with heading levels given by distinct heading sizes; "empty
    // document" without success flag or nodes.
    FormatResult detect_document(const FormattedDocument& doc);
    // A numbered section title: "2.1 What's new", "2.2.2 Compiling a C program" (at most six levels,
    // shorter than 120 characters).
    static bool is_numbered_section(const QString& text);
    // The number of parts of its section number ("2.2.2 ..." gives 3).
    static int section_depth(const QString& text);
    // A face of capitals and small capitals by its family's name (TeX's CMCSC10, "...Caps", "...-SC"): papers
    // set their section titles in it at the body's size, as others set them in bold.
    static bool is_small_caps_family(const QString& family);
    // List-marker rule on the trimmed text: empty gives unknown at confidence 0; "•", "-" or "*" gives a
    // bulleted list item; a digit followed by "." or ")" (more than two characters) a numbered one, except
    // a numbered section title already taken for a heading (larger type) or set in bold, which stays a
    // heading. It overrides any other type.
    void classify_block(DetectedBlock& block) const;

    void reset_stats() { stats_ = Stats{}; }
    const Stats& stats() const { return stats_; }
    const QString& last_error() const { return last_error_; }

private:
    DetectionOptions options_;
    QString last_error_;
    Stats stats_;
    QHash<int, QSizeF> page_sizes_;
    LinePitch pitches_;
};

}  // namespace pelmar::brain::tagging
