#pragma once
// Judging a server's answer to the probe for "/.well-known/zolvane.json".

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace zolvane {

// The server's display name when the answer is a Zolvane probe document (an object whose
// "service" is "zolvane"; "name" when it is a string, else "Zolvane"), or the text telling the
// user what the origin answered instead.
Result<std::string> judge_probe_answer(const std::string& origin, long status,
                                       std::string_view body);

} // namespace zolvane
