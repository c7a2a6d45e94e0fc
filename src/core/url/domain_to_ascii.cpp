#include "core/url/domain_to_ascii.hpp"

#include "core/text/code_points.hpp"
#include "core/url/punycode.hpp"

#include <idn2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace zolvane {
namespace {

constexpr std::string_view idn_failure = "invalid international domain name";

struct Idn2Free {
    void operator()(char* p) const { idn2_free(p); }
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

bool starts_with_xn(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

// Labels split at the full stop and the three other code points that UTS #46 maps to it.
std::vector<std::string_view> split_labels(std::string_view domain) {
    static constexpr std::string_view stops[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < domain.size()) {
        std::size_t stop_length = domain[i] == '.' ? 1 : 0;
        for (const auto stop : stops)
            if (domain.substr(i, stop.size()) == stop)
                stop_length = stop.size();
        if (stop_length == 0) {
            ++i;
            continue;
        }
        labels.push_back(domain.substr(start, i - start));
        i += stop_length;
        start = i;
    }
    labels.push_back(domain.substr(start));
    return labels;
}

// Code points of a label as written, with an "xn--" label's Punycode decoded.
std::vector<char32_t> label_code_points(std::string_view label) {
    if (starts_with_xn(label))
        if (auto decoded = punycode_decode(label.substr(4)))
            return *decoded;
    return code_points(label);
}

// Code points that transitional processing maps differently (ß, ς, ZWNJ, ZWJ).
bool is_deviation(char32_t c) {
    return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D;
}

// Right-to-left scripts: the blocks that hold the bidi classes R, AL and AN.
bool is_rtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

int lookup_once(const std::string& label, int flags, std::string& out) {
    char* raw = nullptr;
    const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                                  reinterpret_cast<std::uint8_t**>(&raw), flags);
    const std::unique_ptr<char, Idn2Free> owned(raw);
    if (rc == IDN2_OK)
        out = raw;
    return rc;
}

// libidn2 checks the A-label it makes by decoding it again under IDNA2008 rules, which refuse
// "+" (valid here, as UseSTD3ASCIIRules=false, and also written for "-" below). A label that
// fails only that round trip is looked up without it: the label itself has passed the same
// checks already. Labels that arrive as A-labels keep it, as there it is the check.
int lookup(const std::string& label, int flags, std::string& out) {
    const int rc = lookup_once(label, flags, out);
    if (rc != IDN2_ALABEL_ROUNDTRIP_FAILED || starts_with_xn(label))
        return rc;
    return lookup_once(label, flags | IDN2_NO_ALABEL_ROUNDTRIP, out);
}

// libidn2's non-transitional lookup adds IDNA2008's own checks to UTS #46: it refuses
// symbols that UTS #46 keeps valid (U+2603 and the like) and applies the CONTEXTO rules.
// Its transitional lookup skips those checks, and also the joiner and bidi checks, and maps
// only the deviation code points differently; so a label without deviation code points and
// without right-to-left text that fails just those extra checks is retried that way.
int lookup_label(const std::string& label, std::string& out) {
    const int rc = lookup(label, IDN2_NONTRANSITIONAL, out);
    if (rc != IDN2_DISALLOWED && rc != IDN2_CONTEXTO && rc != IDN2_CONTEXTO_NO_RULE)
        return rc;
    const auto points = label_code_points(label);
    if (std::ranges::any_of(points, is_deviation) || std::ranges::any_of(points, is_rtl))
        return rc;
    return lookup(label, IDN2_TRANSITIONAL, out);
}

bool is_too_long(int rc) {
    return rc == IDN2_TOO_BIG_LABEL || rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// libidn2 refuses labels whose A-label passes 63 bytes; VerifyDnsLength=false allows them. Such
// a label (left-to-right, so no bidi rule applies) is converted in two parts, split before an
// ASCII letter or digit: that code point never composes with the one before it, has no
// joining type and is not a combining mark, so each part passes or fails the mapping and the
// checks as it does inside the whole label. The parts' code points are joined and encoded.
int lookup_in_parts(const std::string& label, std::vector<char32_t>& points) {
    std::optional<std::size_t> split;
    for (std::size_t i = 1; i < label.size(); ++i) {
        if (!is_ascii_alnum(label[i]) || starts_with_xn(std::string_view(label).substr(i)))
            continue;
        const auto distance = [&](std::size_t at) {
            return at > label.size() / 2 ? at - label.size() / 2 : label.size() / 2 - at;
        };
        if (!split || distance(i) < distance(*split))
            split = i;
    }
    if (!split)
        return IDN2_TOO_BIG_LABEL;
    for (const auto& part : {label.substr(0, *split), label.substr(*split)}) {
        std::string out;
        const int rc = lookup_label(part, out);
        if (is_too_long(rc)) {
            if (const int inner = lookup_in_parts(part, points); inner != IDN2_OK)
                return inner;
            continue;
        }
        if (rc != IDN2_OK)
            return rc;
        const auto part_points = label_code_points(out);
        points.insert(points.end(), part_points.begin(), part_points.end());
    }
    return IDN2_OK;
}

int lookup_long_label(const std::string& label, std::string& out) {
    if (starts_with_xn(label) || std::ranges::any_of(code_points(label), is_rtl))
        return IDN2_TOO_BIG_LABEL;
    std::vector<char32_t> points;
    if (const int rc = lookup_in_parts(label, points); rc != IDN2_OK)
        return rc;
    if (std::ranges::all_of(points, [](char32_t c) { return c < 0x80; })) {
        out.assign(points.begin(), points.end());
        return IDN2_OK;
    }
    const auto encoded = punycode_encode(points);
    if (!encoded)
        return IDN2_TOO_BIG_LABEL;
    out = "xn--" + *encoded;
    return IDN2_OK;
}

Result<std::string> convert_label(std::string_view label);

// libidn2 always applies the hyphen rules that CheckHyphens=false turns off. A label refused
// for its hyphens (or converted in parts, whose ends may be hyphens) is converted with each
// "-" written as a stand-in, an ASCII character that passes the same checks, and the result is
// swapped back: Punycode copies basic code points as they are, and its deltas do not depend on
// their values. "+" has the same bidi class as "-"; the others stand in only where no
// right-to-left text makes the bidi rule apply. A stand-in must not occur in the label, nor
// come out of mapping (from U+FF0B and the like), as it could not be told from ours.
int convert_with_stand_in(const std::string& label, std::string& out) {
    static constexpr std::string_view stand_ins = "+_=~!$&*,;";
    const bool rtl = std::ranges::any_of(code_points(label), is_rtl);
    int rc = IDN2_2HYPHEN;
    for (const char stand_in : stand_ins) {
        if (label.find(stand_in) != std::string::npos || (rtl && stand_in != '+'))
            continue;
        std::string text = label;
        std::ranges::replace(text, '-', stand_in);
        rc = lookup_label(text, out);
        if (is_too_long(rc))
            rc = lookup_long_label(text, out);
        if (rc != IDN2_OK)
            return rc;
        if (std::ranges::count(out, stand_in) != std::ranges::count(label, '-'))
            continue;
        std::ranges::replace(out, stand_in, '-');
        return IDN2_OK;
    }
    return rc;
}

std::string utf8_of(const std::vector<char32_t>& points) {
    std::string out;
    for (const char32_t c : points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An "xn--" label that libidn2 refuses only for rules that are off here (its IDNA2008 round
// trip refuses "+", its hyphen and length checks always apply). UTS #46 decodes it and asks
// that the decoded label be valid: unchanged by mapping and normalisation and passing the
// checks. That holds exactly when converting the decoded label gives this label back.
Result<std::string> convert_a_label(std::string_view label) {
    const std::string lower = ascii_lowercase(label);
    const auto decoded = punycode_decode(std::string_view(lower).substr(4));
    if (!decoded || decoded->empty() ||
        std::ranges::all_of(*decoded, [](char32_t c) { return c < 0x80; }) ||
        std::ranges::any_of(*decoded, [](char32_t c) { return c == '.'; }))
        return fail(std::string(idn_failure));
    const std::string unicode = utf8_of(*decoded);
    if (starts_with_xn(unicode))
        return fail(std::string(idn_failure));
    auto again = convert_label(unicode);
    if (!again || *again != lower)
        return fail(std::string(idn_failure));
    return lower;
}

Result<std::string> convert_label(std::string_view label) {
    std::string out;
    const std::string text(label);
    int rc = lookup_label(text, out);
    if (rc == IDN2_OK)
        return out;
    if (starts_with_xn(text))
        return convert_a_label(label);
    if (rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND || is_too_long(rc))
        rc = convert_with_stand_in(text, out);
    if (rc != IDN2_OK)
        return fail(std::string(idn_failure));
    return out;
}

} // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    const auto labels = split_labels(domain);
    if (is_ascii(domain) && std::ranges::none_of(labels, starts_with_xn))
        return ascii_lowercase(domain);

    std::vector<std::string> converted;
    for (const auto label : labels) {
        if (is_ascii(label) && !starts_with_xn(label)) {
            converted.push_back(ascii_lowercase(label));
            continue;
        }
        auto ascii = convert_label(label);
        if (!ascii)
            return fail(ascii.error());
        converted.push_back(std::move(*ascii));
    }
    std::string result;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        if (i > 0)
            result += '.';
        result += converted[i];
    }
    if (result.empty())
        return fail(std::string(idn_failure));
    return result;
}

} // namespace zolvane
