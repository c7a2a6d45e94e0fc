// How fast a release is verified: minisign verification of a 100 MB release (BLAKE2b-512 of the
// data, two Ed25519 checks, the signed-version rule) against BLAKE2b-512 of the same bytes
// alone. Verification should cost little more than the hash.

#include "core/updates/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

// Decimal megabytes, matching the MB/s figures printed at the end.
constexpr std::size_t data_size = 100'000'000; // 100 MB
// An odd count makes the median an actual run: with 7 runs it is index 3 of the sorted times.
constexpr int runs = 7;
// The same version goes into the trusted comment and into each verification, so the signed-version
// rule passes.
constexpr const char* version = "0.8.0";

std::string base64(std::span<const std::uint8_t> bytes) {
    // The encoded length includes a terminating NUL; 3 bytes give 4 characters plus the NUL, so 5
    // bytes are allocated and the NUL is then dropped.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL
    return text;
}

// A view of the string's own bytes, valid only while the string lives.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each field is base64 of the whole file text, the form the parse and verify calls take here.
struct SignedRelease {
    std::string public_key; // base64 of the public-key file
    std::string signature;  // base64 of the signature file
};

// Signs `data` the way minisign -S does: Ed25519 over its BLAKE2b-512 digest, then a global
// signature over that signature and the trusted comment.
SignedRelease sign(std::span<const std::uint8_t> data) {
    // A fresh key pair and a random 8-byte key id are made per program run; the id ties the key
    // line to the signature line.
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    std::array<std::uint8_t, 8> key_id{};
    randombytes_buf(key_id.data(), key_id.size());

    // Algorithm tag, key id and 32-byte public key: 42 bytes.
    std::vector<std::uint8_t> key_line{'E', 'd'};
    key_line.insert(key_line.end(), key_id.begin(), key_id.end());
    key_line.insert(key_line.end(), pk.begin(), pk.end());
    const std::string key_file =
        "untrusted comment: minisign public key\n" + base64(key_line) + "\n";

    // crypto_generichash_BYTES_MAX is 64 bytes, a BLAKE2b-512 digest of the whole release.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), sk.data());

    // A fixed timestamp keeps the signed text the same on every run.
    const std::string trusted =
        fmt::format("timestamp:1765000000\tfile:release\tversion:{}", version);
    // The global signature covers the data signature followed by the trusted comment, binding the
    // comment to that signature.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         sk.data());

    // The 'E','D' tag marks a signature over the digest; tag, key id and 64-byte signature make 74
    // bytes.
    std::vector<std::uint8_t> signature_line{'E', 'D'};
    signature_line.insert(signature_line.end(), key_id.begin(), key_id.end());
    signature_line.insert(signature_line.end(), signature.begin(), signature.end());
    const std::string signature_file = "untrusted comment: signature from minisign secret key\n" +
                                       base64(signature_line) + "\ntrusted comment: " + trusted +
                                       "\n" + base64(global) + "\n";
    return {base64(bytes_of(key_file)), base64(bytes_of(signature_file))};
}

// The std::function call adds little next to hashing 100 MB.
double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy and returns the upper middle value.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main() {
    if (sodium_init() < 0) {
        std::fputs("libsodium could not be initialised\n", stderr);
        return EXIT_FAILURE;
    }
    // Random data, generated once and reused by every run.
    std::vector<std::uint8_t> data(data_size);
    randombytes_buf(data.data(), data.size());
    const SignedRelease release = sign(data);
    const auto key = zolvane::parse_minisign_public_key(release.public_key);
    if (!key) {
        fmt::print(stderr, "public key refused: {}\n", key.error());
        return EXIT_FAILURE;
    }

    // A refused signature would measure the failure path: check once before timing.
    if (auto verified = zolvane::verify_release_signature(data, release.signature, *key, version);
        !verified) {
        fmt::print(stderr, "signature refused: {}\n", verified.error());
        return EXIT_FAILURE;
    }

    // The two are timed in turns so that a busy machine slows both alike.
    bool all_verified = true;
    // One digest buffer, overwritten by every timed hash.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::vector<double> verify_times;
    std::vector<double> hash_times;
    for (int i = 0; i < runs; ++i) {
        verify_times.push_back(seconds_of([&] {
            // The result is only gathered here and checked after the loop, so a failure does not
            // cut a run short.
            all_verified &=
                zolvane::verify_release_signature(data, release.signature, *key, version)
                    .has_value();
        }));
        hash_times.push_back(seconds_of([&] {
            crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        }));
    }
    const double verify = median(verify_times);
    const double hash = median(hash_times);
    if (!all_verified) {
        std::fputs("a timed verification failed\n", stderr);
        return EXIT_FAILURE;
    }

    // With verify 0.2 s, 100 MB gives 500 MB/s.
    const double megabytes = static_cast<double>(data_size) / 1e6;
    fmt::print("minisign_throughput: {} MB, median of {} runs\n", megabytes, runs);
    fmt::print("  minisign verification  {:8.1f} MB/s  ({:.3f} s)\n", megabytes / verify, verify);
    fmt::print("  BLAKE2b-512 alone      {:8.1f} MB/s  ({:.3f} s)\n", megabytes / hash, hash);
    // A ratio near 1 means verification costs little more than the hash.
    fmt::print("  verification / hash time ratio  {:.3f}\n", verify / hash);
    return EXIT_SUCCESS;
}
