#pragma once
// The file name a download is saved under: the page's suggestion reduced to a plain name in
// the download folder, and the names tried when that one is taken.

#include <cstddef>
#include <string>
#include <string_view>

namespace zolvane {

// The most a name may take on Linux file systems, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// The last path component of `suggested` ("/" and "\" both separate), without control
// characters (C0, DEL, C1), without the bidirectional controls that make a name read other
// than it is (U+200E, U+200F, U+061C, U+202A–U+202E, U+2066–U+2069), without leading dots, and
// at most 255 bytes of whole UTF-8 characters (a long name loses the end of its stem, never its
// extension); "download" when nothing usable is left. Never "", ".", ".." or a name with a
// folder part.
std::string plain_file_name(std::string_view suggested);

// The `attempt`-th name to try: 0 is `name` itself, then "report (1).pdf", "report (2).pdf", …
// (the number goes before the last extension; "archive.tar.gz" gives "archive.tar (2).gz").
// Always within 255 bytes: the stem is cut to make room for the number.
std::string numbered_file_name(std::string_view name, unsigned attempt);

} // namespace zolvane
