#pragma once

// The figures of a program measured in pairs with its baseline, A B A B, as
// bench/table.awk reads them: the medians of both sides and the spread of the
// pairs' ratios.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace textrel::bench {

// The value at fraction q of the sorted values, between neighbours.
inline double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// One line per figure: "<result>\t<key>\t<number>"; the ratios under the
// program's result and key.
inline void printPairs(const std::string& result, const std::string& key,
                       const std::string& baselineResult, const std::string& baselineKey,
                       const std::vector<double>& values, const std::vector<double>& baselines) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ratios.push_back(values[i] / baselines[i]);
    }
    const auto print = [](const std::string& name, const std::string& what, double value) {
        std::printf("%s\t%s\t%.6g\n", name.c_str(), what.c_str(), value);
    };
    print(result, key, quantile(values, 0.5));
    print(baselineResult, baselineKey, quantile(baselines, 0.5));
    print(result, key + ".ratio", quantile(ratios, 0.5));
    print(result, key + ".ratio_min", quantile(ratios, 0));
    print(result, key + ".ratio_q1", quantile(ratios, 0.25));
    print(result, key + ".ratio_q3", quantile(ratios, 0.75));
    print(result, key + ".ratio_max", quantile(ratios, 1));
    print(result, key + ".pairs", static_cast<double>(ratios.size()));
}

}  // namespace textrel::bench
