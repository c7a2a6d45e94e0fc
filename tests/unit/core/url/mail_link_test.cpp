#include "core/url/mail_link.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(MailLink, OnlyTheAddressAndTheFiveHeadersReachTheMailProgram) {
    struct Case {
        const char* link;
        const char* handed_on;
    };
    const Case cases[] = {
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"mailto:someone@example.org?subject=Hi%20there&body=Line%0Aone",
         "mailto:someone@example.org?subject=Hi%20there&body=Line%0Aone"},
        {"mailto:a@example.org?to=b@example.org&cc=c@example.org&bcc=d@example.org",
         "mailto:a@example.org?to=b@example.org&cc=c@example.org&bcc=d@example.org"},
        {"mailto:a@example.org?attach=/home/user/.ssh/id_ed25519", "mailto:a@example.org"},
        {"mailto:a@example.org?subject=x&attach=file:///etc/passwd&body=y",
         "mailto:a@example.org?subject=x&body=y"},
        {"mailto:a@example.org?ATTACH=/etc/passwd&Attachment=/etc/shadow", "mailto:a@example.org"},
        {"mailto:a@example.org?%61ttach=/etc/passwd", "mailto:a@example.org"},
        {"mailto:a@example.org?in-reply-to=%3Cid%3E&x-anything=1&from=boss@example.org",
         "mailto:a@example.org"},
        {"mailto:a@example.org?SUBJECT=Loud&%62ody=encoded%20name",
         "mailto:a@example.org?SUBJECT=Loud&%62ody=encoded%20name"},
        {"mailto:a@example.org?subject=%26attach%3D%2Fetc%2Fpasswd",
         "mailto:a@example.org?subject=%26attach%3D%2Fetc%2Fpasswd"},
        {"mailto:a@example.org?&&subject=x&&", "mailto:a@example.org?subject=x"},
        {"mailto:a@example.org?attach", "mailto:a@example.org"},
        {"mailto:a@example.org?", "mailto:a@example.org"},
        {"mailto:a@example.org#fragment", "mailto:a@example.org"},
        {"mailto:?to=b@example.org&attach=x", "mailto:?to=b@example.org"},
        {"mailto:a@example.org%3Fattach%3D%2Fetc%2Fpasswd?subject=x", "mailto:?subject=x"},
        {"mailto:a@example.org%26attach=x", "mailto:"},
        {"mailto:a@example.org%0Abcc:evil@example.org", "mailto:"},
        {"MAILTO:a@example.org?Attach=x", "mailto:a@example.org"},
    };
    for (const auto& test : cases) {
        auto url = Url::parse(test.link);
        ASSERT_TRUE(url) << test.link;
        EXPECT_EQ(mail_link_to_open(*url), std::optional<std::string>(test.handed_on)) << test.link;
    }
}

TEST(MailLink, OtherSchemesAreNoMailLinks) {
    for (const char* link : {"https://example.org/?attach=x", "file:///etc/passwd", "news:x"}) {
        auto url = Url::parse(link);
        ASSERT_TRUE(url) << link;
        EXPECT_EQ(mail_link_to_open(*url), std::nullopt) << link;
    }
}

} // namespace
} // namespace zolvane
