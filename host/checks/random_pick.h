// One of a list of choices, drawn from a check's generator.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace drovel::checks {

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

} // namespace drovel::checks
