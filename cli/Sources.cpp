/*
 * Maps a run-wide record number back to its source and its place there; sources must be begun in
 * ascending order.
 */
#include "cli/Sources.hpp"

#include <algorithm>
#include <utility>

namespace korvan::cli {

void Sources::Begin(std::string noun, std::string name, unsigned long long first) {
    list_.push_back({std::move(noun), std::move(name), first});
}

std::string Sources::Name(unsigned long long record) const {
    // Searching from the back passes over an empty source, whose `first` equals the next one's.
    const auto s = std::find_if(list_.rbegin(), list_.rend(), [&](const Source& s) { return s.first <= record; });
    std::string text = s->noun + " " + std::to_string(record - s->first + 1);
    return s->name.empty() ? text : text + " of " + s->name;
}

}  // namespace korvan::cli
