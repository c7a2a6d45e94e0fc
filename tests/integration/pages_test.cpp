// Our own pages in the real window: status records and events reach both views through the
// application's event bridge, and each page's DOM shows what the record says.
#include "app_fixture.hpp"
#include "lib/updates/update_options.hpp"
#include "lib/window/main_window.hpp"
#include "platform/window/shell.hpp"

#include <fstream>

namespace zolvane::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Reads, for every fact of a case (see pages_cases.json), what the page shows, in the same
// shape as the facts.
constexpr const char* read_facts_script = R"JS(
const el = (id) => document.getElementById(id);
const readers = {
    hidden: (e) => e.hidden,
    text: (e) => e.textContent,
    class: (e) => e.className,
    disabled: (e) => e.disabled,
    title: (e) => e.getAttribute("title") ?? "",
    value: (e) => e.value,
    checked: (e) => e.checked,
};
const got = {};
for (const [kind, read] of Object.entries(readers)) {
    if (!(kind in facts)) continue;
    got[kind] = {};
    for (const id of Object.keys(facts[kind]))
        got[kind][id] = el(id) ? read(el(id)) : "<no element>";
}
if ("attr" in facts) {
    got.attr = {};
    for (const [id, names] of Object.entries(facts.attr)) {
        got.attr[id] = {};
        for (const name of Object.keys(names))
            got.attr[id][name] = el(id) ? el(id).getAttribute(name) : "<no element>";
    }
}
if ("root" in facts) {
    got.root = {};
    for (const name of Object.keys(facts.root))
        got.root[name] = document.documentElement.getAttribute(name);
}
if ("folders" in facts) {
    got.folders = [...document.querySelectorAll("#folders li:not(.empty)")].map((row) => {
        const path = row.querySelector(".path");
        const button = row.querySelector("button.btn");
        const text = path && path.firstElementChild;
        return {
            path: path ? path.textContent : null,
            title: path ? path.title : null,
            isolated: text ? getComputedStyle(text).unicodeBidi : null,
            button: button ? button.textContent : null,
            label: button ? button.getAttribute("aria-label") : null,
        };
    });
}
if ("empty_item" in facts) {
    const empty = document.querySelectorAll("#folders li.empty");
    got.empty_item = empty.length === 0 ? null : empty.length === 1 ? empty[0].textContent
                                                                    : "<several>";
}
return got;
)JS";

// The part `key` of `facts`, or an empty object.
const json& part(const json& facts, const char* key) {
    // Static, so a reference to it can be returned for a missing key without dangling.
    static const json none = json::object();
    const auto found = facts.find(key);
    return found == facts.end() ? none : *found;
}

json load_cases() {
    std::ifstream in(fixtures_dir() / "pages_cases.json");
    // Parses with exceptions off. A missing file or bad JSON gives a discarded value, which the
    // test catches with `is_object`.
    return json::parse(in, nullptr, false);
}

class PagesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // No background update check reaches out from these tests.
        auto options = compiled_update_options();
        options.first_check = 24h;
        set_update_options(options);
    }

    // Each page as a fresh load, having rendered the application's own status record.
    void reload_pages() {
        // Marks each page as stale before reloading it. A page without the mark is therefore a
        // fresh document, not the old one still showing.
        for (WebKitWebView* view : {content(), titlebar()}) {
            script(view, "window.stale = true; return true;");
            webkit_web_view_reload(view);
        }
        ASSERT_TRUE(wait_until([&] {
            return script(content(),
                          "return !window.stale &&"
                          " document.getElementById('version').textContent !== '';")["value"] ==
                   true;
        })) << "the first-run page renders the application's record";
        ASSERT_TRUE(wait_until([&] {
            return script(
                       titlebar(),
                       "return !window.stale &&"
                       " document.getElementById('agent').hasAttribute('data-state');")["value"] ==
                   true;
        })) << "the title bar renders the application's record";
        // The pages' own load-time calls were sent before these and are answered first.
        invoke(content(), "get_status", "{}");
        script(titlebar(), "return await window.zolvane.window.isMaximized();");
    }

    // Sends the event to every view, with the payload as its JSON text.
    static void emit(const std::string& name, const json& payload) {
        platform::Shell::get().web().emit_all(name, payload.dump());
    }

    // Sets each field's value by id in both views. Ids a page lacks are skipped, so one value list
    // can serve both pages.
    void set_values(const json& values) {
        for (WebKitWebView* view : {content(), titlebar()})
            script(view, "const values = " + values.dump() +
                             "; for (const [id, text] of Object.entries(values))"
                             " { const field = document.getElementById(id);"
                             " if (field) field.value = text; } return true;");
    }

    json read_facts(WebKitWebView* view, const json& facts) {
        // Declares `facts` ahead of the reader script, which reads only the kinds the facts name.
        auto result = script(view, "const facts = " + facts.dump() + ";\n" + read_facts_script);
        return result["value"];
    }

    // A null root fact means "as before the case". For example, `{"data-theme": null}` with
    // `root_before` holding "moria" expects "moria".
    void expect_facts(WebKitWebView* view, const json& facts, const json& root_before,
                      const std::string& where) {
        const json got = read_facts(view, facts);
        for (const char* kind :
             {"hidden", "text", "class", "disabled", "title", "value", "checked"})
            for (const auto& [id, want] : part(facts, kind).items())
                EXPECT_EQ(got[kind][id], want) << where << ": #" << id << " " << kind;
        for (const auto& [id, names] : part(facts, "attr").items())
            for (const auto& [name, want] : names.items())
                EXPECT_EQ(got["attr"][id][name], want)
                    << where << ": #" << id << " [" << name << "]";
        for (const auto& [name, want] : part(facts, "root").items()) {
            // The page has rendered the application's own record first, which always names a
            // theme; where a case expects no attribute, its record must have changed nothing.
            const json expected = want.is_null() ? root_before[name] : want;
            EXPECT_EQ(got["root"][name], expected) << where << ": root [" << name << "]";
        }
        if (facts.contains("folders")) {
            const json& rows = got["folders"];
            // Asserts the row count first, so the row loop never indexes past the rows read. On a
            // mismatch it returns from this helper only.
            ASSERT_EQ(rows.size(), facts["folders"].size()) << where << ": folder rows " << rows;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const std::string path = facts["folders"][i];
                EXPECT_EQ(rows[i]["path"], path) << where << ": row " << i;
                EXPECT_EQ(rows[i]["title"], path) << where << ": row " << i << " tooltip";
                // Each row's text must be bidi-isolated, so the direction of a path cannot reorder
                // the text around it.
                EXPECT_EQ(rows[i]["isolated"], "isolate") << where << ": row " << i;
                EXPECT_EQ(rows[i]["button"], "Remove") << where << ": row " << i;
                EXPECT_EQ(rows[i]["label"], "Remove " + path) << where << ": row " << i;
            }
        }
        if (facts.contains("empty_item")) {
            EXPECT_EQ(got["empty_item"], facts["empty_item"]) << where << ": the empty item";
        }
    }

    json root_attributes(WebKitWebView* view) {
        return script(view, "const root = document.documentElement; return {"
                            " 'data-theme': root.getAttribute('data-theme'),"
                            " 'data-base': root.getAttribute('data-base')};")["value"];
    }
};

TEST_F(PagesTest, EveryCaseShowsItsFactsInBothViews) {
    const json cases = load_cases();
    ASSERT_TRUE(cases.is_object()) << "pages_cases.json does not parse";
    ASSERT_EQ(cases["lang"], "en");
    ASSERT_FALSE(cases["cases"].empty());
    start();
    for (const auto& test : cases["cases"]) {
        const std::string name = test["name"];
        SCOPED_TRACE(name);
        // Reloads before every case, so no case inherits what an earlier record or step left in
        // the pages.
        reload_pages();
        // Needed because an ASSERT inside `reload_pages` returns only from that helper.
        if (HasFatalFailure())
            return;
        // Captured after the reload and before the case's record, so they hold what the
        // application's own record set.
        const json index_root = root_attributes(content());
        const json titlebar_root = root_attributes(titlebar());
        emit("status", test["status"]);
        // Sends `maximized` only to the title bar, as one event with the text "true".
        if (test.value("maximized", false))
            platform::Shell::get().web().emit(titlebar(), "maximized", "true");
        // Runs steps in order. Within one step, the event is sent before the values are set.
        for (const auto& step : part(test, "steps")) {
            if (step.contains("event"))
                emit(step["event"], step["payload"]);
            if (step.contains("set_value"))
                set_values(step["set_value"]);
        }
        if (test.contains("index"))
            expect_facts(content(), test["index"], index_root, name + ", first-run page");
        if (test.contains("titlebar"))
            expect_facts(titlebar(), test["titlebar"], titlebar_root, name + ", title bar");
    }
}

// Starts from a full record and replaces only the top-level keys given. A null or empty change
// leaves every default.
json status_record(const json& changes) {
    json status = {{"version", "0.7.1"},   {"server", "https://chat.zolvane.example"},
                   {"linked", true},       {"agent", {{"state", "running"}}},
                   {"agent_wanted", true}, {"update", nullptr},
                   {"remote", nullptr},    {"theme", "moria"}};
    if (changes.is_object())
        status.update(changes);
    return status;
}

struct ThemeStep {
    json theme;           // the record's theme
    const char* expected; // the base both pages are in afterwards
    const char* bg;       // the computed page background
};

