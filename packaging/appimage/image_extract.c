/*
 * Extracts entries of a SquashFS image stored at an offset inside a file, and removes folder
 * trees. image_extract walks the image with squashfuse's traversal, filters each path with fnmatch
 * and passes the matches to extract_entry. That creates the parent folders and then a folder,
 * regular file or symbolic link; an entry of any other kind creates nothing but its parents. After
 * a complete extraction, set_folder_modes walks the image a second time to apply its folder modes.
 * remove_tree makes every folder writable first and then deletes the tree depth-first.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 32
#include "image.h"

#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <ftw.h>
#include <squashfuse/squashfuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The message uses the current errno, so no other call may run between the failing call and this
// one.
static int fail(const char* what, const char* path) {
    fprintf(stderr, "%s %s: %s\n", what, path, strerror(errno));
    return -1;
}

// Creates every folder on the way to `path` (not `path` itself).
static int make_parents(char* path) {
    // Starting at path + 1 skips a leading slash, so the root never goes to mkdir. Each slash is
    // cut in turn to name one prefix: squashfs-root/usr/share/x gives squashfs-root,
    // squashfs-root/usr and squashfs-root/usr/share.
    for (char* slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        const int made = mkdir(path, 0755);
        // errno is saved before the slash is put back, and EEXIST counts as success, so existing
        // folders and repeated runs pass.
        const int error = errno;
        *slash = '/';
        if (made != 0 && error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    return 0;
}

static int write_file(sqfs* fs, sqfs_inode* inode, const char* path, mode_t mode) {
    // O_NOFOLLOW refuses to write through a symbolic link at the path. The file starts as 0600 and
    // gets its real mode only once it is complete.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail("cannot create", path);
    static char buffer[1 << 16];
    const sqfs_off_t size = (sqfs_off_t)inode->xtra.reg.file_size;
    for (sqfs_off_t at = 0; at < size;) {
        // Each chunk is at most the buffer's 65 536 bytes: a 150 000-byte file takes reads of 65
        // 536, 65 536 and 18 928.
        sqfs_off_t count =
            size - at < (sqfs_off_t)sizeof buffer ? size - at : (sqfs_off_t)sizeof buffer;
        // A read that succeeds but yields no bytes also counts as failure, which keeps the loop
        // from spinning forever.
        if (sqfs_read_range(fs, inode, at, &count, buffer) != SQFS_OK || count <= 0) {
            close(fd);
            fprintf(stderr, "cannot read %s from the image\n", path);
            return -1;
        }
        for (sqfs_off_t written = 0; written < count;) {
            const ssize_t done = write(fd, buffer + written, (size_t)(count - written));
            // An EINTR retries the same chunk, and partial writes advance written until the whole
            // chunk is out.
            if (done < 0 && errno != EINTR) {
                close(fd);
                return fail("cannot write", path);
            }
            if (done > 0)
                written += done;
        }
        at += count;
    }
    // mode & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. close is checked because a delayed write error can surface there.
    if (fchmod(fd, mode & 07777) != 0 || close(fd) != 0)
        return fail("cannot write", path);
    return 0;
}

static int extract_entry(sqfs* fs, sqfs_traverse* trv, const char* target) {
    sqfs_inode inode;
    if (sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&trv->entry)) != SQFS_OK) {
        fprintf(stderr, "cannot read %s from the image\n", trv->path);
        return -1;
    }
    // Entries come from the image: never let one reach outside the target.
    if (strcmp(trv->path, "..") == 0 || strncmp(trv->path, "../", 3) == 0 ||
        strstr(trv->path, "/../") || trv->path[0] == '/') {
        fprintf(stderr, "refusing the entry %s\n", trv->path);
        return -1;
    }
    char* path = NULL;
    // Traversal paths are relative to the image root, so the join yields target/usr/share/x.
    if (asprintf(&path, "%s/%s", target, trv->path) < 0)
        return -1;
    int result = make_parents(path);
    if (result != 0) {
        result = fail("cannot create the folders of", path);
    } else if (S_ISDIR(inode.base.mode)) {
        if (mkdir(path, 0755) != 0 && errno != EEXIST)
            result = fail("cannot create", path);
    } else if (S_ISREG(inode.base.mode)) {
        // Removing whatever is already at the path lets a rerun replace it, and keeps the
        // O_NOFOLLOW open from failing on an old link.
        unlink(path);
        result = write_file(fs, &inode, path, inode.base.mode);
    } else if (S_ISLNK(inode.base.mode)) {
        // One byte beyond the link's length leaves room for the terminator.
        size_t size = inode.xtra.symlink_size + 1;
        char* link = malloc(size);
        if (!link || sqfs_readlink(fs, &inode, link, &size) != SQFS_OK) {
            fprintf(stderr, "cannot read %s from the image\n", trv->path);
            result = -1;
        } else {
            unlink(path);
            if (symlink(link, path) != 0)
                result = fail("cannot create", path);
        }
        free(link);
    }
    free(path);
    return result;
}

// Folders get their modes after their contents, so a read-only folder can still be filled.
static int set_folder_modes(sqfs* fs, const char* pattern, const char* target) {
    sqfs_traverse trv;
    if (sqfs_traverse_open(&trv, fs, sqfs_inode_root(fs)) != SQFS_OK)
        return -1;
    sqfs_err error = SQFS_OK;
    while (sqfs_traverse_next(&trv, &error)) {
        // dir_end marks leaving a folder, not an entry, so it is skipped like every entry that is
        // not a folder.
        if (trv.dir_end || !sqfs_dentry_is_dir(&trv.entry))
            continue;
        if (pattern && fnmatch(pattern, trv.path, 0) != 0)
            continue;
        sqfs_inode inode;
        char* path = NULL;
        if (sqfs_inode_get(fs, &inode, sqfs_dentry_inode(&trv.entry)) == SQFS_OK &&
            asprintf(&path, "%s/%s", target, trv.path) >= 0) {
            // A failing chmod is not reported, so a folder that is missing leaves the result
            // unchanged.
            chmod(path, inode.base.mode & 07777);
            free(path);
        }
    }
    sqfs_traverse_close(&trv);
    return error == SQFS_OK ? 0 : -1;
}

int image_extract(const char* file, uint64_t offset, const char* pattern, const char* target) {
    sqfs fs;
    // The offset tells squashfuse where the image starts inside the file.
    if (sqfs_open_image(&fs, file, (size_t)offset) != SQFS_OK) {
        fprintf(stderr, "%s: cannot read the AppImage's file system\n", file);
        return -1;
    }
    // EEXIST is accepted, so extracting into an existing squashfs-root adds to it.
    if (mkdir(target, 0755) != 0 && errno != EEXIST) {
        sqfs_destroy(&fs);
        return fail("cannot create", target);
    }
    sqfs_traverse trv;
    int result = sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs)) == SQFS_OK ? 0 : -1;
    sqfs_err error = SQFS_OK;
    // The loop stops at the first failing entry. A false return from sqfs_traverse_next with error
    // set means the traversal itself broke.
    while (result == 0 && sqfs_traverse_next(&trv, &error)) {
        if (trv.dir_end)
            continue;
        if (pattern && fnmatch(pattern, trv.path, 0) != 0)
            continue;
        result = extract_entry(&fs, &trv, target);
    }
    if (result == 0 && error != SQFS_OK) {
        fprintf(stderr, "%s: the AppImage's file system is damaged\n", file);
        result = -1;
    }
    sqfs_traverse_close(&trv);
    // Only a complete extraction gets the second pass that applies folder modes.
    if (result == 0)
        result = set_folder_modes(&fs, pattern, target);
    close(fs.fd);
    sqfs_destroy(&fs);
    return result;
}

static int remove_one(const char* path, const struct stat* info, int type, struct FTW* ftw) {
    (void)info;
    (void)ftw;
    // With FTW_DEPTH a folder is reported as FTW_DP after its contents, so rmdir finds it empty.
    // Returning 0 keeps the walk going past single failures.
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

static int open_up(const char* path, const struct stat* info, int type, struct FTW* ftw) {
    (void)ftw;
    // Adding 0700 while keeping the other bits lets the second walk list and empty even folders
    // that were unreadable (FTW_DNR).
    if (type == FTW_D || type == FTW_DNR)
        chmod(path, (info->st_mode & 07777) | 0700);
    return 0;
}

void remove_tree(const char* path) {
    // A folder without write permission cannot be emptied: open them all up first.
    chmod(path, 0700);
    // FTW_PHYS makes nftw report symbolic links themselves instead of following them, and 32
    // limits the descriptors nftw keeps open at once.
    nftw(path, open_up, 32, FTW_PHYS);
    nftw(path, remove_one, 32, FTW_DEPTH | FTW_PHYS);
}
