/*
 * Converts between code point lists and Punycode text. Encoding writes the basic code points, then
 * a "-" when there were any, then for each other code point in rising order its insertion delta as
 * a variable-length number. Decoding undoes this by inserting each code point at its decoded
 * position. Both return no value rather than overflow 32 bits.
 */
#include "core/url/punycode.hpp"

#include <cstdint>
#include <limits>

namespace zolvane {
namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t t_min = 1;
constexpr std::uint32_t t_max = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
constexpr std::uint32_t max_value = std::numeric_limits<std::uint32_t>::max();

// Damps the delta (by damp on the first code point, else by half), adds its share over the points
// so far, then counts base steps. For example, delta 1000 with one point on the first call becomes
// 1, then 2, and returns 36*2/40 = 1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / damp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((base - t_min) * t_max) / 2) {
        delta /= base - t_min;
        k += base;
    }
    return k + (base - t_min + 1) * delta / (delta + skew);
}

char encode_digit(std::uint32_t d) {
    // 0 to 25 map to "a" to "z" and 26 to 35 map to "0" to "9", so 27 gives "1".
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint32_t>(c - 'A');
    return std::nullopt;
}

// Clamps k minus bias into 1..26: with bias 72, k 36 gives 1, k 80 gives 8 and k 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    return k <= bias ? t_min : k >= bias + t_max ? t_max : k - bias;
}

} // namespace

std::optional<std::string> punycode_encode(const std::vector<char32_t>& input) {
    std::string out;
    for (const char32_t c : input)
        if (c < 0x80)
            out += static_cast<char>(c);
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0)
        out += '-';
    std::uint32_t n = initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = initial_bias;
    while (handled < input.size()) {
        // m is the smallest code point not below n, the next one to handle.
        std::uint32_t m = max_value;
        for (const char32_t c : input)
            if (c >= n && c < m)
                m = c;
        // Refuses when advancing delta by (m - n) for each handled point would pass 32 bits.
        if (m - n > (max_value - delta) / (handled + 1))
            return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (const char32_t c : input) {
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c != n)
                continue;
            // Emits delta as digits whose thresholds rise with k; a digit below its threshold ends
            // the number.
            std::uint32_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t)
                    break;
                out += encode_digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            out += encode_digit(q);
            // handled == basic marks the first non-basic code point, which gets the stronger
            // damping.
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::vector<char32_t>> punycode_decode(std::string_view input) {
    std::vector<char32_t> out;
    // Only the last "-" separates; any earlier "-" is a basic code point.
    const std::size_t delimiter = input.rfind('-');
    std::size_t pos = 0;
    if (delimiter != std::string_view::npos) {
        for (std::size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(input[i]) >= 0x80)
                return std::nullopt;
            out.push_back(static_cast<unsigned char>(input[i]));
        }
        pos = delimiter + 1;
    }
    std::uint32_t n = initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = initial_bias;
    while (pos < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (pos >= input.size())
                return std::nullopt;
            const auto digit = decode_digit(input[pos++]);
            if (!digit || *digit > (max_value - i) / w)
                return std::nullopt;
            i += *digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t)
                break;
            if (w > max_value / (base - t))
                return std::nullopt;
            w *= base - t;
        }
        const auto length = static_cast<std::uint32_t>(out.size() + 1);
        // Dividing i by length gives how far n rises, and the remainder gives the insertion index.
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > max_value - n)
            return std::nullopt;
        n += i / length;
        i %= length;
        // Values past U+10FFFF and surrogates are refused.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return std::nullopt;
        out.insert(out.begin() + i, n);
        ++i;
    }
    return out;
}

} // namespace zolvane
