/* The AppImage runtime: the ELF program at the start of the AppImage. It finds the SquashFS
   image that follows its own ELF, mounts it read-only through FUSE in a private folder (or
   extracts it), runs AppRun there with the arguments it was given, waits for it, cleans up and
   ends with AppRun's exit status. */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 32
#include "elf_size.h"
#include "image.h"
#include "runtime_args.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse_lowlevel.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define RUNTIME_VERSION "1.0"

static const char no_fuse[] =
    "This AppImage cannot be mounted: FUSE is not available here (it needs /dev/fuse and "
    "fusermount3, Debian package fuse3); start it with --appimage-extract-and-run, or set "
    "APPIMAGE_EXTRACT_AND_RUN=1.\n";

// Descriptors open when we started belong to the program too; the ones we open do not.
static unsigned char inherited[1024];

static void note_inherited(void) {
    for (int fd = 0; fd < (int)sizeof inherited; ++fd)
        inherited[fd] = fcntl(fd, F_GETFD) != -1;
}

static void keep_ours_from_children(void) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    for (struct dirent* entry; (entry = readdir(fds));) {
        const int fd = atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(fds) &&
            (fd >= (int)sizeof inherited || !inherited[fd]))
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    closedir(fds);
}

static const int forwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
static volatile pid_t child = 0;

// A signal sent to us by a process goes on to AppRun; one from the terminal reached it already.
static void forward(int sig, siginfo_t* info, void* context) {
    (void)context;
    if (child > 0 && info->si_code <= 0)
        kill(child, sig);
}

static void block_forwarded(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i)
        sigaddset(&set, forwarded[i]);
    sigprocmask(how, &set, NULL);
}

static int on_path(const char* program) {
    char candidate[PATH_MAX];
    snprintf(candidate, sizeof candidate, "/usr/bin/%s", program);
    if (access(candidate, X_OK) == 0)
        return 1;
    const char* path = getenv("PATH");
    while (path && *path) {
        const char* colon = strchr(path, ':');
        const size_t length = colon ? (size_t)(colon - path) : strlen(path);
        snprintf(candidate, sizeof candidate, "%.*s/%s", (int)length, path, program);
        if (length > 0 && access(candidate, X_OK) == 0)
            return 1;
        path = colon ? colon + 1 : NULL;
    }
    return 0;
}

static int fuse_available(void) {
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    close(fd);
    return on_path("fusermount3");
}

// A new private (0700) folder in the temporary folder.
static char* private_folder(const char* prefix) {
    const char* temp = getenv("TMPDIR");
    if (!temp || temp[0] != '/')
        temp = "/tmp";
    char* path = NULL;
    if (asprintf(&path, "%s/%sXXXXXX", temp, prefix) < 0)
        return NULL;
    if (!mkdtemp(path)) {
        fprintf(stderr, "cannot create a folder in %s: %s\n", temp, strerror(errno));
        free(path);
        return NULL;
    }
    return path;
}

// The environment AppRun gets: where the AppImage and its files are, and where it started.
static void describe_environment(const char* appimage, const char* appdir, const char* argv0) {
    char owd[PATH_MAX];
    setenv("APPIMAGE", appimage, 1);
    setenv("APPDIR", appdir, 1);
    setenv("ARGV0", argv0, 1);
    if (getcwd(owd, sizeof owd))
        setenv("OWD", owd, 1);
}

// The program asks for a restart (after it replaced this AppImage's file) by writing this to
// the pipe named by APPIMAGE_RESTART_FD; the runtime then cleans up and starts the file again
// in its own place, so that runtimes never nest.
static const char restart_request[] = "restart\n";

static int restart_requested(int fd) {
    char got[sizeof restart_request] = {0};
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const ssize_t count = read(fd, got, sizeof got - 1);
    close(fd);
    return count == (ssize_t)(sizeof restart_request - 1) &&
           memcmp(got, restart_request, (size_t)count) == 0;
}

// Runs AppRun with the program's arguments and waits for it; returns its wait status and
// whether the program asked to be started again.
static int run_apprun(const char* appdir, int argc, char** argv, int first, int* restart) {
    *restart = 0;
    char* apprun = NULL;
    if (asprintf(&apprun, "%s/AppRun", appdir) < 0)
        return 127 << 8;
    char** args = calloc((size_t)(argc - first + 2), sizeof *args);
    if (!args)
        return 127 << 8;
    args[0] = apprun;
    for (int i = first; i < argc; ++i)
        args[i - first + 1] = argv[i];

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = forward;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    block_forwarded(SIG_BLOCK);
    for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i)
        sigaction(forwarded[i], &action, NULL);

    keep_ours_from_children();
    int request[2] = {-1, -1};
    if (pipe2(request, O_CLOEXEC) != 0)
        request[0] = request[1] = -1;
    const pid_t pid = fork();
    if (pid == 0) {
        for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i)
            signal(forwarded[i], SIG_DFL);
        block_forwarded(SIG_UNBLOCK);
        if (request[1] >= 0 && fcntl(request[1], F_SETFD, 0) == 0) {
            char number[16];
            snprintf(number, sizeof number, "%d", request[1]);
            setenv("APPIMAGE_RESTART_FD", number, 1);
        }
        execv(apprun, args);
        fprintf(stderr, "cannot start %s: %s\n", apprun, strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        fprintf(stderr, "cannot start %s: %s\n", apprun, strerror(errno));
        block_forwarded(SIG_UNBLOCK);
        if (request[0] >= 0) {
            close(request[0]);
            close(request[1]);
        }
        return 127 << 8;
    }
    child = pid;
    block_forwarded(SIG_UNBLOCK);
    if (request[1] >= 0)
        close(request[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        continue;
    child = 0;
    if (request[0] >= 0)
        *restart = restart_requested(request[0]);
    free(args);
    free(apprun);
    return status;
}

// Ends this process the way AppRun ended: the same exit status, or the same signal.
static void end_like(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, NULL);
        raise(sig);
        exit(128 + sig);
    }
    exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// This process becomes the AppImage at `path` (the new release now) with the same arguments.
