/*
 * Drives the verifier against real signatures made by the minisign command-line tool in a
 * temporary directory. The suite creates two key pairs and a release file once. Each test then
 * signs the release with a chosen trusted comment, may rewrite parts of the signature text, and
 * passes it base64-encoded to the verifier with key a. Local base64 and line helpers let tests
 * edit single lines or bytes of the signature and key files. Each failure case pins the exact
 * error message expected.
 */
#include "../../run_program.hpp"
#include "core/updates/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zolvane {
namespace {

namespace fs = std::filesystem;

// Signatures and keys in these tests are made by the minisign tool itself.

constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Padded base64: each full three-byte group gives four characters, and a trailing one or two bytes
// give two or three characters plus padding. For example, the two bytes 0x41 0x42 make v =
// 0x414200 and encode as QUI=.
std::string to_base64(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size so the loop covers only complete groups and never underflows on
    // short input.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += base64_alphabet[(v >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += base64_alphabet[(v >> 18) & 63];
        out += base64_alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? base64_alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Gathers six bits per character and emits a byte whenever eight are available, keeping the
// leftover bits in v; decoding stops at the first padding character.
std::string from_base64(std::string_view text) {
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        v = (v << 6) | static_cast<unsigned>(std::string_view(base64_alphabet).find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Throws so that a failed tool run aborts the test, instead of letting later steps read a
// signature file left by an earlier call.
void run(std::vector<std::string> args) {
    const std::string program = args[0];
    if (!unit_test::run_program(std::move(args)))
        throw std::runtime_error(program + " failed");
}

// Splits on newline and drops any text after the last newline, so an unterminated final line is
// lost.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// For newline-terminated text this is the inverse of lines_of: every line gets a trailing newline.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// Views the string's bytes in place; the span is usable only while the string lives and is
// unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string release = "release file contents\n\x01\x02\x03 binary tail";
// Trusted comment with tab-separated fields; its version field matches the announced version that
// verify passes in.
const std::string signed_comment = "timestamp:1765000000\tfile:Zolvane.AppImage\tversion:0.8.0";

class Minisign : public ::testing::Test {
protected:
    // Runs once per suite. It makes a unique directory with mkdtemp, generates password-less key
    // pairs a and b, and writes the release file, so each test only has to sign.
    static void SetUpTestSuite() {
        std::string pattern = fs::temp_directory_path() / "zolvane-minisign-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        s_dir = pattern;
        for (const char* name : {"a", "b"}) {
            run({"minisign", "-G", "-W", "-p", (s_dir / (std::string(name) + ".pub")).string(),
                 "-s", (s_dir / (std::string(name) + ".key")).string()});
        }
        write_file(s_dir / "release", release);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // The public key as the build carries it: base64 of the whole file.
    static std::string public_key_text(const char* name) {
        return to_base64(read_file(s_dir / (std::string(name) + ".pub")));
    }
    // Turns a parse failure into an exception so a test cannot go on without a key.
    static MinisignPublicKey public_key(const char* name) {
        auto key = parse_minisign_public_key(public_key_text(name));
        if (!key)
            throw std::runtime_error(key.error());
        return *key;
    }
    // The whole signature file text.
    static std::string sign(const std::string& trusted_comment, const char* key = "a",
                            bool legacy = false) {
        // Every call overwrites the same signature file, so its text is read back before the next
        // call can replace it.
        const fs::path signature = s_dir / "release.minisig";
        std::vector<std::string> args{"minisign", "-S",
                                      "-s",       (s_dir / (std::string(key) + ".key")).string(),
                                      "-m",       (s_dir / "release").string(),
                                      "-x",       signature.string(),
                                      "-t",       trusted_comment};
        // The -l flag makes the tool write the legacy signature form, which the verifier must
        // refuse.
        if (legacy)
            args.push_back("-l");
        run(args);
        return read_file(signature);
    }
    // Always checks against key a and announced version 0.8.0, so signatures from key b, or with
    // another version field, must fail.
    static Result<void> verify(const std::string& signature_text,
                               const std::string& data = release) {
        return verify_release_signature(bytes_of(data), to_base64(signature_text), public_key("a"),
                                        "0.8.0");
    }

    // Shared by every test in the suite; set in SetUpTestSuite and removed in TearDownTestSuite.
    static inline fs::path s_dir;
};

TEST_F(Minisign, AcceptsAGoodSignatureAndYieldsTheTrustedComment) {
    const std::string signature = sign(signed_comment);
    // verify_minisign checks only the signature and returns the trusted comment.
    // verify_release_signature additionally checks the version field against the announced
    // version.
    const auto comment = verify_minisign(bytes_of(release), to_base64(signature), public_key("a"));
    ASSERT_TRUE(comment.has_value()) << comment.error();
    EXPECT_EQ(*comment, signed_comment);
    const auto checked = verify(signature);
    EXPECT_TRUE(checked.has_value()) << checked.error();
}

TEST_F(Minisign, AcceptsWindowsLineEndingsAndNoFinalNewline) {
    auto lines = lines_of(sign(signed_comment));
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    // Each line was given a CRLF; cutting the last two characters leaves the text without a final
    // line break.
    text.resize(text.size() - 2);
    const auto checked = verify(text);
    EXPECT_TRUE(checked.has_value()) << checked.error();
}

TEST_F(Minisign, AlteredUntrustedCommentIsAccepted) {
    auto lines = lines_of(sign(signed_comment));
    // The first line lies outside the signed data, so rewriting it must not affect the result.
    lines[0] = "untrusted comment: anything at all";
    const auto checked = verify(join_lines(lines));
    EXPECT_TRUE(checked.has_value()) << checked.error();
}

TEST_F(Minisign, TamperedInputsAreRefused) {
    const std::string good = sign(signed_comment);
    const auto lines = lines_of(good);

    // Signed with key b, then made to claim key a's id.
    std::string forged_id;
    {
        // In the decoded signature line, the first two bytes name the algorithm and the next eight
        // are the key id. Copying key a's id there passes the key-id check, so only the signature
        // check itself can catch the forgery.
        auto forged = lines_of(sign(signed_comment, "b"));
        std::string raw = from_base64(forged[1]);
        // Decodes the build text into key a's file, then its second line into raw key bytes, where
        // the id sits at the same offsets.
        const std::string key_a = from_base64(lines_of(from_base64(public_key_text("a")))[1]);
        raw.replace(2, 8, key_a.substr(2, 8));
        forged[1] = to_base64(raw);
        forged_id = join_lines(forged);
    }
    auto altered_trusted = lines;
    // Changes only the version inside the trusted comment. The signature covers that comment, so
    // this fails as a verification error and not as a version mismatch.
    altered_trusted[2] = "trusted comment: timestamp:1765000000\tfile:Zolvane.AppImage\t"
                         "version:0.9.0";
    auto garbled_line = lines;
    // An asterisk is not a base64 character, so this yields an encoding error.
    garbled_line[1][5] = '*';
    auto unknown_algorithm = lines;
    {
        std::string raw = from_base64(lines[1]);
        raw[0] = 'X';
        raw[1] = 'X';
        unknown_algorithm[1] = to_base64(raw);
    }
    std::string flipped = release;
    // Flips the lowest bit of one data byte.
    flipped[3] ^= 0x01;

    struct Case {
        const char* name;
        std::string signature_text;
        std::string data;
        std::string error;
    };
    const std::string verification_failed = "The signature verification failed";
    // The messages show that encoding errors, an unknown algorithm and the legacy form are refused
    // before the signature is checked. A version problem is reported only when the signature
    // itself is good, as with an empty release failing verification.
    const std::vector<Case> cases = {
        {"wrong key", sign(signed_comment, "b"), release,
         "The signature was created with a different key than the one provided"},
        {"forged key id", forged_id, release, verification_failed},
        {"altered trusted comment", join_lines(altered_trusted), release, verification_failed},
        {"flipped byte in the release", good, flipped, verification_failed},
        {"empty release", good, "", verification_failed},
        {"garbled signature line", join_lines(garbled_line), release,
         "Invalid encoding in minisign data"},
        {"truncated to two lines", join_lines({lines[0], lines[1]}), release,
         "Invalid encoding in minisign data"},
        {"truncated mid-line", good.substr(0, good.size() - 20), release,
         "Invalid encoding in minisign data"},
        {"no untrusted comment prefix", join_lines({"comment", lines[1], lines[2], lines[3]}),
         release, "Invalid encoding in minisign data"},
        {"unknown algorithm", join_lines(unknown_algorithm), release,
         "Unexpected signature algorithm"},
        {"legacy form", sign(signed_comment, "a", true), release,
         "This signature algorithm is not supported by this implementation"},
        {"no version field", sign("timestamp:1765000000\tfile:Zolvane.AppImage"), release,
         "The update signature does not specify the version it was signed for, which "
         "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
         "`requireSignedVersion`."},
        {"version not a separate field", sign("timestamp:1765000000 version:0.8.0"), release,
         "The update signature does not specify the version it was signed for, which "
         "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
         "`requireSignedVersion`."},
        {"another signed version", sign("timestamp:1765000000\tversion:0.7.9"), release,
         "The update was signed for version 0.7.9 but the update endpoint announced version "
         "0.8.0. The endpoint response may have been tampered with to force installing a "
         "different release."},
    };
    // SCOPED_TRACE names the case in any failure report; ASSERT_FALSE stops the loop at the first
    // unexpected success.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = verify(c.signature_text, c.data);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

// The outer layer is base64 of the whole signature file, so text with spaces and ! is refused
// there, before any minisign parsing.
TEST_F(Minisign, GarbledOuterBase64IsRefused) {
    const auto checked =
        verify_release_signature(bytes_of(release), "not base64 at all!", public_key("a"), "0.8.0");
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), "the signature is not valid base64 text");
}

TEST_F(Minisign, PublicKeyTextIsChecked) {
    // The build option is base64 of the whole key file (152 characters for most keys; minisign
    // writes the key id in the comment without leading zeros, so a few are shorter).
    const std::string file = read_file(s_dir / "a.pub");
    EXPECT_EQ(from_base64(public_key_text("a")), file);
    const auto key_line = lines_of(file)[1];
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Changing the second algorithm byte leaves a well-formed key line that the parser must refuse
    // by its algorithm.
    std::string other_algorithm = from_base64(key_line);
    other_algorithm[1] = 'D';
    for (const Case& c : {
             // The key file needs its comment line before the key line, and a key line cut to 40
             // characters decodes to too few bytes; both give an encoding error.
             Case{"not base64", "%%%", "the public key is not valid base64 text"},
             Case{"key line only", to_base64(key_line + "\n"), "Invalid encoding in minisign data"},
             Case{"short key", to_base64("untrusted comment: x\n" + key_line.substr(0, 40) + "\n"),
                  "Invalid encoding in minisign data"},
             Case{"other algorithm",
                  to_base64("untrusted comment: x\n" + to_base64(other_algorithm) + "\n"),
                  "Unexpected signature algorithm"},
         }) {
        SCOPED_TRACE(c.name);
        const auto key = parse_minisign_public_key(c.text);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error(), c.error);
    }
}

// By these cases, check_signed_version needs a field named exactly version in the tab-separated
// trusted comment. 0.8.0+b1 does not match 0.8.0, and 0.8 does not match 0.8.0. A non-numeric text
// such as nightly matches only itself, and an empty value is refused.
TEST(SignedVersion, ComparesAsSemanticVersionsElseAsTexts) {
    struct Case {
        const char* comment;
        const char* announced;
        bool accepted;
    };
    for (const Case& c : {
             Case{"version:0.8.0", "0.8.0", true},
             Case{"timestamp:1\tversion:0.8.0-rc.1\tfile:x", "0.8.0-rc.1", true},
             Case{"version:0.8.0+b1", "0.8.0", false},
             Case{"version:0.8.0", "0.8.1", false},
             Case{"version:nightly", "nightly", true},
             Case{"version:0.8", "0.8.0", false},
             Case{"version:", "0.8.0", false},
             Case{"myversion:0.8.0", "0.8.0", false},
         }) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(check_signed_version(c.comment, c.announced).has_value(), c.accepted);
    }
}

} // namespace
} // namespace zolvane
