#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>

// Options and results of the colour-box detector: tinted rectangular areas of a page (shaded boxes, bands,
// side panels, page backgrounds) measured in PDF points. Plain value records.
namespace pelmar::brain::tagging {

enum class ColorBoxKind : std::uint8_t {
    None = 0,  // too sparse to be a panel
    Strip = 1,
    Callout = 10,
    Sidebar = 11,
    Note = 12,
    Example = 13,
    Warning = 14,
    Tip = 15,
    Page = 30,
};

// Whether a box of this kind marks the text inside it as a call-out (Callout, Sidebar, Note, Example,
// Warning, Tip).
inline bool is_callout_like(ColorBoxKind kind) {
    const auto v = static_cast<std::uint8_t>(kind);
    return v >= 10 && v <= 15;
}

struct ColorBoxOptions {
    int max_width = 150;  // working image bounds, pixels
    int max_height = 200;
    int white_threshold = 245;  // r, g and b all at least this: paper
    int min_chroma = 8;         // largest minus smallest channel from which a pixel counts as coloured
    double min_area_ratio = 0.003;
    double page_area_ratio = 0.95;
    int min_component_pixels = 400;  // working-image pixels
    int merge_gap = 4;               // working-image pixels
    double strip_height_ratio = 0.05;
    double sidebar_width_ratio = 0.35;
    double reserved_ratio = 0.1;
    QStringList note_prefixes{QStringLiteral("Note:"), QStringLiteral("NOTE:"), QStringLiteral("Notes:"),
                              QStringLiteral("Note \u2014")};
    QStringList warning_prefixes{QStringLiteral("Warning:"), QStringLiteral("WARNING:"),
                                 QStringLiteral("Caution:"), QStringLiteral("Danger:")};
    QStringList tip_prefixes{QStringLiteral("Tip:"), QStringLiteral("TIP:"), QStringLiteral("Hint:"),
                             QStringLiteral("Pro tip:")};
    QStringList example_prefixes{QStringLiteral("Example:"), QStringLiteral("EXAMPLE:"),
                                 QStringLiteral("E.g.:"), QStringLiteral("For example:")};
    int default_border_width = 1;
    int reserved_int_a = 4;
    int reserved_int_b = 12;

    // 32..512 for both working bounds, a white threshold of at most 255 and 0 < min_area_ratio <
    // page_area_ratio.
    bool is_valid() const;
};

struct ColorBox {
    int page = 0;
    QRectF rect;  // PDF points, y upwards
    QColor fill_color;
    QColor border_color;
    double fill_ratio = 0.0;
    bool has_border = false;
    double border_width = 0.0;
    ColorBoxKind kind = ColorBoxKind::None;
    double confidence = 0.0;
    QString text;
    int reserved_int_a = 0;
    int reserved_int_b = 0;
};

struct ColorBoxResult {
    QList<ColorBox> boxes;
    int page = 0;
    int components = 0;  // regions found, plus one for each box dropped for its small area
    int merged = 0;      // regions left after merging
    qint64 elapsed_ms = 0;
    bool ok = false;
    QString error;
};

}  // namespace pelmar::brain::tagging
