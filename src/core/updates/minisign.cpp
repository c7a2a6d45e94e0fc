/*
 * Verifies minisign release signatures with libsodium. Public-key and signature files arrive as
 * base64 of the whole text file; each is decoded, split into lines, and its inner base64 lines are
 * cut into algorithm tag, key id and Ed25519 bytes. verify_minisign checks the tag and the key id.
 * It then checks the Ed25519 signature over the BLAKE2b-512 digest of the data, and the global
 * signature over the signature and trusted comment, and only then returns that comment.
 * check_signed_version then requires its version field to match the announced version.
 */
#include "core/updates/minisign.hpp"

#include "core/updates/semver.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <ranges>
#include <vector>

namespace zolvane {
namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Minisign algorithm tags: the key is always "Ed"; a signature is "ED" (over the BLAKE2b-512
// digest, the current form) or "Ed" (over the data itself, the legacy form).
constexpr std::array<std::uint8_t, 2> ed25519_tag = {'E', 'd'};
constexpr std::array<std::uint8_t, 2> prehashed_tag = {'E', 'D'};

// One decoded signature file. The algorithm tag, key id and signature come from line two, the
// trusted comment text from line three and the global signature from line four.
struct Signature {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

bool ready() {
    // Safe to call from several threads; later calls return 1 at once.
    return sodium_init() >= 0;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Allows three bytes for every four characters, plus slack for text without padding: 8
    // characters give a 9-byte buffer. The end check refuses text that has anything after its
    // decodable part.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines of a decoded file: "\n" or "\r\n" endings, the last ending optional.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (const auto piece : std::views::split(text, '\n')) {
        std::string_view line(piece.begin(), piece.end());
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
    }
    // Only one empty last line is dropped, the one a final newline leaves: "a\nb\n" gives two
    // lines, and "a\nb\n\n" gives three.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Copies the first N bytes of `in`; each caller passes a span at least N long, which the size
// checks before it ensure.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::span<const std::uint8_t> in) {
    std::ranges::copy(in.first(N), out.begin());
}

Result<Signature> parse_signature(std::string_view base64_text) {
    const auto decoded = decode_base64(base64_text);
    if (!decoded)
        return fail("the signature is not valid base64 text");
    const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix))
        return fail(std::string(invalid_encoding));

    const auto signature_bytes = decode_base64(lines[1]);
    const auto global_bytes = decode_base64(lines[3]);
    // The second line must decode to 74 bytes (a 2-byte tag, an 8-byte key id and a 64-byte
    // signature) and the fourth line to a 64-byte global signature.
    if (!signature_bytes || signature_bytes->size() != 2 + 8 + crypto_sign_BYTES || !global_bytes ||
        global_bytes->size() != crypto_sign_BYTES)
        return fail(std::string(invalid_encoding));

    Signature signature;
    const std::span<const std::uint8_t> bytes(*signature_bytes);
    copy_into(signature.algorithm, bytes.subspan(0, 2));
    copy_into(signature.key_id, bytes.subspan(2, 8));
    copy_into(signature.signature, bytes.subspan(10));
    // Kept exactly as written after the prefix, since the global signature covers exactly these
    // bytes.
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    copy_into(signature.global_signature, std::span<const std::uint8_t>(*global_bytes));
    return signature;
}

bool ed25519_verify(std::span<const std::uint8_t, crypto_sign_BYTES> signature,
                    std::span<const std::uint8_t> message, const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

// The value after "version:" in a tab-separated trusted comment.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view field = "version:";
    // The first tab-separated part starting with "version:" wins: "file:a\tversion:1.2.0" yields
    // "1.2.0", and "version:" on its own yields an empty text.
    for (const auto piece : std::views::split(trusted_comment, '\t')) {
        const std::string_view part(piece.begin(), piece.end());
        if (part.starts_with(field))
            return part.substr(field.size());
    }
    return std::nullopt;
}

