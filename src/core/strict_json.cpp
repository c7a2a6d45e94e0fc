#include "core/strict_json.hpp"

#include <fmt/format.h>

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

} // namespace

Result<json> parse_strict_json(std::string_view text, DuplicateKeys duplicates) {
    // nlohmann skips a leading byte-order mark and stops at a zero byte as if the text ended
    // there; JSON text has neither.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail("invalid JSON at byte 1");
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        return fail(fmt::format("invalid JSON at byte {}", zero + 1));
    try {
        DuplicateKeyCheck check(duplicates);
        if (!json::sax_parse(text, &check, json::input_format_t::json, true, false))
            return fail(check.error.empty() ? std::string("invalid JSON") : check.error);
        return json::parse(text);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace zolvane
