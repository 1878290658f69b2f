#pragma once

#include "brain/tagging/verifier.h"

// Verifier layer 6: weighs the earlier layers' scores and the detector's confidence into one final
// confidence, turns it into a verdict with the option thresholds, picks the final kind and writes a short
// reason.
namespace pelmar::brain::tagging {

class Layer06FinalDecision {
public:
    // A record whose verdict is already Blocked only gets final kind 0 and confidence 0; verdict and reason
    // stay. The reason quotes the failed checks, or else the first warning already in the record.
    static void decide(BlockRecord& record, const Verifier::Context::Options& options);

    // 0.25 mean(four checks) + 0.2 detector + 0.15 neighbour + 0.15 history + 0.15 contradiction
    // + 0.1 sanity; every term but the mean limited to 0..1, then the sum limited to 0..1.
    static double compute_confidence(const BlockRecord& record);
    static Validation::Verdict verdict_from_confidence(double confidence,
                                                       const Verifier::Context::Options& options);
    static BlockType type_from_verdict(const BlockRecord& record, Validation::Verdict verdict);
};

}  // namespace pelmar::brain::tagging
