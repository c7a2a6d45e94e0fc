// The translators' table of the pages: every language has every text the pages show, and no
// translation loses or invents a field.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// These are the eight language codes that every key must have, no more and no fewer.
const std::vector<std::string> languages = {"cs", "de", "es", "fr", "hu", "it", "pl", "sk"};

// Every text the pages show, word for word, which the table's keys must match exactly. Adjacent
// string literals join into one key, so a wrapped sentence is still a single entry.
const std::vector<std::string> keys = {
    "A Zolvane CLI service already runs here (pid %(pid)s); it is this computer's agent.",
    "A chat asking for more is lowered to this.",
    "A shell as you, in one of these folders.",
    "Add folder…",
    "Add to dictionary",
    "Address of your Zolvane server",
    "Agent",
    "Agent chats from your server can work in these folders and anything inside them — nowhere "
    "else on this computer. Start one in the server's Agents tab, on “Local”.",
    "Agent stopped: %(why)s",
    "Auto — asks nothing",
    "Check the spelling of what you type in these languages:",
    "Cancel",
    "Check for updates…",
    "Certificates you trusted for servers that the system does not vouch for.",
    "Close",
    "Close (Zolvane keeps running)",
    "Close (Zolvane stays in the tray)",
    "Close find bar",
    "Connect",
    "Copied to the clipboard.",
    "Copy",
    "Copy diagnostics",
    "Copy image",
    "Copy link",
    "Cut",
    "Date unknown",
    "Desktop",
    "Diagnostics",
    "Do not disturb",
    "Do not disturb for 1 hour",
    "Do not disturb until tomorrow",
    "Download failed: %(name)s",
    "Downloaded %(name)s",
    "Edit — asks before commands",
    "Find in page",
    "For 1 hour",
    "Fingerprint now",
    "Fingerprint you trusted",
    "For example when an agent asks for approval.",
    "I have checked the new fingerprint with the server's administrator.",
    "Ignore spelling",
    "Inspect element",
    "It starts hidden in the tray.",
    "Look for new versions",
    "Matches: %(count)s",
    "Next match",
    "No spelling dictionary is installed on this computer; the package %(package)s brings one.",
    "No suggestions",
    "Notifications",
    "OK",
    "Notifications are held back; the unread count still shows.",
    "Off",
    "On until %(time)s",
    "Open link in browser",
    "Open the folder",
    "Open Zolvane",
    "Password",
    "Paste",
    "Previous match",
    "Print…",
    "Remember",
    "Quit Zolvane",
    "Remove the certificate of %(origin)s",
    "Removed until Zolvane quits; it could not be saved: %(error)s",
    "Removing one takes effect at once for Zolvane and its pages; images and frames from that host "
    "keep accepting it until Zolvane starts again.",
    "Saved server",
    "Select all",
    "Settings…",
    "Show the server's notifications",
    "Spelling",
    "Start at login",
    "Start Zolvane when I log in",
    "Updates",
    "What a support conversation needs first. You see all of it before anything is copied.",
    "Your administrator has set this.",
    "Your administrator has turned updates off.",
    "The proxy %(host)s asks for a user name and password for “%(realm)s”.",
    "The proxy %(host)s asks for a user name and password.",
    "The proxy asks for a password.",
    "The server asks for a password.",
    "The user name or password was wrong. Try again.",
    "User name",
    "User name and password",
    "Until I turn it off",
    "Until tomorrow",
    "The certificate of %(host)s has changed since you trusted it. Someone may be intercepting the "
    "connection.",
    "Trust the new certificate",
    "Trusted %(date)s",
    "Trusted certificates",
    "Zolvane %(version)s is available (this is %(current)s)",
    "Let the server open a terminal here",
    "Link again",
    "Link this computer",
    "Looking for a Zolvane server there…",
    "Manual — asks first",
    "Maximise",
    "Menu",
    "Minimise",
    "No folder yet: the agent can open nothing. Add the folder of a project.",
    "Not an address: %(why)s",
    "Open the server",
    "Plan — changes nothing",
    "Project folders",
    "Remove",
    "Remove %(dir)s",
    "Restore",
    "Server",
    "Zolvane accepts it for %(origin)s only; images and frames inside its pages accept it for "
    "every port of %(hostname)s.",
    "Zolvane cannot reach %(host)s.",
    "The server refused the connection: nothing answers at that address.",
    "The server's name could not be found.",
    "The server did not answer in time.",
    "The connection is not safe: the system does not trust the server's certificate.",
    "A proxy in front of the server answered %(status)s: the server behind it does not answer.",
    "The connection to the server failed.",
    "The file could not be given its name (%(reason)s). It is kept as %(path)s.",
    "Trying again now…",
    "Trying again in %(seconds)s s…",
    "Try again",
    "Choose another server",
    "Certificate",
    "The system does not trust the certificate of %(host)s.",
    "Subject",
    "Issuer",
    "Valid from",
    "Valid until",
    "SHA-256 fingerprint",
    "Trust it only if you know it is your server's own certificate.",
    "Trust this certificate",
    "There is no certificate from %(origin)s to trust.",
    "The certificate of %(origin)s has changed. Look at it again.",
    "Trusted until Zolvane quits; it could not be saved: %(error)s",
    "Sign in there as you would in a browser.",
    "Start the agent",
    "Stop the agent",
    "Terminal",
    "The agent is connected, but may open no folder yet: add one below.",
    "The agent is off.",
    "The agent is running: agent chats can use this computer.",
    "The agent is starting…",
    "The agent lets agent chats on your server work in this computer's projects. It is the Zolvane "
    "CLI, built in, running in the background while the app runs.",
    "The agent stopped: %(why)s. Trying again shortly.",
    "The most an agent chat may do here",
    "This computer is not linked to the server yet.",
    "agent off",
    "agent running",
    "agent running (service)",
    "agent starting…",
    "agent stopped",
    "agent: no folders",
    "not linked",
    "update",
    "update %(version)s",
    "Zolvane %(version)s is available (this is %(current)s). Updates of this installation come "
    "through your package manager.",
    "Updates of this installation come through your package manager.",
    "%(host)s asks for a user name and password for “%(realm)s”.",
    "%(host)s asks for a user name and password.",
    "%(current)s of %(count)s",
};

