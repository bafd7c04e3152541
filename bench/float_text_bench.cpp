// Nanoseconds per value of the two JSON float texts on the value mixes of the map-data and the
// tree benchmarks, written one after another into one buffer as the JSON writers do. Built
// only on request (cmake -DQZ_FLOAT_BENCH=ON); run it on one idle core.
#include "core/float_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The three coordinates of each points-of-interest goal of bench_mapdata.py.
std::vector<float> poi_mix() {
    std::vector<float> v;
    for (int i = 0; i < 300000; ++i) {
        v.push_back(static_cast<float>(i * 0.37));
        v.push_back(static_cast<float>(-i / 7.0));
        v.push_back(static_cast<float>(12.5 + i % 100));
    }
    return v;
}

// The doubles of each item of the tree of bench_read.py: a widened f32 scale, a weight in
// quarters and a widened f32 position.
std::vector<double> tree_mix() {
    std::vector<double> v;
    for (int i = 0; i < 50000; ++i) {
        v.push_back(static_cast<float>(i / 7.0));
        v.push_back(i * 0.25);
        v.push_back(static_cast<float>(i * 0.5));
        v.push_back(static_cast<float>(-i / 3.0));
        v.push_back(12.5f);
    }
    return v;
}

template <class F, class Write> double ns_per_value(const std::vector<F>& values, Write write) {
    std::vector<char> out(values.size() * (qz::max_json_number + 1));
    double best = 1e30;
    for (int round = 0; round < 30; ++round) {
        const auto start = std::chrono::steady_clock::now();
        char* at = out.data();
        for (const F v : values) {
            at = write(at, v);
            *at++ = ',';
        }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        // Keeps the writes alive.
        if (at == out.data()) std::puts("");
        best = std::min(best, took.count() / static_cast<double>(values.size()));
    }
    return best;
}

} // namespace

int main() {
    const auto poi = poi_mix();
    const auto tree = tree_mix();
    for (int run = 0; run < 3; ++run)
        std::printf(
            "write_json_f32 %.2f ns/value (%zu values), write_json_f64 %.2f ns/value "
            "(%zu values)\n",
            ns_per_value(poi, [](char* at, float v) { return qz::write_json_f32(at, v); }),
            poi.size(),
            ns_per_value(tree, [](char* at, double v) { return qz::write_json_f64(at, v); }),
            tree.size());
}