// Returns only when that fails.
static void start_again(const char* path, char** argv) {
    execv(path, argv);
    fprintf(stderr, "cannot start %s again: %s\n", path, strerror(errno));
}

static int wait_for_end_signal(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, NULL);
    int sig = 0;
    sigwait(&set, &sig);
    return sig;
}

static void print_help(const char* self) {
    printf("Usage: %s [--appimage-SWITCH | ARGUMENTS…]\n"
           "Without a switch the application starts with the ARGUMENTS.\n\n"
           "  --appimage-extract [PATTERN]  extract the contents (or the paths matching PATTERN)\n"
           "                                into ./squashfs-root\n"
           "  --appimage-extract-and-run    extract into a temporary folder and run from there\n"
           "                                (for systems without FUSE; also\n"
           "                                APPIMAGE_EXTRACT_AND_RUN=1)\n"
           "  --appimage-mount              mount the contents and print where, until Ctrl+C\n"
           "  --appimage-offset             print where the file system starts in this file\n"
           "  --appimage-version            print the runtime's version\n"
           "  --appimage-help               print this help\n",
           self);
}

int main(int argc, char** argv) {
    note_inherited();
    char self[PATH_MAX];
    if (!realpath("/proc/self/exe", self)) {
        fprintf(stderr, "cannot find this AppImage's file: %s\n", strerror(errno));
        return 1;
    }
    // The running file itself, even when its path is replaced meanwhile (by an update).
    const char* image = "/proc/self/exe";
    const int fd = open(image, O_RDONLY | O_CLOEXEC);
    uint64_t offset = 0;
    if (fd < 0 || appimage_elf_end_of_fd(fd, &offset) != 0) {
        fprintf(stderr, "%s: not an AppImage (no ELF header)\n", self);
        return 1;
    }
    const struct appimage_request request =
        appimage_parse_args(argc, argv, getenv("APPIMAGE_EXTRACT_AND_RUN"));
    const char* argv0 = argc > 0 ? argv[0] : self;

    switch (request.action) {
    case APPIMAGE_UNKNOWN:
        fprintf(stderr, "%s: unknown switch %s (see --appimage-help)\n", self, request.argument);
        return 1;
    case APPIMAGE_HELP:
        print_help(argv0);
        return 0;
    case APPIMAGE_VERSION:
        printf("AppImage runtime %s (type 2; squashfuse, libfuse %s)\n", RUNTIME_VERSION,
               fuse_pkgversion());
        return 0;
    case APPIMAGE_OFFSET:
        printf("%llu\n", (unsigned long long)offset);
        return 0;
    case APPIMAGE_EXTRACT:
        return image_extract(image, offset, request.argument, "squashfs-root") == 0 ? 0 : 1;
    case APPIMAGE_EXTRACT_AND_RUN: {
        char* folder = private_folder("appimage_extracted_");
        if (!folder)
            return 1;
        if (image_extract(image, offset, NULL, folder) != 0) {
            remove_tree(folder);
            return 1;
        }
        describe_environment(self, folder, argv0);
        // A restart of the program from this AppImage runs the same way.
        setenv("APPIMAGE_EXTRACT_AND_RUN", "1", 1);
        int restart = 0;
        const int status = run_apprun(folder, argc, argv, request.first_program_arg, &restart);
        remove_tree(folder);
        if (restart)
            start_again(self, argv);
        end_like(status);
        return 1;
    }
    case APPIMAGE_MOUNT:
    case APPIMAGE_RUN:
        break;
    }

    if (!fuse_available()) {
        fputs(no_fuse, stderr);
        return 1;
    }
    char* mountpoint = private_folder(".mount_");
    if (!mountpoint)
        return 1;
    describe_environment(self, mountpoint, argv0);
    struct image_mount* mount = image_mount(image, self, offset, mountpoint);
    if (!mount) {
        rmdir(mountpoint);
        fputs(no_fuse, stderr);
        return 1;
    }
    int status = 0;
    int restart = 0;
    if (request.action == APPIMAGE_MOUNT) {
        printf("%s\n", mountpoint);
        fflush(stdout);
        wait_for_end_signal();
    } else {
        status = run_apprun(mountpoint, argc, argv, request.first_program_arg, &restart);
    }
    image_unmount(mount);
    rmdir(mountpoint);
    if (restart)
        start_again(self, argv);
    end_like(status);
    return 1;
}
