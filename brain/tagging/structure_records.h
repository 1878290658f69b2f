#pragma once

#include "brain/tagging/block_record.h"
#include "brain/tagging/char_style.h"
#include "brain/tagging/detected_block.h"

#include <QList>

// How the structure stage turns a detected block into the block record it stores: the record's text counts,
// signals and per-line metrics built from the characters of the block's nodes.
namespace pelmar::brain::tagging {

// Placed characters first; of two placed ones the higher (vertical centres more than 3 points apart), else
// the one further left.
bool char_before(const CharStyle& a, const CharStyle& b);

// The lines of one node: its placed characters grouped by vertical centre (tolerance 0.3 x size, at least 3
// points; 3.6 for an unknown size); a node without characters gives one line from its own box and style.
QList<LineMetrics> line_metrics_of(const FormattedNode& node);

// A fresh record (id -1, version 1) for the block, with padded box, counts, signals and lines.
BlockRecord record_from_block(const DetectedBlock& block);

}  // namespace pelmar::brain::tagging
