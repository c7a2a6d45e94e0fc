#pragma once
// The file name a download is saved under: the page's suggestion reduced to a plain name in
// the download folder, and the names tried when that one is taken.

#include <string>
#include <string_view>

namespace zolvane {

// The last path component of `suggested` ("/" and "\" both separate), without control
// characters and leading dots, at most 200 bytes of whole UTF-8 characters; "download" when
// nothing usable is left. Never "", ".", ".." or a name with a folder part.
std::string plain_file_name(std::string_view suggested);

// The `attempt`-th name to try: 0 is `name` itself, then "report (1).pdf", "report (2).pdf", …
// (the number goes before the last extension; "archive.tar.gz" gives "archive.tar (1).gz").
std::string numbered_file_name(std::string_view name, unsigned attempt);

} // namespace zolvane
