#pragma once

#include "brain/tagging/formatted_node.h"

#include <QList>

// The document the text provider hands to the later detection stages: its formatted nodes in reading order.
// Plain value.
namespace pelmar::brain::tagging {

struct FormattedDocument {
    QList<FormattedNode> nodes;
    qint32 page_count = 0;
    qint32 node_count = 0;
    bool success = false;  // set when the provider built the document
};

}  // namespace pelmar::brain::tagging
