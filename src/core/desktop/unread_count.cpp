#include "core/desktop/unread_count.hpp"

#include <cmath>

namespace zolvane {

std::optional<std::int64_t> unread_count_from_title(std::string_view title) {
    if (title.size() < 4 || title.front() != '(')
        return std::nullopt;
    std::int64_t count = 0;
    std::size_t at = 1;
    while (at < title.size() && title[at] >= '0' && title[at] <= '9') {
        if (count < unread_count_limit)
            count = count * 10 + (title[at] - '0');
        ++at;
    }
    if (at == 1 || title.substr(at, 2) != ") ")
        return std::nullopt;
    return count < unread_count_limit ? count : unread_count_limit;
}

std::string unread_badge_text(std::int64_t count) {
    if (count <= 0)
        return {};
    if (count > 9)
        return "9+";
    return std::string(1, static_cast<char>('0' + count));
}

std::optional<std::int64_t> unread_count_from_badge(double value) {
    constexpr double largest_exact = 9007199254740992.0; // 2^53
    if (!std::isfinite(value) || value < 0 || value > largest_exact || std::floor(value) != value)
        return std::nullopt;
    return value >= static_cast<double>(unread_count_limit) ? unread_count_limit
                                                            : static_cast<std::int64_t>(value);
}

} // namespace zolvane
