#pragma once
// Timing the rounds of a benchmark: each round's wall time in milliseconds, and their median.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace dovrel::bench {

// The upper median of `values`, which must not be empty.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `work` run `rounds` times, each timed on the steady clock; empty as soon as one round
// answers false.
template <class Work>
std::vector<double> timed(std::size_t rounds, Work&& work) {
    std::vector<double> ms;
    for (std::size_t r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        if (!work())
            return {};
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return ms;
}

}  // namespace dovrel::bench
