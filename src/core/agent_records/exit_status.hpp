#pragma once
// How a child's end reads in messages.

#include <optional>
#include <string>
#include <string_view>

namespace zolvane {

// A status from waitpid: "exit status: 2", "signal: 9 (SIGKILL)",
// "signal: 11 (SIGSEGV) (core dumped)". A signal without a standard name shows its number only.
std::string describe_wait_status(int wait_status);

// "SIGKILL" for 9 and so on for the standard Linux signals; nothing for other numbers.
std::optional<std::string_view> signal_name(int signal_number);

} // namespace zolvane
