#pragma once

#include "brain/tagging/block_record.h"
#include "brain/tagging/book_context.h"
#include "brain/tagging/neighbor_index.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QStringList>

// The nine-layer verifier. run() judges one record in the fixed layer order 1, 7, 8, 9, 2, 3, 4, 5, 6 and
// leaves in it a confidence, a verdict, a final kind, a reason and one audit entry. It keeps no state and
// takes no lock; the caller keeps the record, the neighbour table and the book context unchanged during a
// run.
namespace pelmar::brain::tagging {

class Verifier {
public:
    // The input of one verification. Plain value: copying copies the pointers, never what they point to, and
    // the context owns nothing. Null pointers, a page count of 0 or less and an empty size table are valid
    // and mean "not known"; each layer then uses its neutral value.
    struct Context {
        struct Options {
            double high_threshold = 0.85;
            double medium_threshold = 0.65;
            double low_threshold = 0.40;
            bool enable_neighbor = true;
            bool enable_history = true;
            bool enable_contradiction = true;
            bool enable_line_metrics = true;
            bool enable_paragraph_boundary = true;
            bool enable_blockquote = true;
            bool block_on_sanity_failure = true;
        };

        const BookContext* book_context = nullptr;
        const QHash<int, BlockRecord>* neighbors = nullptr;  // the document's blocks keyed by id
        // Optional page index of `neighbors`, built from it after its last new id; without it layer 3 reads
        // the whole table for every neighbour it looks for.
        const NeighborIndex* neighbor_index = nullptr;
        qint32 page_count = 0;
        QHash<int, QSizeF> page_sizes;
        QStringList* warnings = nullptr;  // sink of layers 3 and 5; run() replaces it with its own list
        Options options;
    };

    // Verifies one record in place. Every run starts from a fresh verdict (Low) with empty failed checks and
    // warnings, so a record blocked once is judged anew and the lists reflect this run only. A record that
    // fails the sanity layer is blocked (when block_on_sanity_failure) or judged with a sanity factor of 0.
    // The caller's `warnings` list is never touched. version and updated_ms are left alone.
    static void run(BlockRecord& record, const Context& context);

    // run() on every record in list order with one context, then one "[Verifier] batch:" info line on
    // "pelmar.ui". An empty list does nothing and logs nothing.
    static void run_batch(QList<BlockRecord>& records, const Context& context);
};

}  // namespace pelmar::brain::tagging
