#pragma once
// Semantic versions (major.minor.patch with optional pre-release and build parts) and their
// precedence, as release versions are compared.

#include "core/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers after "-"
    std::vector<std::string> build;       // dot-separated identifiers after "+"

    // "1.2.3-rc.1+build.5"
    std::string text() const;

    // Identical in every part, build included.
    bool operator==(const SemVer&) const = default;
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: numbers, then a release above its pre-releases, then the pre-release
// identifiers one by one. Build metadata does not take part.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

} // namespace zolvane
