// Every case of the public URL conformance data: urltestdata.json (parsing with and without a
// base) and toascii.json (host names through domain to ASCII).

#include "core/url/url.hpp"
#include "url_test_data.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace zolvane {
namespace {

using testing::load_url_test_data;

// Cases where this parser differs from the data, with the reason. Keyed by input (and base,
// for urltestdata.json). Each listed case must still differ, so the table cannot go stale.
const std::map<std::pair<std::string, std::string>, std::string>& url_known_differences() {
    // None today; an entry reads {{input, base or ""}, "reason"}.
    static const std::map<std::pair<std::string, std::string>, std::string> table = {};
    return table;
}

const std::map<std::string, std::string>& toascii_known_differences() {
    static const std::map<std::string, std::string> table = {};
    return table;
}

std::string port_text(const Url& url) {
    return url.port() ? std::to_string(*url.port()) : std::string();
}

// Empty when the parse matches the case, else what differs.
std::string compare(const nlohmann::json& test) {
    const std::string input = test["input"];
    std::optional<Url> base;
    if (test.contains("base") && test["base"].is_string()) {
        auto parsed = Url::parse(test["base"].get<std::string>());
        if (!parsed)
            return "base does not parse: " + parsed.error();
        base = std::move(*parsed);
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    if (test.value("failure", false))
        return url ? "parsed as " + url->href() + " but must fail" : "";
    if (!url)
        return "failed with \"" + url.error() + "\"";
    const std::pair<const char*, std::string> fields[] = {
        {"href", url->href()},
        {"protocol", url->protocol()},
        {"username", url->username()},
        {"password", url->password()},
        {"host", url->host_and_port()},
        {"hostname", url->hostname()},
        {"port", port_text(*url)},
        {"pathname", url->path()},
        {"search", url->search()},
        {"hash", url->hash()},
        {"origin", url->origin().serialize()},
    };
    std::string differences;
    for (const auto& [key, actual] : fields)
        if (test.contains(key) && test[key].get<std::string>() != actual)
            differences += std::string(key) + ": \"" + actual + "\" (expected \"" +
                           test[key].get<std::string>() + "\") ";
    return differences;
}

TEST(UrlConformance, EveryUrlTestDataCase) {
    const auto data = load_url_test_data("urltestdata.json");
    int checked = 0;
    for (const auto& test : data) {
        if (!test.is_object())
            continue;
        ++checked;
        const std::string input = test["input"];
        const std::string base = test["base"].is_string() ? test["base"].get<std::string>() : "";
        const std::string difference = compare(test);
        if (url_known_differences().contains({input, base}))
            EXPECT_FALSE(difference.empty())
                << "listed as a known difference but passes: " << input << " base " << base;
        else
            EXPECT_TRUE(difference.empty()) << input << " base " << base << ": " << difference;
    }
    EXPECT_GT(checked, 600);
}

TEST(UrlConformance, EveryToAsciiCase) {
    const auto data = load_url_test_data("toascii.json");
    int checked = 0;
    for (const auto& test : data) {
        if (!test.is_object())
            continue;
        ++checked;
        const std::string input = test["input"];
        const auto url = Url::parse("https://" + input + "/x");
        std::string difference;
        if (test["output"].is_null()) {
            if (url)
                difference = "parsed as " + url->href() + " but must fail";
        } else if (!url) {
            difference = "failed with \"" + url.error() + "\"";
        } else if (url->hostname() != test["output"].get<std::string>() || url->path() != "/x") {
            difference = "host \"" + url->hostname() + "\"";
        }
        if (toascii_known_differences().contains(input))
            EXPECT_FALSE(difference.empty())
                << "listed as a known difference but passes: " << input;
        else
            EXPECT_TRUE(difference.empty()) << input << ": " << difference;
    }
    EXPECT_GT(checked, 40);
}

} // namespace
} // namespace zolvane
