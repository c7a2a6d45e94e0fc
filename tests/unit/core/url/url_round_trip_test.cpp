// Parsing the serialisation of any URL the parser accepted gives the same URL: a saved server
// address must read back at the next start.

#include "core/url/url.hpp"
#include "url_test_data.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zolvane {
namespace {

using testing::load_url_test_data;

// Empty when the serialisation of `url` parses back to the same URL, else what went wrong.
std::string round_trip_fault(const Url& url) {
    const auto again = Url::parse(url.href());
    if (!again)
        return url.href() + " does not parse again: " + again.error();
    if (again->href() != url.href())
        return url.href() + " parses again as " + again->href();
    return "";
}

TEST(UrlRoundTrip, HostsThatDomainToAsciiProduced) {
    const struct {
        std::string input;
        std::string hostname;
    } cases[] = {
        {"https://b\xC3\xBC+x.example/", "xn--b+x-hoa.example"},
        {"https://BB\xC2\xBE-.example/", "xn--bb34--f33b.example"},
        {"https://\xC3\xBC" + std::string(70, 'a') + ".example/",
         "xn--" + std::string(70, 'a') + "-tgh.example"},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error();
        EXPECT_EQ(url->hostname(), c.hostname);
        EXPECT_EQ(round_trip_fault(*url), "");
    }
}

TEST(UrlRoundTrip, EveryAcceptedConformanceCase) {
    int checked = 0;
    for (const auto& test : load_url_test_data("urltestdata.json")) {
        if (!test.is_object())
            continue;
        std::optional<Url> base;
        if (test.contains("base") && test["base"].is_string())
            if (auto parsed = Url::parse(test["base"].get<std::string>()))
                base = std::move(*parsed);
        const auto url = Url::parse(test["input"].get<std::string>(), base ? &*base : nullptr);
        if (!url)
            continue;
        ++checked;
        EXPECT_EQ(round_trip_fault(*url), "") << test["input"];
    }
    for (const auto& test : load_url_test_data("toascii.json")) {
        if (!test.is_object())
            continue;
        const auto url = Url::parse("https://" + test["input"].get<std::string>() + "/x");
        if (!url)
            continue;
        ++checked;
        EXPECT_EQ(round_trip_fault(*url), "") << test["input"];
    }
    EXPECT_GT(checked, 350);
}

// Host names built from pieces that stress domain to ASCII: hyphens at the label's ends and
// third and fourth places, "+" (allowed without the STD3 rules), letters that map (capitals,
// "¾", "ß", full-width), combining marks, joiners, right-to-left letters and long labels.
TEST(UrlRoundTrip, GeneratedHosts) {
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "0",
                                             "-",
                                             "--",
                                             "+",
                                             "_",
                                             "\xC3\xBC",
                                             "\xC3\x9F",
                                             "\xC2\xBE",
                                             "\xCC\x81",
                                             "\xE2\x80\x8D",
                                             "\xD7\x90",
                                             "\xEF\xBC\xA1",
                                             "\xE2\x98\x83",
                                             "xn--",
                                             "\xCF\x82",
                                             "\xE3\x80\x82",
                                             ".",
                                             std::string(30, 'a')};
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 8);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string host;
        for (int n = length(random); n > 0; --n)
            host += pieces[piece(random)];
        const auto url = Url::parse("https://" + host + ".example/");
        if (!url)
            continue;
        ++accepted;
        EXPECT_EQ(round_trip_fault(*url), "") << "host " << host;
    }
    EXPECT_GT(accepted, 2000);
}

} // namespace
} // namespace zolvane