// Reads the whole translations file as raw bytes, with the path built from the ZOLVANE_PAGES_DIR
// macro. If the file cannot be opened, the text is empty and parsing it throws.
std::string read_table_text() {
    std::ifstream file(ZOLVANE_PAGES_DIR "/i18n/translations.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Parses the table and collects every key that appears twice in one object, which a plain
// parse would silently drop.
json parse_table(std::vector<std::string>& duplicates) {
    // Keeps a stack with one set of keys per open object, so a nested object checks only its own
    // keys. A language code repeated under different keys is therefore not a duplicate.
    std::vector<std::set<std::string>> open_objects;
    // Returning true keeps every value, so the tree comes out the same as with a plain parse.
    auto on_event = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            // Discarding the closed object's set leaves the enclosing object's set on top.
            open_objects.pop_back();
        } else if (event == json::parse_event_t::key) {
            // For a key event, the parsed value holds the key as a string. insert returns false in
            // its second member when the set already has that key.
            const auto key = parsed.get<std::string>();
            if (!open_objects.back().insert(key).second) {
                duplicates.push_back(key);
            }
        }
        return true;
    };
    return json::parse(read_table_text(), on_event);
}

// Parses the file once, on the first call, and gives every test the same tree. The duplicates
// found here are thrown away because HaveNoDuplicateKeys checks them on its own.
const json& table() {
    static const json parsed = [] {
        std::vector<std::string> duplicates;
        return parse_table(duplicates);
    }();
    return parsed;
}

