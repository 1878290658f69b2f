#pragma once

#include <QString>

namespace pelmar::core::persistent::search {

// One match of a document's full-text index.
struct SearchHit {
    int page = -1;          // 0-based page
    QString snippet;        // text around the match, matched phrases between "<b>" and "</b>"
    QString plain_snippet;  // the snippet without marks, at most 400 characters plus "…"
    double rank = 0.0;      // bm25; lower is better
};

}  // namespace pelmar::core::persistent::search