TEST_F(PagesTest, TheRecordsThemeRepaintsBothPagesAndOtherNamesChangeNothing) {
    start();
    // The pages' own first record must not land after the ones sent here.
    reload_pages();
    if (HasFatalFailure())
        return;
    const char* moria_bg = "rgb(11, 13, 16)";    // #0B0D10
    const char* shire_bg = "rgb(241, 234, 214)"; // #F1EAD6
    // Unknown names, null and an empty name leave the base as it was. Only "shire" and "moria"
    // switch it, and both switch back and forth.
    const ThemeStep steps[] = {
        {"shire", "shire", shire_bg}, {"gondor", "shire", shire_bg}, {nullptr, "shire", shire_bg},
        {"", "shire", shire_bg},      {"moria", "moria", moria_bg},  {"meadow", "moria", moria_bg},
        {"shire", "shire", shire_bg}, {"moria", "moria", moria_bg},
    };
    for (const auto& step : steps) {
        emit("status", status_record({{"theme", step.theme}}));
        for (WebKitWebView* view : {content(), titlebar()}) {
            const auto page = script(view, "const root = document.documentElement; return ["
                                           " root.getAttribute('data-theme'),"
                                           " root.getAttribute('data-base'),"
                                           " getComputedStyle(document.body).backgroundColor];");
            EXPECT_EQ(page["value"], json::array({step.expected, step.expected, step.bg}))
                << "theme " << step.theme << " in " << webkit_web_view_get_uri(view);
        }
    }
}

struct Geometry {
    double left;
    double width;
};

TEST_F(PagesTest, TheUpdateButtonAppearsWithoutMovingTheSlotsAfterIt) {
    start();
    reload_pages();
    if (HasFatalFailure())
        return;
    // Measures the left edge and width of every slot in the title bar, in order.
    const std::string measure = "const out = {}; for (const id of ['host', 'update', 'agent',"
                                " 'menu', 'minimize', 'maximize', 'close']) { const r ="
                                " document.getElementById(id).getBoundingClientRect();"
                                " out[id] = [r.left, r.width]; } return out;";
    emit("status", status_record({}));
    const json hidden = script(titlebar(), measure)["value"];
    // The update button keeps its place with zero width, so showing it needs no change to the
    // layout order.
    EXPECT_EQ(hidden["update"][1], 0) << "a hidden update button keeps a zero-width track";

    emit("status", status_record({{"update", "0.8.0"}}));
    const json shown = script(titlebar(), measure)["value"];
    EXPECT_GT(shown["update"][1].get<double>(), 0);
    EXPECT_GE(shown["update"][0].get<double>(), shown["host"][0].get<double>());
    EXPECT_LE(shown["update"][0].get<double>() + shown["update"][1].get<double>(),
              shown["agent"][0].get<double>())
        << "the update button sits between the host and the agent";
    // Slots after the update button must not move when it appears.
    for (const char* id : {"agent", "menu", "minimize", "maximize", "close"})
        EXPECT_EQ(shown[id], hidden[id]) << "#" << id << " stays in place";

    emit("status", status_record({{"update", nullptr}}));
    // Clearing must give back exactly the geometry measured while it was hidden.
    EXPECT_EQ(json(script(titlebar(), measure)["value"]), hidden) << "clearing the update hides it";
}

struct LanguageCase {
    const char* language; // the system language the web views report
    const char* lang;     // the pages' root language
    const char* connect;  // the Connect button
    const char* minimise; // the title bar's minimise tooltip
};

// Lets gtest print a case by its language instead of as raw bytes.
void PrintTo(const LanguageCase& test, std::ostream* out) {
    *out << test.language;
}

class PagesLanguageTest : public PagesTest, public ::testing::WithParamInterface<LanguageCase> {
protected:
    void before_views() override {
        // The list must end with null. The languages are set in this hook so they are in place
        // before the views are made.
        const char* languages[] = {GetParam().language, nullptr};
        webkit_web_context_set_preferred_languages(platform::Shell::get().web().context(),
                                                   languages);
    }
};

TEST_P(PagesLanguageTest, PagesSpeakTheSystemsLanguageWhenTheyHaveIt) {
    start();
    const auto& test = GetParam();
    EXPECT_EQ(script(content(), "return navigator.language;")["value"], test.language);
    EXPECT_EQ(script(content(),
                     "return [document.documentElement.lang,"
                     " document.querySelector('#server-form button').textContent];")["value"],
              json::array({test.lang, test.connect}));
    EXPECT_EQ(script(titlebar(), "return [document.documentElement.lang,"
                                 " document.getElementById('minimize').title];")["value"],
              json::array({test.lang, test.minimise}));
}

// pt-BR falls back to English, because the pages have no text in that language.
INSTANTIATE_TEST_SUITE_P(Languages, PagesLanguageTest,
                         ::testing::Values(LanguageCase{"de-DE", "de", "Verbinden", "Minimieren"},
                                           LanguageCase{"pt-BR", "en", "Connect", "Minimise"},
                                           LanguageCase{"en-GB", "en", "Connect", "Minimise"}),
                         [](const auto& info) {
                             std::string name = info.param.language;
                             // Hyphens are not allowed in gtest names, so "de-DE" becomes "deDE".
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
} // namespace zolvane::test
