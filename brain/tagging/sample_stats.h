#pragma once

#include <QList>
#include <algorithm>
#include <cmath>

// Orderings and statistics over measured values, which may hold NaN. A plain `<` is not a strict weak
// ordering once NaN takes part (NaN is "equal" to everything), which leaves std::sort's result undefined.
// These helpers order NaN after every number and use a stable sort, so equal keys keep their input order and
// the result is always the same.
namespace pelmar::brain::tagging::sample_stats {

// a before b: numbers ascending, NaN after all numbers.
inline bool ascending_nan_last(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// a before b: numbers descending, NaN after all numbers.
inline bool descending_nan_last(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

inline void sort_ascending(QList<double>& values) {
    std::stable_sort(values.begin(), values.end(), ascending_nan_last);
}

// Sorts ascending in place and returns the middle value (mean of the two middle ones for an even count);
// 0 for an empty list.
inline double median_in_place(QList<double>& values) {
    if (values.isEmpty()) return 0.0;
    sort_ascending(values);
    const qsizetype n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Sample variance: the squared differences from the mean divided by n - 1; 0 for fewer than two values.
inline double variance(const QList<double>& values) {
    const qsizetype n = values.size();
    if (n < 2) return 0.0;
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / double(n);
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return squares / double(n - 1);
}

}  // namespace pelmar::brain::tagging::sample_stats
