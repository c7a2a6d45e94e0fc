/*
 * Reads a child's pipes until they end, appending each read to the caller's strings. Each
 * descriptor is closed and invalidated once its pipe ends or fails, and both are invalid on
 * return. collect_outputs polls whichever pipes are still open, so one full pipe never stalls the
 * other; read_to_end drains a single pipe in a loop.
 */
#include "agent/output_collector.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zolvane {
namespace {

// Reads what is there; false once the pipe has ended or failed.
bool read_some(int fd, std::string& into) {
    char buffer[8192];
    while (true) {
        // Exactly one read per call; only EINTR repeats it. End of pipe (0) and errors both return
        // false.
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        into.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
}

} // namespace

void collect_outputs(UniqueFd& out, UniqueFd& err, std::string& out_text, std::string& err_text) {
    while (out || err) {
        pollfd fds[2];
        nfds_t count = 0;
        if (out)
            fds[count++] = pollfd{out.get(), POLLIN, 0};
        if (err)
            fds[count++] = pollfd{err.get(), POLLIN, 0};
        // The timeout of -1 blocks until a pipe has data or is hung up. A hang-up also sets
        // revents, and the read that follows returns 0.
        int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            // Any other poll failure gives up on both pipes; they are closed below.
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            // The descriptor numbers tell the entries apart. Once out is reset, its entry no
            // longer matches and the entry is read as err.
            bool is_out = out && fds[i].fd == out.get();
            auto& fd = is_out ? out : err;
            if (!read_some(fd.get(), is_out ? out_text : err_text))
                fd.reset();
        }
    }
    out.reset();
    err.reset();
}

std::string read_to_end(UniqueFd& fd) {
    std::string text;
    while (fd && read_some(fd.get(), text)) {
    }
    return text;
}

} // namespace zolvane
