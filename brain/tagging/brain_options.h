#pragma once

#include <QStringList>

// The tagging brain's option records as the text provider keeps them: copied whole into each detection run
// and into the provider builder. Plain values.
namespace pelmar::brain::tagging {

// Detection thresholds, list markers and caption prefixes.
struct DetectionOptions {
    QStringList list_markers{QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪"),
                             QStringLiteral("▸"), QStringLiteral("●"), QStringLiteral("–"),
                             QStringLiteral("-"), QStringLiteral("*")};
    QStringList caption_prefixes{QStringLiteral("Figure"), QStringLiteral("Fig."),    QStringLiteral("Table"),
                                 QStringLiteral("Chart"),  QStringLiteral("Diagram"), QStringLiteral("Image"),
                                 QStringLiteral("Plate"),  QStringLiteral("Exhibit")};
};

// The colour-box detector's options; its fields arrive with that detector.
struct ColorBoxOptions {};

struct BrainOptions {
    DetectionOptions detection;
    ColorBoxOptions color_boxes;
};

}  // namespace pelmar::brain::tagging
