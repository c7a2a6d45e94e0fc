#include "agent/system_error.hpp"

#include <cstring>

namespace zolvane {

std::string system_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r: returns either the buffer or a static string.
    return ::strerror_r(errnum, buffer, sizeof buffer);
}

} // namespace zolvane
