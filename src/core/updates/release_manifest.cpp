/*
 * Parses the JSON an update endpoint returns into a ReleaseManifest and picks the download for
 * this platform. parse_release_manifest refuses deep nesting before parsing and requires a
 * semantic version. It accepts notes, pub_date, url and signature as strings, or as missing or
 * null, and checks pub_date as an RFC 3339 date-time. It reads a platforms object into a url and
 * signature pair per key. select_download uses that map when it is present and uses the top-level
 * url and signature only when it is absent.
 */
#include "core/updates/release_manifest.hpp"

#include "core/json/json_nesting.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace zolvane {
namespace {

using nlohmann::json;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads `count` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // A text too short for all `count` digits fails here, which also keeps the separator reads in
    // check_rfc3339 inside the text.
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years divisible by 100 are leap years only when they are also divisible by 400. month must
    // be 1 to 12; check_rfc3339 ensures this before calling.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

Result<std::optional<std::string>> optional_string(const json& object, const char* key) {
    const auto found = object.find(key);
    // A missing key and a null value both give no value; any other non-string type is an error
    // that names the key.
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        return fail(fmt::format("invalid type for `{}`: expected a string", key));
    return found->get<std::string>();
}

// Unlike optional_string, a value of the wrong type is treated as missing, with no error.
std::optional<std::string> string_member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

Result<void> check_rfc3339(std::string_view text) {
    // full-date: YYYY-MM-DD
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    // The separators are read only after all three digits() calls succeeded, which proves the text
    // has at least 10 characters.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-')
        return fail("expected a date of the form YYYY-MM-DD");
    if (*month < 1 || *month > 12)
        return fail("month out of range");
    if (*day < 1 || *day > days_in_month(*year, *month))
        return fail("day out of range");
    // A lower-case t and a space are also accepted as the separator.
    if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
        return fail("expected \"T\" between the date and the time");

    // partial-time: hh:mm:ss[.fraction]
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    // As above, these reads follow digits() calls that proved 19 characters are present.
    if (!hour || !minute || !second || text[13] != ':' || text[16] != ':')
        return fail("expected a time of the form hh:mm:ss");
    if (*hour > 23)
        return fail("hour out of range");
    if (*minute > 59)
        return fail("minute out of range");
    if (*second > 60) // 60: a leap second
        return fail("second out of range");
    // A fraction of any length may follow the seconds; afterwards at points to the first character
    // of the offset.
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && is_digit(text[at]))
            ++at;
        if (at == first)
            return fail("expected digits after the decimal point");
    }

    // time-offset: Z or +hh:mm / -hh:mm
    if (at >= text.size())
        return fail("expected a time zone offset (Z or ±hh:mm)");
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        // An offset such as "+05:30" needs digits at at+1 and at+4 and a colon at at+3, and it
        // consumes six characters.
        const auto offset_hour = digits(text, at + 1, 2);
        const auto offset_minute = digits(text, at + 4, 2);
        if (!offset_hour || !offset_minute || text[at + 3] != ':')
            return fail("expected a time zone offset (Z or ±hh:mm)");
        if (*offset_hour > 23 || *offset_minute > 59)
            return fail("time zone offset out of range");
        at += 6;
    } else {
        return fail("expected a time zone offset (Z or ±hh:mm)");
    }
    // Anything after the offset, including white space, is refused.
    if (at != text.size())
        return fail("trailing characters after the date-time");
    return {};
}

Result<ReleaseManifest> parse_release_manifest(std::string_view json_text) {
    // Checked on the raw text before json::parse, so an over-deep document is refused without
    // being parsed.
    if (!json_nesting_within(json_text))
        return fail(fmt::format("the release JSON is not valid: nested deeper than {} levels",
                                max_json_nesting));
    json document;
    try {
        document = json::parse(json_text);
    } catch (const json::exception& error) {
        return fail(fmt::format("the release JSON is not valid: {}", error.what()));
    }
    if (!document.is_object())
        return fail("the release JSON is not an object");

    ReleaseManifest manifest;
    const auto version = document.find("version");
    if (version == document.end())
        return fail("missing field `version`");
    if (!version->is_string())
        return fail("invalid type for `version`: expected a string");
    // The version is stored in parsed form, and a text that is not a semantic version fails the
    // whole manifest with the parser's message.
    auto parsed = parse_semver(version->get_ref<const std::string&>());
    if (!parsed)
        return fail(fmt::format("invalid value for `version`: {}", parsed.error()));
    manifest.version = std::move(*parsed);

    auto notes = optional_string(document, "notes");
    if (!notes)
        return fail(notes.error());
    manifest.notes = std::move(*notes);

    auto pub_date = optional_string(document, "pub_date");
    if (!pub_date)
        return fail(pub_date.error());
    // pub_date is only validated; the manifest stores its original text.
    if (*pub_date) {
        if (auto valid = check_rfc3339(**pub_date); !valid)
            return fail(fmt::format("invalid value for `pub_date`: {}", valid.error()));
    }
    manifest.pub_date = std::move(*pub_date);

    auto url = optional_string(document, "url");
    if (!url)
        return fail(url.error());
    manifest.url = std::move(*url);
    auto signature = optional_string(document, "signature");
    if (!signature)
        return fail(signature.error());
    manifest.signature = std::move(*signature);

    const auto platforms = document.find("platforms");
    if (platforms != document.end() && !platforms->is_null()) {
        if (!platforms->is_object())
            return fail("invalid type for `platforms`: expected an object");
        // A platforms object that is present, even an empty one, sets manifest.platforms, and
        // select_download then never falls back to the top-level url.
        auto& records = manifest.platforms.emplace();
        for (const auto& [key, record] : platforms->items()) {
            ReleaseDownload download;
            // A record that is not an object, or that lacks a string url or signature, is kept
            // with empty texts, and select_download skips it.
            if (record.is_object()) {
                download.url = string_member(record, "url").value_or("");
                download.signature = string_member(record, "signature").value_or("");
            }
            records.emplace(key, std::move(download));
        }
    }
    return manifest;
}

Result<ReleaseDownload> select_download(const ReleaseManifest& manifest,
                                        std::span<const std::string_view> keys) {
    if (manifest.platforms) {
        // keys are tried in the given order, and the first record with both a non-empty url and a
        // non-empty signature is returned.
        for (const auto key : keys) {
            const auto found = manifest.platforms->find(key);
            if (found != manifest.platforms->end() && !found->second.url.empty() &&
                !found->second.signature.empty())
                return found->second;
        }
        // The message lists every key in quotes: keys a and b give ["a", "b"], and no keys give
        // [].
        std::vector<std::string> quoted;
        for (const auto key : keys)
            quoted.push_back(fmt::format("\"{}\"", key));
        return fail(fmt::format(
            "None of the fallback platforms `[{}]` were found in the response `platforms` object",
            fmt::join(quoted, ", ")));
    }
    // Reached only when the manifest had no platforms object or it was null.
    if (!manifest.url)
        return fail("the `url` field was not set on the updater response");
    if (!manifest.signature)
        return fail("the `signature` field was not set on the updater response");
    return ReleaseDownload{*manifest.url, *manifest.signature};
}

} // namespace zolvane
