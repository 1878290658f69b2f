#pragma once

#include <QMarginsF>
#include <QPageSize>
#include <QString>
#include <QVariantMap>

namespace pelmar {

// The print settings a DOC_PRINT payload carries. Absent keys keep the defaults below; values are converted
// the way QVariant converts them, so a key holding text where a number is expected reads as 0 and is then
// clamped.
struct PrintOptions {
    QString printer_name;
    int first_page = 1;  // 1-based; values below 1 become 1
    int last_page = 0;   // 1-based; 0 stands for the document's last page, negative values become 0
    int copies = 1;
    bool collate = true;
    bool duplex = false;
    bool color = true;
    QPageSize page_size{QPageSize::A4};     // "A4", "A3", "A5", "LETTER", "LEGAL" (any case); others keep A4
    int orientation = 0;                    // QPageLayout::Orientation: 1 for "landscape" (any case), else 0
    QMarginsF margins{5.0, 5.0, 5.0, 5.0};  // no payload key sets them
    QString output_file;
    bool fit_to_page = true;
    bool print_annotations = true;
    bool print_form_fields = true;

    // Reads the options from a payload (keys named like the fields).
    static PrintOptions from_payload(const QVariantMap& payload);
};

}  // namespace pelmar
