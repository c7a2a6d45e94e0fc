// The basic URL parser: the state machine that turns input text, with an optional base, into
// a Url. It works on UTF-8 bytes; every code point it looks at is ASCII, and non-ASCII bytes
// are only ever copied or percent-encoded.

#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"
#include "core/url/url_host.hpp"

#include <algorithm>

namespace zolvane {
namespace {

// Passed to step for the position one past the input; no byte can equal it, because bytes are
// widened as unsigned char.
constexpr int eof = -1;

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

char lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// Compares ASCII letters case-insensitively, so "%2E" matches "%2e"; strings of different length
// never match.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    // The drive letter must end the text or be followed by a path, query or fragment delimiter, so
    // "c:/x" starts with one but "c:x" does not.
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    // Segments are tested in their collected, percent-encoded form, so the encoded spellings of
    // "." also count; "%2e%2E" is a double dot.
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and so do all tabs and newlines.
std::string clean_input(std::string_view raw) {
    const auto is_c0_or_space = [](char c) {
        // Every byte up to 0x20 counts, which covers all C0 controls and space; non-ASCII bytes
        // are above it as unsigned char.
        return static_cast<unsigned char>(c) <= 0x20;
    };
    while (!raw.empty() && is_c0_or_space(raw.front()))
        raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back()))
        raw.remove_suffix(1);
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw)
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    return decode_utf8_lossy(out);
}

class Parser {
public:
    Parser(std::string input, const Url* base) : m_input(std::move(input)), m_base(base) {}

    Result<Url> run();

private:
    // Bytes are widened through unsigned char, so non-ASCII bytes stay positive and never equal
    // eof.
    int at(std::size_t i) const {
        return i < m_input.size() ? static_cast<unsigned char>(m_input[i]) : eof;
    }
    // The text after the current character, used for one-character lookahead such as the second
    // slash of "//".
    std::string_view remaining() const {
        return m_pointer + 1 < m_input.size() ? std::string_view(m_input).substr(m_pointer + 1)
                                              : std::string_view();
    }
    // Unlike remaining(), this includes the current character; the file states use it to test for
    // a leading drive letter.
    std::string_view rest_from_pointer() const {
        return m_pointer < m_input.size() ? std::string_view(m_input).substr(m_pointer)
                                          : std::string_view();
    }
    // Moves the pointer back by one; the loop's increment brings it back to the same place.
    void step_back() { --m_pointer; }
    bool special() const { return is_special_scheme(m_url.m_scheme); }
    void shorten_path();
    Result<void> step(int c);

    std::string m_input;
    const Url* m_base;
    Url m_url;
    State m_state = State::scheme_start;
    // Collects the scheme, userinfo, host, port or path segment being read; each state clears it
    // when it hands the text on.
    std::string m_buffer;
    // Set by the first '@' of the authority; each later '@' is folded into the userinfo as "%40".
    bool m_at_sign_seen = false;
    // While set, ':' belongs to an IPv6 literal rather than starting the port.
    bool m_inside_brackets = false;
    // After the first ':' of the userinfo, all further bytes go to the password, even across
    // several '@'.
    bool m_password_token_seen = false;
    std::size_t m_pointer = 0;
};

void Parser::shorten_path() {
    auto& path = m_url.m_path;
    if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
        return;
    if (!path.empty())
        path.pop_back();
}

Result<Url> Parser::run() {
    // A step may move the pointer back before the start (scheme restart); it then wraps through
    // SIZE_MAX and the increment brings it back to 0. The machine stops once a step leaves the
    // pointer on the end of the input.
    for (;; ++m_pointer) {
        // step runs for each position and once more with eof, so every state can finish its
        // component.
        if (auto result = step(at(m_pointer)); !result)
            return fail(result.error());
        // This is tested after the step because the step may move the pointer. A step_back at eof
        // leaves the pointer at size - 1, so eof is delivered again, this time to the new state.
        if (m_pointer == m_input.size())
            break;
    }
    return std::move(m_url);
}

