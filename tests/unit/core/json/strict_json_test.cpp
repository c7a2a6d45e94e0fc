#include "core/json/json_nesting.hpp"
#include "core/json/strict_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zolvane {
namespace {

struct Accepted {
    std::string text;
    nlohmann::json value;
};

class StrictJsonAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(StrictJsonAccepts, Value) {
    auto parsed = parse_strict_json(GetParam().text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrictJsonAccepts,
    testing::Values(Accepted{"{}", nlohmann::json::object()},
                    Accepted{" \t\r\n{} \t\r\n", nlohmann::json::object()},
                    Accepted{"null", nullptr}, Accepted{"[1,2,1]", {1, 2, 1}},
                    Accepted{"\"x\"", "x"},
                    Accepted{R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})",
                             {{"a", 1}, {"b", {{"a", 2}}}, {"c", {{{"a", 3}}, {{"a", 4}}}}}},
                    Accepted{R"({"a":"\u00e9\ud83d\ude00"})", {{"a", "\xC3\xA9\xF0\x9F\x98\x80"}}},
                    Accepted{R"({"A":1,"a":2})", {{"A", 1}, {"a", 2}}},
                    // Valid JSON that no double or UTF-8 text holds as written: a number
                    // beyond range is its infinity, a lone surrogate U+FFFD.
                    Accepted{"1e400", std::numeric_limits<double>::infinity()},
                    Accepted{R"([-1E+400,1e-400,1,1e308,)" + std::string(320, '9') + "]",
                             {-std::numeric_limits<double>::infinity(), 0.0, 1, 1e308,
                              std::numeric_limits<double>::infinity()}},
                    Accepted{R"({"a":"\ud800","b":"x\udc00\ud83d","c":"\ud83d\ude00\ud800"})",
                             {{"a", "\xEF\xBF\xBD"},
                              {"b", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
                              {"c", "\xF0\x9F\x98\x80\xEF\xBF\xBD"}}},
                    Accepted{R"({"\udfff":"\\ud800"})", {{"\xEF\xBF\xBD", "\\ud800"}}}));

class StrictJsonRefuses : public testing::TestWithParam<std::string> {};

TEST_P(StrictJsonRefuses, Text) {
    auto parsed = parse_strict_json(GetParam());
    EXPECT_FALSE(parsed.has_value()) << parsed->dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrictJsonRefuses,
    testing::Values("", "   ", "{", "{}x", "{} {}", "{}\f", "\f{}", "{},", "[1,]", "{'a':1}",
                    R"({"a":1,"a":1})", R"({"a":1,"b":2,"a":null})", R"({"x":{"a":1,"a":2}})",
                    R"([{"a":1},{"b":1,"b":1}])", R"({"a":"\u00e9","a":"\u00e9"})",
                    R"({"\u0061":1,"a":2})", // equal after unescaping
                    "\xEF\xBB\xBF{}",        // byte-order mark
                    "{\"a\":\"\xFF\"}",      // ill-formed UTF-8 in a string
                    "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":1}\xC2\xA0", "// c\n{}", "{}/**/", "NaN",
                    "1e400x", "[1e400,]", "1e400e1", "01e400", "+1e400", "1.e400", "-", "1e+",
                    "\"\\ud800", "{\"a\":\"line\nbreak\"}", std::string("{}\0", 3),
                    std::string("{}\0x", 4), std::string("\0{}", 3),
                    std::string("{\"a\":\"\0\"}", 8)));

TEST(StrictJson, DuplicateErrorNamesTheKey) {
    auto parsed = parse_strict_json(R"({"agent":true,"agent":false})");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "duplicate key \"agent\"");
}

TEST(StrictJson, SameKeyInSiblingObjectsIsFine) {
    auto parsed = parse_strict_json(R"({"a":{"k":1},"b":{"k":2},"k":3})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["b"]["k"], 2);
    EXPECT_EQ((*parsed)["k"], 3);
}

struct TopLevelCase {
    std::string text;
    bool accepted;
};

class StrictJsonTopLevelOnly : public testing::TestWithParam<TopLevelCase> {};

TEST_P(StrictJsonTopLevelOnly, ChecksOnlyOutermostMembers) {
    auto parsed = parse_strict_json(GetParam().text, DuplicateKeys::refused_at_top_level);
    EXPECT_EQ(parsed.has_value(), GetParam().accepted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrictJsonTopLevelOnly,
    testing::Values(TopLevelCase{R"({"a":1,"a":2})", false},
                    TopLevelCase{R"({"a":{"k":1},"b":2,"a":3})", false},
                    TopLevelCase{R"({"a":{"k":1,"k":2}})", true},
                    TopLevelCase{R"({"a":[{"k":1,"k":2}],"b":{"c":{"d":0,"d":1}}})", true},
                    TopLevelCase{R"([{"k":1,"k":2}])", true},
                    TopLevelCase{R"({"a":{"k":1,}})", false},
                    TopLevelCase{R"({"a":{}} x)", false}));

} // namespace
} // namespace zolvane

namespace zolvane {
namespace {

std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += i % 2 == 0 ? "[" : "{\"k\":";
    if (depth % 2 == 0)
        text += "0"; // the innermost is an object: its member needs a value
    for (std::size_t i = depth; i-- > 0;)
        text += i % 2 == 0 ? "]" : "}";
    return text;
}

TEST(StrictJson, NestingBeyondTheLimitIsRefused) {
    const auto deepest = parse_strict_json(nested(max_json_nesting));
    EXPECT_TRUE(deepest.has_value()) << deepest.error();
    auto deep = parse_strict_json(nested(max_json_nesting + 1));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "JSON nested deeper than 256 levels");
    // Brackets in strings are text.
    EXPECT_TRUE(parse_strict_json("[\"" + std::string(1000, '[') + "\"]").has_value());
}

TEST(JsonNesting, CountsOnlyStructure) {
    EXPECT_TRUE(json_nesting_within("[[]]", 2));
    EXPECT_FALSE(json_nesting_within("[[]]", 1));
    EXPECT_FALSE(json_nesting_within("[{\"a\":[]}]", 2));
    EXPECT_TRUE(json_nesting_within("[\"[[\\\"[\"]", 1));
    EXPECT_TRUE(json_nesting_within("[][][]", 1));
}

} // namespace
} // namespace zolvane
