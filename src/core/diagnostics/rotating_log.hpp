#pragma once
// Our diagnostics log: one line per event, each with its time (UTC), appended to a file that is
// replaced by a fresh one when it would grow past its size; the previous files are kept as
// NAME.1, NAME.2, ... up to a count, the oldest dropped. Thread-safe.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zolvane {

struct RotatingLogLimits {
    std::uintmax_t file_bytes = 1024 * 1024; // one file at most
    unsigned files = 3;                      // the current one and the previous ones
};

class RotatingLog {
public:
    RotatingLog(std::filesystem::path file, RotatingLogLimits limits = {});
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    // Appends "TIME TEXT" with `text` redacted (core/diagnostics/log_redaction.hpp) and cut to
    // a line of at most 1,000 bytes. Problems writing the file are dropped: the program goes on.
    void write(std::string_view text,
               std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

    // The last `count` lines, oldest first, across the current and the previous files.
    std::vector<std::string> last_lines(std::size_t count) const;

    const std::filesystem::path& file() const { return m_file; }

private:
    void rotate();
    std::filesystem::path numbered(unsigned n) const;

    std::filesystem::path m_file;
    RotatingLogLimits m_limits;
    mutable std::mutex m_lock;
};

// "2026-12-13T08:57:01.123Z".
std::string log_time(std::chrono::system_clock::time_point time);

} // namespace zolvane
