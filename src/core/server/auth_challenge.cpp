/*
 * Parses the first challenge of a `WWW-Authenticate` or `Proxy-Authenticate` value into its scheme
 * and realm. A private Reader walks the text with one cursor and skips spaces and tabs before each
 * token, quoted value or separator. parse_auth_challenge reads the scheme, then name=value pairs
 * until it meets a token without "=", a token68 value or the end. Only the first `realm`
 * parameter, matched in any case, is kept.
 */
#include "core/server/auth_challenge.hpp"

namespace zolvane {

namespace {

// The HTTP token characters: ASCII letters, digits and the listed symbols; anything else ends a
// token.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool done() const { return m_at >= m_text.size(); }
    // Yields '\0' at the end, so callers can compare against a character without checking done()
    // first.
    char peek() const { return done() ? '\0' : m_text[m_at]; }
    void skip_space() {
        while (!done() && (peek() == ' ' || peek() == '\t'))
            ++m_at;
    }
    bool take(char c) {
        skip_space();
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    std::string token() {
        skip_space();
        const std::size_t start = m_at;
        while (!done() && is_token_char(peek()))
            ++m_at;
        return std::string(m_text.substr(start, m_at - start));
    }
    // A quoted string (its escapes undone) or a token.
    std::optional<std::string> value() {
        skip_space();
        if (peek() != '"')
            return token();
        ++m_at;
        std::string out;
        while (!done()) {
            char c = m_text[m_at++];
            if (c == '"')
                return out;
            // A backslash makes the next character literal, so "a\"b" yields a"b. A backslash as
            // the last character is kept, and the string then counts as unterminated.
            if (c == '\\' && !done())
                c = m_text[m_at++];
            out.push_back(c);
        }
        return std::nullopt; // unterminated
    }
    std::size_t mark() const { return m_at; }
    void rewind(std::size_t mark) { m_at = mark; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::optional<AuthChallenge> parse_auth_challenge(std::string_view value) {
    Reader reader(value);
    // Leading empty list elements, as in ", Basic realm=x", are skipped before the scheme.
    while (reader.take(',')) {
    }
    AuthChallenge challenge;
    challenge.scheme = reader.token();
    if (challenge.scheme.empty())
        return std::nullopt;
    // Parameters until the next challenge (a token not followed by "=") or the end.
    while (!reader.done()) {
        const std::size_t mark = reader.mark();
        const std::string name = reader.token();
        // An empty name means the cursor sits on a non-token character. A comma there is skipped
        // and the loop goes on; anything else ends the parameters.
        if (name.empty()) {
            if (!reader.take(','))
                break;
            continue;
        }
        if (!reader.take('=')) {
            reader.rewind(mark);
            break; // token68 or the next challenge's scheme
        }
        // A token68 value ends in "=" signs; those are no parameter.
        if (reader.peek() == '=' || reader.peek() == ',' || reader.done())
            break;
        const auto parameter = reader.value();
        if (!parameter)
            break;
        // The name is compared without regard to case, and a later realm never replaces the first
        // one.
        if (same_ignoring_case(name, "realm") && challenge.realm.empty())
            challenge.realm = *parameter;
        reader.skip_space();
        if (!reader.take(','))
            break;
    }
    return challenge;
}

} // namespace zolvane