bool same_version(std::string_view a, std::string_view b) {
    const auto left = parse_semver(a);
    const auto right = parse_semver(b);
    // When both texts parse, they are compared as parsed versions, so texts written differently
    // still match if their parsed values are equal; otherwise only identical text matches.
    if (left && right)
        return *left == *right;
    return a == b;
}

} // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text) {
    if (!ready())
        return fail("the cryptography library could not be initialised");
    const auto decoded = decode_base64(base64_text);
    if (!decoded)
        return fail("the public key is not valid base64 text");
    const std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail(std::string(invalid_encoding));
    const auto key_bytes = decode_base64(lines[1]);
    // A public key line decodes to 42 bytes: the 2-byte "Ed" tag, an 8-byte key id and a 32-byte
    // Ed25519 key.
    if (!key_bytes || key_bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES)
        return fail(std::string(invalid_encoding));
    if (!std::ranges::equal(std::span(*key_bytes).first(2), ed25519_tag))
        return fail("Unexpected signature algorithm");

    MinisignPublicKey key;
    const std::span<const std::uint8_t> bytes(*key_bytes);
    copy_into(key.key_id, bytes.subspan(2, 8));
    copy_into(key.key, bytes.subspan(10));
    return key;
}

Result<std::string> verify_minisign(std::span<const std::uint8_t> data,
                                    std::string_view signature_base64,
                                    const MinisignPublicKey& public_key) {
    if (!ready())
        return fail("the cryptography library could not be initialised");
    auto parsed = parse_signature(signature_base64);
    if (!parsed)
        return fail(parsed.error());
    const Signature& signature = *parsed;

    // The algorithm and key id are checked before any cryptography, so a wrong key gets its own
    // message rather than a failed verification.
    const bool prehashed = signature.algorithm == prehashed_tag;
    if (!prehashed && signature.algorithm != ed25519_tag)
        return fail("Unexpected signature algorithm");
    if (signature.key_id != public_key.key_id)
        return fail("The signature was created with a different key than the one provided");
    // Releases are signed over the digest; the legacy form over the raw data is refused so that
    // only one form of signature is ever accepted for a release.
    if (!prehashed)
        return fail("This signature algorithm is not supported by this implementation");

    // The digest is 64 bytes, BLAKE2b-512 without a key, and the Ed25519 signature is checked over
    // these digest bytes rather than over the data.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    if (!ed25519_verify(signature.signature, digest, public_key))
        return fail("The signature verification failed");

    // The global signature covers the 64 signature bytes followed by the trusted comment text.
    // Checking it is what lets the returned comment, and so its version field, be relied on.
    std::vector<std::uint8_t> global_message(signature.signature.begin(),
                                             signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (!ed25519_verify(signature.global_signature, global_message, public_key))
        return fail("The signature verification failed");
    return signature.trusted_comment;
}

Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version) {
    const auto version = signed_version(trusted_comment);
    if (!version)
        return fail("The update signature does not specify the version it was signed for, which "
                    "`requireSignedVersion` requires. Re-sign and re-publish this release, or "
                    "disable `requireSignedVersion`.");
    if (!same_version(*version, announced_version))
        return fail(fmt::format(
            "The update was signed for version {} but the update endpoint announced version {}. "
            "The endpoint response may have been tampered with to force installing a different "
            "release.",
            *version, announced_version));
    return {};
}

Result<void> verify_release_signature(std::span<const std::uint8_t> data,
                                      std::string_view signature_base64,
                                      const MinisignPublicKey& public_key,
                                      std::string_view announced_version) {
    // The version is read from the trusted comment only after both signatures over it have been
    // checked.
    auto trusted_comment = verify_minisign(data, signature_base64, public_key);
    if (!trusted_comment)
        return fail(trusted_comment.error());
    return check_signed_version(*trusted_comment, announced_version);
}

} // namespace zolvane