Result<void> Parser::step(int c) {
    switch (m_state) {
    case State::scheme_start:
        if (is_alpha(c)) {
            m_buffer += lower(c);
            m_state = State::scheme;
        } else {
            m_state = State::no_scheme;
            // Without a leading letter there is no scheme, and the same character is reread in
            // no_scheme.
            step_back();
        }
        break;

    case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            m_buffer += lower(c);
        } else if (c == ':') {
            // The moved-from buffer is cleared so that the next component starts from a known
            // empty string.
            m_url.m_scheme = std::move(m_buffer);
            m_buffer.clear();
            if (m_url.m_scheme == "file") {
                m_state = State::file;
            } else if (special() && m_base && m_base->m_scheme == m_url.m_scheme) {
                m_state = State::special_relative_or_authority;
            } else if (special()) {
                m_state = State::special_authority_slashes;
            } else if (remaining().starts_with('/')) {
                m_state = State::path_or_authority;
                ++m_pointer;
            } else {
                // Anything else, as in "mailto:x", becomes an opaque path that is stored as text.
                m_url.m_opaque_path = std::string();
                m_state = State::opaque_path;
            }
        } else {
            m_buffer.clear();
            m_state = State::no_scheme;
            // An invalid character, or reaching eof before a ':', means the text had no scheme, so
            // "foo" is parsed again from its first character as a relative reference.
            m_pointer = static_cast<std::size_t>(-1);
        }
        break;

    case State::no_scheme:
        // A base with an opaque path accepts only a fragment. For base "mailto:x" and input "#f",
        // the result keeps the scheme, path and query and takes the fragment "f".
        if (!m_base || (m_base->has_opaque_path() && c != '#'))
            return fail("relative URL without a base");
        if (m_base->has_opaque_path() && c == '#') {
            m_url.m_scheme = m_base->m_scheme;
            m_url.m_opaque_path = m_base->m_opaque_path;
            m_url.m_query = m_base->m_query;
            m_url.m_fragment = std::string();
            m_state = State::fragment;
        } else if (m_base->m_scheme != "file") {
            m_state = State::relative;
            step_back();
        } else {
            m_state = State::file;
            step_back();
        }
        break;

    case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
            m_state = State::special_authority_ignore_slashes;
            ++m_pointer;
        } else {
            m_state = State::relative;
            step_back();
        }
        break;

    case State::path_or_authority:
        if (c == '/') {
            m_state = State::authority;
        } else {
            m_state = State::path;
            step_back();
        }
        break;

    case State::relative:
        m_url.m_scheme = m_base->m_scheme;
        if (c == '/' || (special() && c == '\\')) {
            m_state = State::relative_slash;
        } else {
            // Any other first character starts from the base's authority, path and query, and each
            // branch overrides part of them. "?q" replaces only the query, "x" drops the query and
            // the base's last segment, and eof keeps everything except the fragment.
            m_url.m_username = m_base->m_username;
            m_url.m_password = m_base->m_password;
            m_url.m_host = m_base->m_host;
            m_url.m_port = m_base->m_port;
            m_url.m_path = m_base->m_path;
            m_url.m_query = m_base->m_query;
            if (c == '?') {
                m_url.m_query = std::string();
                m_state = State::query;
            } else if (c == '#') {
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            } else if (c != eof) {
                m_url.m_query.reset();
                shorten_path();
                m_state = State::path;
                step_back();
            }
        }
        break;

    case State::relative_slash:
        // For special schemes a backslash counts as a slash, so a relative "//h" or "\\h" against
        // an http base names host h.
        if (special() && (c == '/' || c == '\\')) {
            m_state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
            m_state = State::authority;
        } else {
            // A single slash keeps only the base's authority, and the path starts fresh.
            m_url.m_username = m_base->m_username;
            m_url.m_password = m_base->m_password;
            m_url.m_host = m_base->m_host;
            m_url.m_port = m_base->m_port;
            m_state = State::path;
            step_back();
        }
        break;

    case State::special_authority_slashes:
        m_state = State::special_authority_ignore_slashes;
        // Missing slashes are tolerated: "http:h" with no matching base still reaches the
        // authority, with the character being reread.
        if (c == '/' && remaining().starts_with('/'))
            ++m_pointer;
        else
            step_back();
        break;

    case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
            m_state = State::authority;
            step_back();
        }
        break;

    case State::authority:
        if (c == '@') {
            // Earlier '@' characters become part of the userinfo, so for "a@b@h" the username
            // collects "a", then "%40" and "b".
            if (m_at_sign_seen)
                m_buffer.insert(0, "%40");
            m_at_sign_seen = true;
            for (const char b : m_buffer) {
                if (b == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                percent_encode_append(m_password_token_seen ? m_url.m_password : m_url.m_username,
                                      b, EncodeSet::userinfo);
            }
            m_buffer.clear();
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (m_at_sign_seen && m_buffer.empty())
                return fail("empty host");
            // The host text has not been parsed yet, so the pointer goes back to just before it
            // (the character after the last '@', or the authority start), and the host state
            // rereads it.
            m_pointer -= m_buffer.size() + 1;
            m_buffer.clear();
            m_state = State::host;
        } else {
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::host:
        // Outside brackets a ':' ends the host, so "[::1]:8080" splits after the "]".
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty())
                return fail("empty host");
            auto host = parse_host(m_buffer, !special());
            if (!host)
                return fail(host.error());
            m_url.m_host = std::move(*host);
            m_buffer.clear();
            m_state = State::port;
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            // The delimiter is left for path_start to read.
            step_back();
            if (special() && m_buffer.empty())
                return fail("empty host");
            auto host = parse_host(m_buffer, !special());
            if (!host)
                return fail(host.error());
            m_url.m_host = std::move(*host);
            m_buffer.clear();
            m_state = State::path_start;
        } else {
            if (c == '[')
                m_inside_brackets = true;
            if (c == ']')
                m_inside_brackets = false;
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::port:
        if (is_digit(c)) {
            m_buffer += static_cast<char>(c);
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
            if (!m_buffer.empty()) {
                // Digits accumulate in 32 bits and fail as soon as the value passes 65535, so a
                // long run of digits cannot wrap.
                std::uint32_t port = 0;
                for (const char d : m_buffer) {
                    port = port * 10 + static_cast<std::uint32_t>(d - '0');
                    if (port > 65535)
                        return fail("invalid port number");
                }
                const auto value = static_cast<std::uint16_t>(port);
                if (default_port(m_url.m_scheme) == value)
                    m_url.m_port.reset();
                else
                    m_url.m_port = value;
                m_buffer.clear();
            }
            m_state = State::path_start;
            step_back();
        } else {
            // Any other character, such as the letter in "h:8a", makes the port invalid.
            return fail("invalid port number");
        }
        break;

    case State::file:
        m_url.m_scheme = "file";
        // A file URL starts with an empty host, which the branches below may replace.
        m_url.m_host = std::string();
        if (c == '/' || c == '\\') {
            m_state = State::file_slash;
        } else if (m_base && m_base->m_scheme == "file") {
            m_url.m_host = m_base->m_host;
            m_url.m_path = m_base->m_path;
            m_url.m_query = m_base->m_query;
            if (c == '?') {
                m_url.m_query = std::string();
                m_state = State::query;
            } else if (c == '#') {
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            } else if (c != eof) {
                m_url.m_query.reset();
                // A relative path that starts with a drive letter, as in "file:C:/x" against a
                // file base, replaces the base path; otherwise only the base's last segment goes.
                if (!starts_with_windows_drive_letter(rest_from_pointer()))
                    shorten_path();
                else
                    m_url.m_path.clear();
                m_state = State::path;
                step_back();
            }
        } else {
            m_state = State::path;
            step_back();
        }
        break;

    case State::file_slash:
        if (c == '/' || c == '\\') {
            m_state = State::file_host;
        } else {
            if (m_base && m_base->m_scheme == "file") {
                m_url.m_host = m_base->m_host;
                if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
                    !m_base->m_path.empty() &&
                    is_normalized_windows_drive_letter(m_base->m_path[0]))
                    m_url.m_path.push_back(m_base->m_path[0]);
            }
            m_state = State::path;
            step_back();
        }
        break;

    case State::file_host:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            step_back();
            if (is_windows_drive_letter(m_buffer)) {
                // The buffer is the first path segment, not a host.
                m_state = State::path;
            } else if (m_buffer.empty()) {
                m_url.m_host = std::string();
                m_state = State::path_start;
            } else {
                auto host = parse_host(m_buffer, !special());
                if (!host)
                    return fail(host.error());
                m_url.m_host = *host == "localhost" ? std::string() : std::move(*host);
                m_buffer.clear();
                m_state = State::path_start;
            }
        } else {
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::path_start:
        if (special()) {
            m_state = State::path;
            if (c != '/' && c != '\\')
                step_back();
        } else if (c == '?') {
            m_url.m_query = std::string();
            m_state = State::query;
        } else if (c == '#') {
            m_url.m_fragment = std::string();
            m_state = State::fragment;
        } else if (c != eof) {
            m_state = State::path;
            if (c != '/')
                step_back();
        }
        break;

    case State::path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == eof || slash || c == '?' || c == '#') {
            // Dot segments are resolved as each segment ends: ".." pops one segment and "." adds
            // none. At the end of the path both leave an empty segment, so "/a/.." gives "/" and
            // "/a/." gives "/a/".
            if (is_double_dot(m_buffer)) {
                shorten_path();
                if (!slash)
                    m_url.m_path.emplace_back();
            } else if (is_single_dot(m_buffer) && !slash) {
                m_url.m_path.emplace_back();
            } else if (!is_single_dot(m_buffer)) {
                // The first segment of a file path, such as "c|", is normalised to "c:".
                if (m_url.m_scheme == "file" && m_url.m_path.empty() &&
                    is_windows_drive_letter(m_buffer))
                    m_buffer[1] = ':';
                m_url.m_path.push_back(std::move(m_buffer));
            }
            m_buffer.clear();
            if (c == '?') {
                m_url.m_query = std::string();
                m_state = State::query;
            } else if (c == '#') {
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            }
        } else {
            // Each byte is appended through the path encode set, and the dot tests above run on
            // this collected text.
            percent_encode_append(m_buffer, static_cast<char>(c), EncodeSet::path);
        }
        break;
    }

    case State::opaque_path:
        if (c == '?') {
            m_url.m_query = std::string();
            m_state = State::query;
        } else if (c == '#') {
            m_url.m_fragment = std::string();
            m_state = State::fragment;
        } else if (c != eof) {
            // Opaque paths use the C0 control set rather than the path set and are never split
            // into segments.
            percent_encode_append(*m_url.m_opaque_path, static_cast<char>(c),
                                  EncodeSet::c0_control);
        }
        break;

    case State::query:
        if (c == '#') {
            m_url.m_fragment = std::string();
            m_state = State::fragment;
        } else if (c != eof) {
            // Special schemes use the special-query set, which also encodes the apostrophe.
            percent_encode_append(*m_url.m_query, static_cast<char>(c),
                                  special() ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

    case State::fragment:
        // Everything after the first '#' belongs to the fragment, further '#' characters included.
        if (c != eof)
            percent_encode_append(*m_url.m_fragment, static_cast<char>(c), EncodeSet::fragment);
        break;
    }
    return {};
}

} // namespace

Result<Url> Url::parse(std::string_view input, const Url* base) {
    // Cleaning happens once, before the state machine, so no state sees tabs, newlines, or leading
    // and trailing controls and spaces.
    return Parser(clean_input(input), base).run();
}

} // namespace zolvane
