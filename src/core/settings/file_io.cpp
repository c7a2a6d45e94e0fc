/*
 * Reads and durably replaces small files with POSIX calls, holding every descriptor in a
 * FileDescriptor that closes it on any early return. replace_file_durably creates the folder with
 * make_directories and writes a sibling ".tmp" file through write_and_flush (full write, fsync,
 * checked close). It then renames that file over the target and flushes the folder. Failures
 * become text from os_error_text of the errno left by the failing call.
 */
#include "core/settings/file_io.hpp"

#include "core/text/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolvane {

namespace {

// A descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // A negative descriptor, from a failed open or after close(), is not closed again.
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes now so that a late write error (reported by close) is not lost.
    int close() {
        // Setting m_fd to -1 keeps the destructor from closing the same descriptor a second time.
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

int fsync_retrying(int fd) {
    int result;
    // Only EINTR retries; any other failure returns with errno still set for the caller's message.
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result;
}

Result<void> write_and_flush(const std::filesystem::path& path, std::string_view bytes) {
    // O_TRUNC empties an existing file of that name; the mode 0666 is narrowed by the process
    // umask.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return fail(os_error_text(errno));
    // write may take only part of the bytes, so the written prefix is dropped and the rest written
    // again. EINTR retries without progress.
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd.get(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (fsync_retrying(fd.get()) != 0)
        return fail(os_error_text(errno));
    if (fd.close() != 0)
        return fail(os_error_text(errno));
    return {};
}

} // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    std::string content;
    char chunk[4096];
    for (;;) {
        // Reads in 4096-byte chunks until read returns 0, so files of any size are read whole.
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count == 0)
            return content;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        content.append(chunk, static_cast<std::size_t>(count));
    }
}

Result<void> make_directories(const std::filesystem::path& dir) {
    // The first mkdir succeeds when only the last component is missing. On ENOENT the parents are
    // made recursively and mkdir is tried once more.
    if (::mkdir(dir.c_str(), 0777) == 0)
        return {};
    int error = errno;
    const std::filesystem::path parent = dir.parent_path();
    // The parent checks end the recursion at a path with no further parent: "/" is its own parent,
    // and a single relative name has an empty one.
    if (error == ENOENT && !parent.empty() && parent != dir) {
        if (auto created = make_directories(parent); !created)
            return created;
        if (::mkdir(dir.c_str(), 0777) == 0)
            return {};
        error = errno;
    }
    // EEXIST counts as success only when the path is a directory, so an existing file of that name
    // still fails.
    if (error == EEXIST) {
        struct stat info {};
        if (::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return {};
    }
    return fail(os_error_text(error));
}

Result<void> replace_file_durably(const std::filesystem::path& dir, std::string_view name,
                                  std::string_view bytes) {
    if (auto created = make_directories(dir); !created)
        return created;
    const std::filesystem::path target = dir / std::string(name);
    const std::filesystem::path temporary = dir / (std::string(name) + ".tmp");
    // A failure before the rename leaves the target untouched, though the temporary may remain.
    if (auto written = write_and_flush(temporary, bytes); !written)
        return written;
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(os_error_text(errno));
    // The rename itself lives in the folder: flush it too. A folder that cannot be opened or
    // flushed (some file systems refuse) still holds a complete file, so this is best effort.
    FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        fsync_retrying(folder.get());
    return {};
}

} // namespace zolvane
