#pragma once

// Page sizes and positions are in PDF points, 72 to the inch.
namespace pelmar {

inline constexpr double kPointsPerInch = 72.0;
inline constexpr double kInchPerPoint = 1.0 / kPointsPerInch;
inline constexpr double kMmPerPoint = 25.4 / kPointsPerInch;

}  // namespace pelmar
