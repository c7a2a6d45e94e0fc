#include "core/server/auth_challenge.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(AuthChallenge, ReadsTheSchemeAndRealmOfTheFirstChallenge) {
    struct Case {
        const char* header;
        const char* scheme;
        const char* realm;
    };
    for (const Case& c : {
             Case{R"(Basic realm="Office")", "Basic", "Office"},
             Case{R"(  basic   realm = "Office" , charset="UTF-8")", "basic", "Office"},
             Case{R"(Basic charset="UTF-8", REALM="Team")", "Basic", "Team"},
             Case{R"(Basic realm=plain)", "Basic", "plain"},
             Case{R"(Basic realm="say \"hi\" \\ bye")", "Basic", R"(say "hi" \ bye)"},
             Case{R"(Digest realm="d", nonce="abc", qop="auth", Basic realm="b")", "Digest", "d"},
             Case{R"(Negotiate, Basic realm="later")", "Negotiate", ""},
             Case{R"(Negotiate abc123==, Basic realm="x")", "Negotiate", ""},
             Case{R"(Basic)", "Basic", ""},
             Case{R"(Basic realm="unterminated)", "Basic", ""},
         }) {
        SCOPED_TRACE(c.header);
        const auto challenge = parse_auth_challenge(c.header);
        ASSERT_TRUE(challenge);
        EXPECT_EQ(challenge->scheme, c.scheme);
        EXPECT_EQ(challenge->realm, c.realm);
    }
}

TEST(AuthChallenge, NoSchemeNoChallenge) {
    for (const char* header : {"", "   ", ",,", "\"quoted\""}) {
        SCOPED_TRACE(header);
        EXPECT_FALSE(parse_auth_challenge(header));
    }
}

} // namespace
} // namespace zolvane
