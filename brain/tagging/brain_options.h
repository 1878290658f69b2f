#pragma once

#include "brain/tagging/color_box_types.h"
#include "brain/tagging/table_types.h"

#include <QStringList>

// The tagging brain's option records: copied whole into each detection run and into the provider builder.
// Plain values; nothing in the program changes them after construction.
namespace pelmar::brain::tagging {

// List markers and caption prefixes kept with the options. The detectors work with fixed rules of their own
// and read none of these.
struct DetectionOptions {
    QStringList list_markers{QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪"),
                             QStringLiteral("▸"), QStringLiteral("●"), QStringLiteral("–"),
                             QStringLiteral("-"), QStringLiteral("*")};
    QStringList caption_prefixes{QStringLiteral("Figure"), QStringLiteral("Fig."),    QStringLiteral("Table"),
                                 QStringLiteral("Chart"),  QStringLiteral("Diagram"), QStringLiteral("Image"),
                                 QStringLiteral("Plate"),  QStringLiteral("Exhibit")};
};

struct BrainOptions {
    DetectionOptions detection;
    ColorBoxOptions color_boxes;
    // Structure stage: paragraph clean-up (either switch), heading repair, and saving to the structure cache
    // (only ever with a cache key).
    bool cleanup_enabled = true;
    bool cleanup_alt_enabled = true;
    bool fix_headings_enabled = true;
    bool save_enabled = true;
    TableOptions tables;
    // Stage switches of the colour and table stages.
    bool color_enabled = true;
    bool tables_enabled = true;
};

}  // namespace pelmar::brain::tagging
