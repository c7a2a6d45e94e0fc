#pragma once
// Reading a child's piped outputs to their end.

#include "agent/unique_fd.hpp"

#include <string>

namespace zolvane {

// Reads both pipes at once until each has ended, so that neither can fill up while the other
// is read. Read errors end that pipe's text early.
void collect_outputs(UniqueFd& out, UniqueFd& err, std::string& out_text, std::string& err_text);

// Reads one pipe until it ends; interrupted reads are retried.
std::string read_to_end(UniqueFd& fd);

} // namespace zolvane
