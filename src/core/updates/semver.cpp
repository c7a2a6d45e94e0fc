/*
 * Parses semantic version strings into SemVer, prints them back, and ranks them by precedence.
 * parse_semver cuts off the build part at the first "+", then the pre-release at the first "-" of
 * what remains, and reads exactly three dot-separated numbers. parse_number and parse_identifiers
 * supply the strict checks and their messages. compare_precedence walks the numbers, then the
 * pre-release identifiers, using compare_identifier for each pair.
 */
#include "core/updates/semver.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <charconv>
#include <ranges>

namespace zolvane {
namespace {

// True only for a non-empty run of ASCII digits, so an empty identifier never counts as numeric.
bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Digits are checked first, so the only error from_chars can still report is a value past 64 bits,
// reported as too large; "0" passes while "01" is refused.
Result<std::uint64_t> parse_number(std::string_view text, const char* part) {
    if (!is_digits(text))
        return fail(fmt::format("the {} version is not a number", part));
    if (text.size() > 1 && text.front() == '0')
        return fail(fmt::format("the {} version has a leading zero", part));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return fail(fmt::format("the {} version is too large", part));
    return value;
}

// numeric_rules is set for the pre-release only, so build metadata may hold "007" while a
// pre-release may not.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, const char* part,
                                                   bool numeric_rules) {
    std::vector<std::string> identifiers;
    // Refuses a trailing "-" or "+", as in "1.2.3-".
    if (text.empty())
        return fail(fmt::format("empty identifier in the {}", part));
    for (const auto piece : std::views::split(text, '.')) {
        const std::string_view identifier(piece.begin(), piece.end());
        if (identifier.empty())
            return fail(fmt::format("empty identifier in the {}", part));
        if (!std::ranges::all_of(identifier, is_identifier_char))
            return fail(fmt::format("invalid character in the {}", part));
        if (numeric_rules && is_digits(identifier) && identifier.size() > 1 &&
            identifier.front() == '0')
            return fail(fmt::format("a number in the {} has a leading zero", part));
        identifiers.emplace_back(identifier);
    }
    return identifiers;
}

// Numeric identifiers rank below alphanumeric ones. Two numbers compare by value, so "2" ranks
// below "10"; other pairs compare by their bytes, so "B" ranks below "a".
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Without leading zeros a longer number is the larger one, whatever its size.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a <=> b;
    }
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a <=> b;
}

} // namespace

std::string SemVer::text() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty())
        out += "-" + fmt::format("{}", fmt::join(pre_release, "."));
    if (!build.empty())
        out += "+" + fmt::format("{}", fmt::join(build, "."));
    return out;
}

Result<SemVer> parse_semver(std::string_view text) {
    if (text.empty())
        return fail("empty version");
    std::string_view rest = text;
    SemVer version;

    // The build part is cut first because it may itself contain "-": "1.0.0-rc-1+b-2" gives build
    // "b-2", then pre-release "rc-1" from the first "-" of "1.0.0-rc-1".
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        auto build = parse_identifiers(rest.substr(plus + 1), "build metadata", false);
        if (!build)
            return fail(build.error());
        version.build = std::move(*build);
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        auto pre = parse_identifiers(rest.substr(dash + 1), "pre-release", true);
        if (!pre)
            return fail(pre.error());
        version.pre_release = std::move(*pre);
        rest = rest.substr(0, dash);
    }

    std::vector<std::string_view> numbers;
    for (const auto piece : std::views::split(rest, '.'))
        numbers.emplace_back(piece.begin(), piece.end());
    if (numbers.size() != 3)
        return fail("expected major.minor.patch");
    auto major = parse_number(numbers[0], "major");
    if (!major)
        return fail(major.error());
    auto minor = parse_number(numbers[1], "minor");
    if (!minor)
        return fail(minor.error());
    auto patch = parse_number(numbers[2], "patch");
    if (!patch)
        return fail(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto order = a.major <=> b.major; order != 0)
        return order;
    if (auto order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto order = a.patch <=> b.patch; order != 0)
        return order;
    // Comparing the two emptiness flags ranks 1.0.0 above 1.0.0-rc, since true compares above
    // false, and treats two releases as equal.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // A release ranks above any of its pre-releases.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0)
            return order;
    }
    // With an equal common prefix the longer list wins, so rc.1 ranks above rc.
    return a.pre_release.size() <=> b.pre_release.size();
}

} // namespace zolvane
