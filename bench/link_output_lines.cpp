// Reading the link output: one long line without a line end, in reads of 8 KiB, as a tool
// printing an endless line does. Each byte is searched once, so the time grows in proportion
// to the length, and the line limit keeps the memory bounded.

#include "core/agent_records/link_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace {

double seconds_for(std::size_t length) {
    const std::string piece(zolvane::link_read_chunk, 'x');
    std::size_t given = 0;
    const auto begin = std::chrono::steady_clock::now();
    zolvane::read_output_lines(
        [&](char* buffer, std::size_t size) -> long {
            const auto count = std::min({size, piece.size(), length - given});
            std::memcpy(buffer, piece.data(), count);
            given += count;
            return static_cast<long>(count);
        },
        [](std::string_view) {});
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - begin).count();
}

} // namespace

int main() {
    for (std::size_t mib : {8u, 64u, 512u})
        fmt::print("one line of {} MiB: {:.3f} s\n", mib, seconds_for(mib << 20));
    return 0;
}
