#include "core/text/code_points.hpp"
#include "core/url/punycode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zolvane {
namespace {

struct PunycodeCase {
    std::string unicode; // UTF-8
    std::string encoded;
};

TEST(Punycode, EncodesAndDecodesKnownStrings) {
    const PunycodeCase cases[] = {
        {"b\xC3\xBC"
         "cher",
         "bcher-kva"},
        {"\xC3\xBC", "tda"},
        {"\xE4\xBB\x96\xE4\xBB\xAC\xE4\xB8\xBA\xE4\xBB\x80\xE4\xB9\x88\xE4\xB8\x8D\xE8\xAF\xB4"
         "\xE4\xB8\xAD\xE6\x96\x87",
         "ihqwcrb4cv8a8dqg056pqjye"},
        {"3\xE5\xB9\xB4"
         "B\xE7\xB5\x84\xE9\x87\x91\xE5\x85\xAB\xE5\x85\x88\xE7\x94\x9F",
         "3B-ww4c5e180e575a65lsy2b"},
        {"\xE5\xAE\x89\xE5\xAE\xA4\xE5\xA5\x88\xE7\xBE\x8E\xE6\x81\xB5-with-SUPER-MONKEYS",
         "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
    };
    for (const auto& [unicode, encoded] : cases) {
        EXPECT_EQ(punycode_encode(code_points(unicode)), encoded) << encoded;
        const auto decoded = punycode_decode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, code_points(unicode)) << encoded;
    }
}

TEST(Punycode, RefusesInvalidInput) {
    for (const std::string input : {"ls8h=", "te\xC5\xA1la-", "99999999999", "zzzzzzzzzzzz"})
        EXPECT_FALSE(punycode_decode(input).has_value()) << input;
}

TEST(CodePoints, DecodesWellFormedUtf8) {
    EXPECT_EQ(code_points("a\xC3\xBC\xE2\x98\x83\xF0\x9F\x98\x80"),
              (std::vector<char32_t>{U'a', 0xFC, 0x2603, 0x1F600}));
    EXPECT_TRUE(is_ascii("abc"));
    EXPECT_FALSE(is_ascii("a\xC3\xBC"));
}

} // namespace
} // namespace zolvane
