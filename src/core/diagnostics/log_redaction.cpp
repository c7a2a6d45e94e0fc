#include "core/diagnostics/log_redaction.hpp"

#include "core/url/url.hpp"

#include <regex>

namespace zolvane {

namespace {

std::string scheme_of(std::string_view address) {
    const auto colon = address.find(':');
    return std::string(address.substr(0, colon == std::string_view::npos ? 0 : colon));
}

} // namespace

std::string redact_address(std::string_view address) {
    auto url = Url::parse(address);
    if (!url) {
        const std::string scheme = scheme_of(address);
        return scheme.empty() ? "(not an address)" : scheme + ":…";
    }
    if (url->has_opaque_path() || !url->host())
        return url->scheme() + ":…";
    return url->scheme() + "://" + url->host_and_port() + url->path();
}

std::string redact_log_text(std::string_view text) {
    // An address runs from its scheme to the next white space or quote.
    static const std::regex address(
        R"(([A-Za-z][A-Za-z0-9+.\-]*://|(mailto|data|javascript|blob|file|about):)[^\s"'<>]*)",
        std::regex::icase);
    std::string input(text);
    for (char& c : input)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    std::string out;
    auto last = input.cbegin();
    for (std::sregex_iterator it(input.begin(), input.end(), address), end; it != end; ++it) {
        out.append(last, input.cbegin() + it->position());
        out += redact_address(it->str());
        last = input.cbegin() + it->position() + it->length();
    }
    out.append(last, input.cend());
    return out;
}

} // namespace zolvane
