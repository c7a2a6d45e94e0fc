#include "core/json/strict_json.hpp"

#include "core/json/json_nesting.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zolvane {
namespace {

using json = nlohmann::json;

// Walks the document once to find syntax errors and repeated keys; nlohmann's DOM parser would
// silently keep the last of two equal keys.
class DuplicateKeyCheck : public nlohmann::json_sax<json> {
public:
    explicit DuplicateKeyCheck(DuplicateKeys duplicates) : m_duplicates(duplicates) {}

    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++m_depth;
        m_keys.emplace_back();
        return true;
    }
    bool key(string_t& key) override {
        if (m_duplicates == DuplicateKeys::refused_at_top_level && m_depth > 1)
            return true;
        if (!m_keys.back().insert(key).second) {
            error = fmt::format("duplicate key \"{}\"", key);
            return false;
        }
        return true;
    }
    bool end_object() override {
        --m_depth;
        m_keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        ++m_depth;
        return true;
    }
    bool end_array() override {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        error = fmt::format("invalid JSON at byte {}", position);
        return false;
    }

private:
    DuplicateKeys m_duplicates;
    int m_depth = 0; // of objects and arrays
    std::vector<std::set<std::string>> m_keys;
};

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The UTF-16 unit of a "\uXXXX" escape at `at`, if there is one.
std::optional<unsigned> escaped_unit(const std::string& text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const auto digit = hex_digit(text[i]);
        if (!digit)
            return std::nullopt;
        unit = unit * 16 + *digit;
    }
    return unit;
}

// Whether a number token lies beyond the range of a double (its magnitude, not its precision);
// a token too small for a double is read as zero by the parser anyway.
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == token.size();
}

std::optional<double> overflow_of(std::string_view token) {
    if (!is_json_number(token))
        return std::nullopt;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(token);
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(copy.c_str(), &end, c_locale);
    if (errno == ERANGE && std::isinf(value))
        return value;
    return std::nullopt;
}

// What the parser cannot take although it is valid JSON, replaced by text of the same length so
// that error positions stay right: a lone surrogate escape becomes "\uFFFD" (as in any reader
// that holds text as Unicode scalar values), a number beyond the range of a double becomes 0
// and is set to its infinity after parsing. Also refuses nesting beyond the limit.
struct Prepared {
    std::string text;
    std::vector<std::size_t> numbers_out_of_range; // indexes among the document's numbers
    std::vector<double> infinities;
};

Result<Prepared> prepare(std::string_view input) {
    if (!json_nesting_within(input))
        return fail(fmt::format("JSON nested deeper than {} levels", max_json_nesting));
    Prepared prepared{std::string(input), {}, {}};
    std::string& text = prepared.text;
    std::size_t number_index = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '"') {
                in_string = false;
            } else if (c == '\\') {
                const auto unit = escaped_unit(text, i);
                if (!unit) {
                    ++i;
                    continue;
                }
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    const auto next = escaped_unit(text, i + 6);
                    if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                        i += 11;
                        continue;
                    }
                    text.replace(i, 6, "\\uFFFD");
                } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    text.replace(i, 6, "\\uFFFD");
                }
                i += 5;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)
                ++end;
            if (const auto infinity = overflow_of(std::string_view(text).substr(i, end - i))) {
                prepared.numbers_out_of_range.push_back(number_index);
                prepared.infinities.push_back(*infinity);
                text.replace(i, end - i, std::string(end - i, ' ')); // keep the length
                text[i] = '0';
            }
            ++number_index;
            i = end - 1;
        }
    }
    return prepared;
}

} // namespace

Result<json> parse_strict_json(std::string_view text, DuplicateKeys duplicates) {
    // nlohmann skips a leading byte-order mark and stops at a zero byte as if the text ended
    // there; JSON text has neither.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail("invalid JSON at byte 1");
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        return fail(fmt::format("invalid JSON at byte {}", zero + 1));
    auto prepared = prepare(text);
    if (!prepared)
        return fail(prepared.error());
    try {
        DuplicateKeyCheck check(duplicates);
        if (!json::sax_parse(prepared->text, &check, json::input_format_t::json, true, false))
            return fail(check.error.empty() ? std::string("invalid JSON") : check.error);
        if (prepared->numbers_out_of_range.empty())
            return json::parse(prepared->text);
        // Numbers arrive in document order, as the scan counted them.
        std::size_t number_index = 0;
        std::size_t next = 0;
        const auto restore = [&](int, json::parse_event_t event, json& value) {
            if (event != json::parse_event_t::value || !value.is_number())
                return true;
            if (next < prepared->numbers_out_of_range.size() &&
                prepared->numbers_out_of_range[next] == number_index) {
                value = prepared->infinities[next];
                ++next;
            }
            ++number_index;
            return true;
        };
        return json::parse(prepared->text, restore);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace zolvane
