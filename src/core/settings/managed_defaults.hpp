#pragma once
// An administrator's defaults for every user of this computer (defaults.json in the managed
// folder, normally /etc/zolvane-desktop): a server preset for a first start, the updates and
// notifications switches, start at login, and which of them the user may not change.
//
// The file is one JSON object (UTF-8, no repeated key anywhere):
//   {
//     "server": "https://chat.example.org",   string: a server address, as typed in the page
//     "updates": false,                       boolean: look for new versions
//     "start_at_login": true,                 boolean
//     "notifications": false,                 boolean: show the server's notifications
//     "locked": ["server", "updates"]         names of the keys above the user may not change
//   }
// Every key is optional. A key that is unknown, a value of the wrong type, an address that is
// none and a lock on a name that is unknown or has no value are refused, each with one problem
// line; the rest of the file is still used. A file that is not one JSON object is refused whole.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

inline constexpr const char* managed_defaults_file_name = "defaults.json";

enum class ManagedChoice { server, updates, start_at_login, notifications };

// "server", "updates", "start_at_login", "notifications".
std::string_view managed_choice_name(ManagedChoice choice);

struct ManagedDefaults {
    std::optional<std::string> server; // the normalised origin
    std::optional<bool> updates;
    std::optional<bool> start_at_login;
    std::optional<bool> notifications;
    std::vector<ManagedChoice> locked; // each with its value above

    bool is_locked(ManagedChoice choice) const;
    // The names of the locked choices, in the order of ManagedChoice.
    std::vector<std::string> locked_names() const;
};

struct ManagedDefaultsReading {
    ManagedDefaults defaults;
    std::vector<std::string> problems; // one line each, without the file's name
};

ManagedDefaultsReading read_managed_defaults(std::string_view text);

// A switch as the program uses it: a locked preset; else the user's own choice; else the
// preset; else the program's default.
bool effective_switch(std::optional<bool> users_choice, std::optional<bool> preset, bool locked,
                      bool program_default);

// The server to save at this start, if any: the locked preset whenever the saved one differs;
// the preset on a first start (no settings file yet) when nothing is saved.
std::optional<std::string> server_to_save(const ManagedDefaults& defaults, bool first_start,
                                          const std::optional<std::string>& saved);

// Whether to write (true) or remove (false) the start-at-login entry at this start: a locked
// preset at every start, an unlocked one on a first start only.
std::optional<bool> start_at_login_to_apply(const ManagedDefaults& defaults, bool first_start);

} // namespace zolvane
