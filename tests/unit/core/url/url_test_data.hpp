#pragma once
// Loads the URL conformance data files kept under tests/data/url.

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace zolvane::testing {

// The files carry lone UTF-16 surrogates ("\uD800") that a URL API sees as U+FFFD; JSON
// readers refuse them, so they are replaced before parsing.
inline std::string replace_lone_surrogates(const std::string& text) {
    const auto surrogate_at = [&](std::size_t i, unsigned low, unsigned high) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
            return false;
        const unsigned value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
        return value >= low && value <= high;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
            out += text.substr(i, 12);
            i += 11;
        } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline nlohmann::json load_url_test_data(const std::string& name) {
    std::ifstream file(std::string(ZOLVANE_TEST_DATA) + "/url/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

} // namespace zolvane::testing
