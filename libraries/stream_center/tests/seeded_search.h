// Seeded searches: each run's seed is said with a failure, and
// OXA_TEST_SEED=<seed> runs that one alone again.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace seeded_search {

// Whether OXA_TEST_SEED names the seed to run.
inline bool Given() { return std::getenv("OXA_TEST_SEED") != nullptr; }

// The seed to start from: OXA_TEST_SEED when set, else a fresh one.
inline uint32_t First()
{
    const char* given = std::getenv("OXA_TEST_SEED");
    return given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device()();
}

inline std::string Replay(uint32_t seed)
{
    return "seed " + std::to_string(seed) + " (OXA_TEST_SEED=" + std::to_string(seed) + " repeats it)";
}

// Hands `explore` random inputs of least + up to spread - 1 bytes, `runs`
// of them from First() on (one with OXA_TEST_SEED); "" when each gave "",
// else the first failure after its seed.
inline std::string Bytes(int runs, size_t least, size_t spread,
                         const std::function<std::string(const uint8_t*, size_t)>& explore)
{
    const uint32_t first = First();
    if (Given())
        runs = 1;
    for (int i = 0; i < runs; ++i) {
        const uint32_t seed = first + static_cast<uint32_t>(i);
        std::mt19937 rng(seed);
        std::vector<uint8_t> input(least + rng() % spread);
        for (uint8_t& b : input)
            b = static_cast<uint8_t>(rng());
        const std::string wrong = explore(input.data(), input.size());
        if (!wrong.empty())
            return Replay(seed) + "\n" + wrong;
    }
    return "";
}

} // namespace seeded_search
