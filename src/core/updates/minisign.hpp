#pragma once
// Verification of minisign signatures (Ed25519 over the BLAKE2b-512 digest of the data) with
// the rule that a release signature names the version it was signed for.

#include "core/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zolvane {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// `base64_text` is the base64 of the whole two-line public-key file.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text);

// Checks the signature and its global signature over the trusted comment. `signature_base64` is
// the base64 of the whole four-line signature file. Yields the trusted comment (without its
// "trusted comment: " prefix), which is trustworthy only after this succeeded.
Result<std::string> verify_minisign(std::span<const std::uint8_t> data,
                                    std::string_view signature_base64,
                                    const MinisignPublicKey& public_key);

// The trusted comment must carry a tab-separated field "version:<v>" with <v> equal to
// `announced_version` (as semantic versions, or as texts when either does not parse).
Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version);

// verify_minisign and then check_signed_version.
Result<void> verify_release_signature(std::span<const std::uint8_t> data,
                                      std::string_view signature_base64,
                                      const MinisignPublicKey& public_key,
                                      std::string_view announced_version);

} // namespace zolvane
