#pragma once
// The spelling dictionaries installed on this computer, as the engine's spell checker (enchant
// with hunspell) finds them: NAME.dic beside NAME.aff in the user's and the system's
// dictionary folders, NAME being the language ("en_US", "de_DE", "fr").

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zolvane {

using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The user's folder ($XDG_CONFIG_HOME/enchant/hunspell, else ~/.config/...) first, then
// hunspell/, myspell/ and myspell/dicts/ in each of $XDG_DATA_DIRS (else /usr/local/share and
// /usr/share).
std::vector<std::filesystem::path> dictionary_folders(const EnvironmentReader& env);

// The languages with a dictionary in `folders`, sorted, each once.
std::vector<std::string> installed_dictionaries(const std::vector<std::filesystem::path>& folders);

// The installed languages that `chosen` names: each chosen language itself, or for a bare
// language ("de") its first installed region ("de_DE"). In the order of `installed`.
std::vector<std::string> chosen_dictionaries(const std::vector<std::string>& installed,
                                             const std::vector<std::string>& chosen);

} // namespace zolvane
