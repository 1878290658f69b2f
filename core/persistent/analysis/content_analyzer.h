#pragma once

#include <QImage>
#include <QLoggingCategory>

// Looks at a rendered page image and picks the lossy quality that suits its kind (text, mixed, image-heavy,
// scanned). The rendered-page store asks it when it saves without a quality of its own.
//
// Threads: stateless static operations, safe on several threads at once (the page-save pool runs two). The
// cost is bounded by a 128 x 128 sample whatever the image size.
namespace pelmar::core::persistent::analysis {

enum class ContentType : int { Unknown = 0, TextOnly = 1, TextWithImages = 2, ImageHeavy = 3, Scanned = 4 };
enum class AnalysisError : int { Ok = 0, NullImage = 1, EmptyImage = 2, SampleFailed = 3, NoHistogram = 4 };

struct AnalysisResult {
    ContentType type = ContentType::Unknown;
    int quality = 85;          // 0-100
    double white_ratio = 0.0;  // share of sample pixels with red, green and blue all above 239
    int unique_colors = 0;     // distinct 32-bit ARGB values, at most 8,192
    double entropy = 0.0;      // bits, over the 256-bin luma histogram
    bool has_alpha = false;
    bool valid = false;  // false: nothing classified, every field keeps its default
};

// "pelmar.persistent.analysis".
const QLoggingCategory& lcCA();

class ContentAnalyzer {
public:
    // Never fails: a null image, one under 2 pixels on a side, or a blank page gives the default record.
    static AnalysisResult analyze(const QImage& image);
    static const char* type_name(ContentType type);
    static const char* error_name(AnalysisError error);
};

}  // namespace pelmar::core::persistent::analysis
