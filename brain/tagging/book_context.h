#pragma once

#include "brain/tagging/block_record.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// Document-wide statistics of a block list, against which the verifier judges single blocks. A context is
// built whole by BookContextBuilder::build and never updated in place; holders replace their copy with a new
// build. The builder has no state and may run on any thread; it touches only its arguments and the returned
// context.
namespace pelmar::brain::tagging {

struct BookContext {
    QString doc_hash;  // left empty by build(); the holder fills it
    int page_count = 0;
    int block_count = 0;
    qint64 built_ms = 0;
    double body_font_size = 0.0;  // 0 means "no value", as for every statistic below
    double body_font_size_stddev = 0.0;
    QString body_font_family;
    QList<double> heading_font_sizes;  // ascending, neighbours more than 0.5 pt apart
    double body_line_height = 0.0;
    double body_leading = 0.0;
    double leading_em_ratio = 0.0;
    double left_margin = 0.0;
    double right_margin = 0.0;  // measured against a 612-point-wide page, whatever the real page width
    double body_width = 0.0;
    QHash<QString, int> text_counts;  // normalize_text(text_normalized) -> blocks
    QHash<QString, int> font_counts;  // "family|size" -> blocks
    QHash<quint64, int> hash_counts;  // text_hash(text_normalized) -> blocks
    QSet<QString> toc_texts;          // normalised texts of heading blocks
    QHash<int, QList<int>> blocks_by_page;
    QSet<int> empty_pages;
};

class BookContextBuilder {
public:
    // Builds a fresh context from every block of a document and its page count, and logs one summary line on
    // "pelmar.ui". An empty list gives a context with only page_count, block_count and built_ms set.
    static BookContext build(const QList<BlockRecord>& blocks, int page_count);

    // The form in which texts are compared across blocks: white space runs collapsed to one space and
    // trimmed, punctuation other than the hyphen-minus dropped, the rest lower-cased. Punctuation only gives
    // "".
    static QString normalize_text(const QString& text);
    // First 8 bytes, big-endian, of the SHA-1 of the normalised text's UTF-8; 0 when that text is empty.
    static quint64 text_hash(const QString& text);
    static quint64 block_hash(const BlockRecord& record);
    // Sorts `values` ascending in place (NaN last) and returns the median; 0 for an empty list.
    static double median(QList<double>& values);

    // The steps of build(), each filling its part of `context`.
    static void compute_page_structure(const QList<BlockRecord>& blocks, int page_count,
                                       BookContext& context);
    static void compute_body_stats(const QList<BlockRecord>& blocks, BookContext& context);
    static void compute_margins(const QList<BlockRecord>& blocks, BookContext& context);
    static void compute_repetition(const QList<BlockRecord>& blocks, BookContext& context);
    static void compute_toc(const QList<BlockRecord>& blocks, BookContext& context);
    static void compute_heading_fonts(const QList<BlockRecord>& blocks, BookContext& context);
};

}  // namespace pelmar::brain::tagging
