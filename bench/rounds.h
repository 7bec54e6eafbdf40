#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qv::bench {

// One figure measured once per round; printed as the median of the rounds with their range.
struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// Round by round a / b: both sides of every ratio come from the same round. A side that is not a
// positive figure (a run that failed, a series cut short) is no ratio: the benchmark fails with status 2.
inline Series ratio(const Series& a, const Series& b)
{
    if (a.values.empty() || a.values.size() != b.values.size()) {
        std::fprintf(stderr, "wrong: a ratio of %zu rounds against %zu\n", a.values.size(), b.values.size());
        std::exit(2);
    }
    Series r;
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (!(a.values[i] > 0) || !(b.values[i] > 0)) {
            std::fprintf(
                stderr, "wrong: round %zu measured %g against %g, not a ratio\n", i + 1, a.values[i], b.values[i]);
            std::exit(2);
        }
        r.add(a.values[i] / b.values[i]);
    }
    return r;
}

inline void printSeconds(const char* what, const Series& s)
{
    std::printf("%-58s %8.3f s  (%.3f - %.3f)\n", what, s.median(), s.low(), s.high());
}

inline void printRatio(const char* what, const Series& s)
{
    std::printf("%-58s %8.3f  (%.3f - %.3f)\n", what, s.median(), s.low(), s.high());
}

// Prints the median against its target, "MISSED" beside a target it misses; false then.
inline bool reportTarget(const char* what, const Series& s, double target, bool atMost = true)
{
    const double value = s.median();
    const bool ok = atMost ? value <= target : value >= target;
    std::printf("%-58s %8.3f  (%.3f - %.3f; target %s %.2f)%s\n", what, value, s.low(), s.high(),
        atMost ? "<=" : ">=", target, ok ? "" : "  MISSED");
    return ok;
}

} // namespace qv::bench
