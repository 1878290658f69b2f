/*
 * Classifies a page image from simple pixel statistics and maps the class to a quality. The image
 * is reduced to a small ARGB sample, one pass over it collects the white count, luma histogram,
 * distinct colours and alpha use, and the entropy is then derived from the histogram. A chain of
 * thresholds tested in order picks the type, and the result is marked valid only after a type was
 * chosen.
 */
#include "core/persistent/analysis/content_analyzer.h"

#include <QSet>
#include <array>
#include <cmath>

#include "support/logging/log_categories.h"

namespace pelmar::core::persistent::analysis {
namespace {

constexpr int kSampleEdge = 128;
constexpr int kWhiteLevel = 239;
// Must stay above the 4095 colour threshold in analyze, or no page could count as image-heavy.
constexpr qsizetype kColourCap = 8192;

struct Measure {
    qint64 pixels = 0;
    qint64 white = 0;
    std::array<qint64, 256> luma{};
    QSet<QRgb> colours;
    bool has_alpha = false;
};

QImage make_sample(const QImage& image) {
    // One side over the limit is enough to force both to 128, so 1000 x 50 becomes 128 x 128. Fast
    // transformation picks existing pixels; smoothing would blend new colours and inflate the
    // colour count.
    if (image.width() > kSampleEdge || image.height() > kSampleEdge)
        return image.scaled(kSampleEdge, kSampleEdge, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    return image.convertToFormat(QImage::Format_ARGB32);
}

Measure measure(const QImage& sample) {
    Measure m;
    m.colours.reserve(kColourCap);
    for (int y = 0; y < sample.height(); ++y) {
        // Reading a row as QRgb relies on the ARGB32 format that make_sample guarantees.
        const auto* row = reinterpret_cast<const QRgb*>(sample.constScanLine(y));
        for (int x = 0; x < sample.width(); ++x) {
            const QRgb px = row[x];
            const int r = qRed(px), g = qGreen(px), b = qBlue(px);
            if (qAlpha(px) != 255) m.has_alpha = true;
            if (r > kWhiteLevel && g > kWhiteLevel && b > kWhiteLevel) ++m.white;
            // The weights add up to 1000, so white gives 255000 / 1000 = 255, the last bin; pure
            // red gives 76.
            ++m.luma[(299 * r + 587 * g + 114 * b) / 1000];
            if (m.colours.size() < kColourCap) m.colours.insert(px);
            ++m.pixels;
        }
    }
    return m;
}

double entropy_of(const Measure& m) {
    double entropy = 0.0;
    for (qint64 count : m.luma) {
        // An empty bin must be skipped: log2(0) is minus infinity, and multiplying it by 0 would
        // turn the sum into NaN.
        if (count == 0) continue;
        const double p = static_cast<double>(count) / static_cast<double>(m.pixels);
        // One filled bin gives 0 bits, two equal bins give 1, and 256 equal bins give the maximum
        // of 8.
        entropy -= p * std::log2(p);
    }
    return entropy;
}

}  // namespace

const QLoggingCategory& lcCA() {
    return persistent_log("analysis");
}

AnalysisResult ContentAnalyzer::analyze(const QImage& image) {
    AnalysisResult result;
    if (image.isNull() || image.width() < 2 || image.height() < 2) return result;
    const QImage sample = make_sample(image);
    if (sample.isNull()) {
        qCWarning(lcCA()) << "analyze: downscale failed";
        return result;
    }
    const Measure m = measure(sample);
    if (m.pixels == 0) return result;

    const double white_ratio = static_cast<double>(m.white) / static_cast<double>(m.pixels);
    const int unique = static_cast<int>(m.colours.size());
    const double entropy = entropy_of(m);

    // In a full sample of 16,384 pixels, this allows at most 16 that are not white.
    if (white_ratio >= 0.999 && unique <= 4) return result;  // a blank page: nothing to classify
    // The order of the tests matters. A page with a white share of 0.8 and 300 colours fails this
    // test and the next, then becomes TextWithImages by its colour count. With 0.5 white, 100
    // colours and entropy 3, it falls through to Scanned.
    if (white_ratio >= 0.65 && unique <= 64) {
        result.type = ContentType::TextOnly;
        result.quality = 95;
    } else if (white_ratio <= 0.35 && unique > 4095) {
        result.type = ContentType::ImageHeavy;
        result.quality = 75;
    } else if (unique > 256) {
        result.type = ContentType::TextWithImages;
        result.quality = 85;
    } else if (entropy <= 4.5) {
        result.type = ContentType::Scanned;
        result.quality = 90;
    } else {
        result.type = ContentType::TextWithImages;
        result.quality = 85;
    }
    result.white_ratio = white_ratio;
    result.unique_colors = unique;
    result.entropy = entropy;
    result.has_alpha = m.has_alpha;
    result.valid = true;
    return result;
}

const char* ContentAnalyzer::type_name(ContentType type) {
    switch (type) {
        case ContentType::Unknown:
            return "Unknown";
        case ContentType::TextOnly:
            return "TextOnly";
        case ContentType::TextWithImages:
            return "TextWithImages";
        case ContentType::ImageHeavy:
            return "ImageHeavy";
        case ContentType::Scanned:
            return "Scanned";
    }
    // Reached only by a number cast to the enum that matches no enumerator.
    return "Unknown";
}

const char* ContentAnalyzer::error_name(AnalysisError error) {
    switch (error) {
        case AnalysisError::Ok:
            return "Ok";
        case AnalysisError::NullImage:
            return "NullImage";
        case AnalysisError::EmptyImage:
            return "EmptyImage";
        case AnalysisError::SampleFailed:
            return "SampleFailed";
        case AnalysisError::NoHistogram:
            return "NoHistogram";
    }
    return "Unknown";
}

}  // namespace pelmar::core::persistent::analysis
