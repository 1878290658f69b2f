/*
 * Folds the scores in a record's validation and the detector's confidence into the final kind,
 * confidence and reason. decide runs the chain: compute_confidence yields a number,
 * verdict_from_confidence places it among the thresholds, and type_from_verdict maps the verdict
 * to a kind. The scores are read as they stand, so the layers that write them have to run first.
 */
#include "brain/tagging/layer06_final_decision.h"

#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

double limit(double value) {
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

double Layer06FinalDecision::compute_confidence(const BlockRecord& record) {
    const Validation& v = record.validation;
    const double mean = (v.font_check + v.layout_check + v.content_check + v.color_check) / 4.0;
    // The weights add up to 1. Four checks at 1.0, a detector confidence of 0.8, neighbour and
    // history at 0.5, contradiction and sanity at 1.0 give 0.25 + 0.16 + 0.075 + 0.075 + 0.15 +
    // 0.1 = 0.81.
    const double sum = 0.25 * mean + 0.2 * limit(record.detector_confidence) +
                       0.15 * limit(v.neighbor_check) + 0.15 * limit(v.history_check) +
                       0.15 * limit(v.contradiction_check) + 0.1 * limit(v.sanity_factor);
    return limit(sum);
}

Validation::Verdict Layer06FinalDecision::verdict_from_confidence(double confidence,
                                                                  const Verifier::Context::Options& options) {
    // Tested from the top down, so the bands come out right only if the thresholds do not rise
    // from high to low. A value equal to a threshold gets the better verdict.
    if (confidence >= options.high_threshold) return Validation::Verdict::High;
    if (confidence >= options.medium_threshold) return Validation::Verdict::Medium;
    if (confidence >= options.low_threshold) return Validation::Verdict::Review;
    return Validation::Verdict::Low;
}

BlockType Layer06FinalDecision::type_from_verdict(const BlockRecord& record, Validation::Verdict verdict) {
    switch (verdict) {
        case Validation::Verdict::Low:
            // A low verdict discards the verified kind, even a heading or a table.
            return BlockType::paragraph;
        case Validation::Verdict::High:
        case Validation::Verdict::Medium:
        case Validation::Verdict::Review:
            // The verified kind wins over the candidate, and a block with neither becomes a
            // paragraph, so these verdicts do not yield unknown.
            if (record.verified_type != BlockType::unknown) return record.verified_type;
            if (record.candidate_type != BlockType::unknown) return record.candidate_type;
            return BlockType::paragraph;
        default:
            return BlockType::unknown;
    }
}

void Layer06FinalDecision::decide(BlockRecord& record, const Verifier::Context::Options& options) {
    Validation& v = record.validation;
    // Has to come before the scoring, which would overwrite the Blocked verdict.
    if (v.verdict == Validation::Verdict::Blocked) {
        record.final_type = BlockType::unknown;
        record.final_confidence = 0.0;
        return;
    }
    const double confidence = compute_confidence(record);
    record.final_confidence = confidence;
    v.verdict = verdict_from_confidence(confidence, options);
    record.final_type = type_from_verdict(record, v.verdict);

    const char* pattern = "low_confidence (%1)";
    switch (v.verdict) {
        case Validation::Verdict::High:
            pattern = "high_confidence (%1)";
            break;
        case Validation::Verdict::Medium:
            pattern = "medium_confidence (%1)";
            break;
        case Validation::Verdict::Review:
            pattern = "needs_review (%1)";
            break;
        default:
            break;
    }
    // Rounding affects the text alone: with a high threshold of 0.8, a confidence of 0.7996 misses
    // High although the reason shows 0.80.
    QString reason = QString::fromLatin1(pattern).arg(confidence, 0, 'f', 2);
    if (!v.failed_checks.isEmpty()) {
        reason += QStringLiteral(" | failed: ") + v.failed_checks.join(QLatin1Char(','));
    } else if (!v.warnings.isEmpty()) {
        reason += QStringLiteral(" | warn: ") + v.warnings.first();
    }
    record.decision_reason = reason;
}

}  // namespace pelmar::brain::tagging
