#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <cstdint>

// The records every part of the Python text inspector exchanges: one positioned text run as pdf_inspector
// reports it, and the outcome of one read of a whole document. Plain values: copies share their strings and
// lists until one side changes them (so a cached node list is handed out without copying a node).
namespace pelmar::brain::tagging {

// The size a text run counts as when the inspector gave none that is usable.
inline constexpr double kDefaultFontSize = 12.0;

struct InspectorNode {
    QString text;      // soft hyphens (U+00AD) removed
    QRectF bbox;       // x, y as the module reports them (PDF points, y up); width and height estimated
    qint32 page = -1;  // 0-based; -1 unknown
    bool is_bold = false;
    bool is_italic = false;
    double font_size = 0.0;
    QString font_family;
    double confidence = 1.0;
    // Suggested kind: 1 paragraph, 2 heading, 3 list, 4 caption, 5 footnote, 6 table; 0 none.
    std::uint8_t block_hint = 0;
    qint32 source_index = -1;  // position in the module's sequence, dropped items counted

    bool operator==(const InspectorNode&) const = default;
};

using InspectorNodes = QList<InspectorNode>;

struct InspectorResult {
    InspectorNodes nodes;  // kept runs in reading order
    qint32 page_count = 0;
    QString pdf_path;
    qint64 elapsed_ms = 0;
    bool success = false;
    QString error;     // empty on success
    QString doc_hash;  // 64 lower-case hex characters, or empty
    bool from_cache = false;
    QList<int> slow_pages;  // 0-based pages left out because reading them took too long
};

}  // namespace pelmar::brain::tagging