// Collects the field names written as %(name)s with letters, digits and underscores: "%(current)s
// of %(count)s" gives {count, current}. A set ignores order and repeats, so moving a field within
// a sentence passes the comparison.
std::set<std::string> fields_of(const std::string& text) {
    static const std::regex field(R"(%\(([A-Za-z0-9_]+)\)s)");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

TEST(Translations, HaveNoDuplicateKeys) {
    std::vector<std::string> duplicates;
    parse_table(duplicates);
    // The streamed message is built only when the expectation fails, so front() is reached only
    // when the vector is not empty.
    EXPECT_TRUE(duplicates.empty()) << "first duplicate: " << duplicates.front();
}

// Reports each table key that is missing from keys as extra, and each entry of keys that is absent
// from the table as missing.
TEST(Translations, HoldExactlyTheTextsThePagesShow) {
    // Pinning the count means that a text added to or removed from keys also needs this number
    // changed.
    ASSERT_EQ(keys.size(), 158U);
    ASSERT_TRUE(table().is_object());
    std::set<std::string> expected(keys.begin(), keys.end());
    std::set<std::string> present;
    for (const auto& [key, _] : table().items()) {
        present.insert(key);
        EXPECT_TRUE(expected.contains(key)) << "extra key: " << key;
    }
    for (const auto& key : keys) {
        EXPECT_TRUE(present.contains(key)) << "missing key: " << key;
    }
}

// Each key must map to an object whose languages are exactly the eight codes, and each translation
// must be a non-empty string.
TEST(Translations, EveryKeyHasEveryLanguageAndNoOther) {
    const std::set<std::string> wanted(languages.begin(), languages.end());
    for (const auto& [key, texts] : table().items()) {
        // ASSERT ends the test at the first value that is not an object, since the inner loop
        // reads it as one.
        ASSERT_TRUE(texts.is_object()) << key;
        std::set<std::string> present;
        for (const auto& [language, text] : texts.items()) {
            present.insert(language);
            EXPECT_TRUE(text.is_string() && !text.get<std::string>().empty())
                << key << " [" << language << "]";
        }
        EXPECT_EQ(present, wanted) << key;
    }
}

// Compares field sets, so "Matches: %(count)s" needs %(count)s in every language and no other
// field.
TEST(Translations, KeepTheFieldsOfTheirKey) {
    for (const auto& [key, texts] : table().items()) {
        const auto expected = fields_of(key);
        for (const auto& [language, text] : texts.items()) {
            EXPECT_EQ(fields_of(text.get<std::string>()), expected)
                << key << " [" << language << "]";
        }
    }
}

// A key that mentions Zolvane must keep the word in every translation. A key that opens with a
// mode name, a space, an em dash and a space must keep that opening, as in "Manual — fragt
// zuerst". No translation may contain three dots.
TEST(Translations, KeepTheProductAndModeNamesInEnglish) {
    const std::vector<std::string> modes = {"Manual", "Edit", "Auto", "Plan"};
    for (const auto& [key, texts] : table().items()) {
        for (const auto& [language, text] : texts.items()) {
            const auto value = text.get<std::string>();
            if (key.find("Zolvane") != std::string::npos) {
                EXPECT_NE(value.find("Zolvane"), std::string::npos)
                    << key << " [" << language << "]";
            }
            for (const auto& mode : modes) {
                if (key.starts_with(mode + " — ")) {
                    EXPECT_TRUE(value.starts_with(mode + " — ")) << key << " [" << language << "]";
                }
            }
            // Ellipses are one character, as in the keys.
            EXPECT_EQ(value.find("..."), std::string::npos) << key << " [" << language << "]";
        }
    }
}

// One pinned translation: the key, the language code and the exact text expected.
struct TellingRow {
    std::string key;
    std::string language;
    std::string text;
};

// gtest finds this printer for the parameter, so a failing row is named by its language and key.
void PrintTo(const TellingRow& row, std::ostream* out) {
    *out << row.language << " \"" << row.key << "\"";
}

class TellingRows : public testing::TestWithParam<TellingRow> {};

// Both checks come before indexing the const table, which needs the key and the language to exist.
// Each failure names the row.
TEST_P(TellingRows, AreWordForWord) {
    const auto& row = GetParam();
    ASSERT_TRUE(table().contains(row.key)) << row.key;
    ASSERT_TRUE(table()[row.key].contains(row.language)) << row.key << " [" << row.language << "]";
    EXPECT_EQ(table()[row.key][row.language].get<std::string>(), row.text);
}

// These rows must read exactly as given. They cover update %(version)s in all eight languages,
// Zolvane and mode names inside sentences, French spacing before the colon, and Server, which
// stays Server in Czech, German, Italian and Slovak.
INSTANTIATE_TEST_SUITE_P(
    Table, TellingRows,
    testing::Values(
        TellingRow{"update %(version)s", "cs", "aktualizace %(version)s"},
        TellingRow{"update %(version)s", "de", "Update %(version)s"},
        TellingRow{"update %(version)s", "es", "actualizar a %(version)s"},
        TellingRow{"update %(version)s", "fr", "mise à jour %(version)s"},
        TellingRow{"update %(version)s", "hu", "frissítés: %(version)s"},
        TellingRow{"update %(version)s", "it", "aggiorna a %(version)s"},
        TellingRow{"update %(version)s", "pl", "aktualizacja %(version)s"},
        TellingRow{"update %(version)s", "sk", "aktualizácia %(version)s"},
        TellingRow{"Close (Zolvane stays in the tray)", "de",
                   "Schließen (Zolvane bleibt im Benachrichtigungsbereich)"},
        TellingRow{"Close (Zolvane stays in the tray)", "fr",
                   "Fermer (Zolvane reste dans la zone de notification)"},
        TellingRow{
            "A Zolvane CLI service already runs here (pid %(pid)s); it is this computer's agent.",
            "de",
            "Ein Zolvane-CLI-Dienst läuft hier bereits (PID %(pid)s); er ist der Agent dieses "
            "Computers."},
        TellingRow{"Manual — asks first", "cs", "Manual — nejdřív se zeptá"},
        TellingRow{"Manual — asks first", "de", "Manual — fragt zuerst"},
        TellingRow{"agent: no folders", "fr", "agent : aucun dossier"},
        TellingRow{"agent: no folders", "hu", "ügynök: nincs mappa"},
        TellingRow{"Server", "es", "Servidor"}, TellingRow{"Server", "fr", "Serveur"},
        TellingRow{"Server", "hu", "Kiszolgáló"}, TellingRow{"Server", "cs", "Server"},
        TellingRow{"Server", "de", "Server"}, TellingRow{"Server", "it", "Server"},
        TellingRow{"Server", "sk", "Server"},
        // The first-run page's Connect button in German.
        TellingRow{"Connect", "de", "Verbinden"}));

} // namespace
