#include "core/diagnostics/rotating_log.hpp"

#include "core/diagnostics/log_redaction.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zolvane {

namespace {

constexpr std::size_t max_line_bytes = 1000;

// Cuts at a character boundary of UTF-8.
std::string cut(std::string line) {
    if (line.size() <= max_line_bytes)
        return line;
    std::size_t end = max_line_bytes;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
        --end;
    line.resize(end);
    return line + "…";
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::move(line));
    return lines;
}

} // namespace

std::string log_time(std::chrono::system_clock::time_point time) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z",
                       std::chrono::floor<std::chrono::seconds>(time), millis);
}

RotatingLog::RotatingLog(std::filesystem::path file, RotatingLogLimits limits)
    : m_file(std::move(file)), m_limits(limits) {
    m_limits.files = std::max(m_limits.files, 1u);
}

std::filesystem::path RotatingLog::numbered(unsigned n) const {
    return n == 0 ? m_file : std::filesystem::path(m_file.string() + "." + std::to_string(n));
}

void RotatingLog::rotate() {
    std::error_code error;
    std::filesystem::remove(numbered(m_limits.files - 1), error);
    for (unsigned n = m_limits.files - 1; n > 0; --n)
        std::filesystem::rename(numbered(n - 1), numbered(n), error);
}

void RotatingLog::write(std::string_view text, std::chrono::system_clock::time_point time) {
    const std::string line = cut(log_time(time) + " " + redact_log_text(text)) + "\n";
    std::lock_guard guard(m_lock);
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    const auto size = std::filesystem::file_size(m_file, error);
    if (!error && size > 0 && size + line.size() > m_limits.file_bytes)
        rotate();
    std::ofstream out(m_file, std::ios::binary | std::ios::app);
    out << line;
}

std::vector<std::string> RotatingLog::last_lines(std::size_t count) const {
    std::lock_guard guard(m_lock);
    std::vector<std::string> lines = lines_of(m_file);
    for (unsigned n = 1; lines.size() < count && n < m_limits.files; ++n) {
        auto earlier = lines_of(numbered(n));
        lines.insert(lines.begin(), std::make_move_iterator(earlier.begin()),
                     std::make_move_iterator(earlier.end()));
    }
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

} // namespace zolvane
