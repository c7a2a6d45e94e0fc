/*
 * Checks the lossy UTF-8 decoder, the validity test and the two whitespace trimmers through
 * table-driven cases. In each lossy case, raw bytes are paired with the expected output, and every
 * maximal ill-formed subpart becomes one replacement character. The same table also checks that
 * validity matches whether decoding changed anything, and that decoded output is always valid. The
 * trim table gives each input both a Unicode-aware and an ASCII-only expected result, so the two
 * trimmers are compared on the same strings.
 */
#include "core/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvane {
namespace {

using namespace std::string_literals;

// A macro rather than a constant, so adjacent string literals join at compile time and a case can
// write R R R for three replacements.
#define R "\xEF\xBF\xBD" // U+FFFD in UTF-8

// One row: input bytes and what lossy decoding must return; for valid input the two are equal.
struct LossyCase {
    std::string bytes;
    std::string decoded;
};

class DecodeUtf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(DecodeUtf8Lossy, ReplacesMaximalSubparts) {
    EXPECT_EQ(decode_utf8_lossy(GetParam().bytes), GetParam().decoded);
    // Input is valid exactly when decoding returns it unchanged, so the table needs no separate
    // validity column.
    EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().decoded);
    // Whatever the input, the decoded output must itself be well-formed.
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(GetParam().bytes)));
}

// Cases with an embedded NUL use the s suffix so the std::string keeps the bytes after the NUL. A
// valid prefix cut short counts as one subpart, so three bytes of a four-byte sequence give a
// single R. Overlong and surrogate forms fail at their second byte, so each byte becomes its own
// R; for example, E0 80 AF gives R R R because E0 needs a second byte of at least A0.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeUtf8Lossy,
    testing::Values(LossyCase{"", ""}, LossyCase{"plain ascii", "plain ascii"},
                    LossyCase{"nul\0inside"s, "nul\0inside"s},
                    LossyCase{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, // été
                    LossyCase{"\xE2\x80\x94", "\xE2\x80\x94"},           // em dash
                    LossyCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},   // U+1F600
                    LossyCase{"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF
                    LossyCase{"\xEF\xBF\xBF", "\xEF\xBF\xBF"},           // U+FFFF
                    LossyCase{"\x80", R}, LossyCase{"\xBF\x80", R R}, LossyCase{"\xFE\xFF", R R},
                    LossyCase{"\xC0\xAF", R R},             // overlong "/"
                    LossyCase{"\xC1\xBF", R R},             // overlong
                    LossyCase{"\xE0\x80\xAF", R R R},       // overlong, second byte out of range
                    LossyCase{"\xE0\x9F\xBF", R R R},       // overlong
                    LossyCase{"\xED\xA0\x80", R R R},       // surrogate D800
                    LossyCase{"\xED\xBF\xBF", R R R},       // surrogate DFFF
                    LossyCase{"\xF0\x80\x80\x80", R R R R}, // overlong
                    LossyCase{"\xF4\x90\x80\x80", R R R R}, // above U+10FFFF
                    LossyCase{"\xF5\x80\x80\x80", R R R R}, // lead byte never valid
                    LossyCase{"\xE2\x82", R},               // truncated at the end: one subpart
                    LossyCase{"\xF0\x9F\x98", R},           // truncated four-byte sequence
                    LossyCase{"\xF0\x9F\x98x", R "x"},      // interrupted by ASCII
                    LossyCase{"\xE2\x82\xC3\xA9", R "\xC3\xA9"}, // interrupted by a new lead byte
                    LossyCase{"a\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                              "a" R R R "b" R "c" R R "d"}, // the Unicode standard's own example
                    LossyCase{"\xC2", R}, LossyCase{"ok\xC2", "ok" R}));

// Spot checks outside the table: JSON-like ASCII, a six-byte multibyte string, a truncated
// three-byte sequence, a stray 0xFF between letters, and a surrogate pair written as two
// three-byte sequences, which UTF-8 forbids.
TEST(IsValidUtf8, AcceptsWellFormedAndRefusesTheRest) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("{\"server\":\"https://x\"}"));
    EXPECT_TRUE(is_valid_utf8("\xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_FALSE(is_valid_utf8("\xEF\xBF"));
    EXPECT_FALSE(is_valid_utf8("x\xFFy"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80\xED\xB0\x80")); // CESU-8 surrogate pair
}

// Each input with the expected result from both trimmers.
struct TrimCase {
    std::string input;
    std::string unicode_trimmed;
    std::string ascii_trimmed;
};

class Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Trim, BothEnds) {
    // The first table row shows the difference: the ASCII trimmer removes space, tab, newline,
    // carriage return and form feed but stops at the vertical tab, leaving \vx y\v, while the
    // Unicode trimmer removes all of them.
    EXPECT_EQ(trim_unicode_whitespace(GetParam().input), GetParam().unicode_trimmed);
    EXPECT_EQ(trim_ascii_whitespace(GetParam().input), GetParam().ascii_trimmed);
}

// Only whitespace at the ends is removed; interior spaces, including a no-break space, stay. A
// lone lead byte or 0xFF at an edge is left as it is, and NUL is not whitespace, so the last case
// comes back unchanged from both.
INSTANTIATE_TEST_SUITE_P(
    Table, Trim,
    testing::Values(
        TrimCase{"", "", ""}, TrimCase{"   ", "", ""}, TrimCase{"x", "x", "x"},
        TrimCase{" \t\n\r\f\vx y\v\f\r\n\t ", "x y", "\vx y\v"},
        TrimCase{"\xC2\xA0host\xC2\xA0", "host", "\xC2\xA0host\xC2\xA0"},        // no-break space
        TrimCase{"\xE3\x80\x80x\xE2\x80\xA8", "x", "\xE3\x80\x80x\xE2\x80\xA8"}, // U+3000, U+2028
        TrimCase{"\xC2\x85x\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80", "x",
                 "\xC2\x85x\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80"},
        TrimCase{"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
                 "\xE2\x80\x8Bx\xE2\x80\x8B"},                     // U+200B is not
        TrimCase{" \xFF ", "\xFF", "\xFF"},                        // ill-formed stays
        TrimCase{"\xE2\x80\xA0 ", "\xE2\x80\xA0", "\xE2\x80\xA0"}, // dagger, not space
        TrimCase{"\xC2 ", "\xC2", "\xC2"},
        TrimCase{" a \xC2\xA0 b ", "a \xC2\xA0 b", "a \xC2\xA0 b"},
        TrimCase{"\0 x\0"s, "\0 x\0"s, "\0 x\0"s}));

} // namespace
} // namespace zolvane
