/*
 * Serves a SquashFS image found at an offset in a file as a read-only FUSE mount, from a
 * background thread. image_mount opens the image with squashfuse's low-level layer, wires its
 * handlers into a libfuse session, mounts the session and starts serve on a new thread.
 * image_unmount stops the loop, unmounts, joins the thread and then releases the session and the
 * image. The struct holds these three so that image_unmount can release them in that order.
 */
#define _GNU_SOURCE
#define FUSE_USE_VERSION 32
#include "image.h"

#include <pthread.h>
#include <signal.h>
#include <squashfuse/ll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct image_mount {
    sqfs_ll* ll;
    struct fuse_session* session;
    pthread_t thread;
};

static void* serve(void* data) {
    // Signals are the supervisor's business, on the main thread.
    sigset_t all;
    sigfillset(&all);
    // With every signal blocked in this thread, the kernel delivers process signals to a thread
    // that leaves them unblocked.
    pthread_sigmask(SIG_BLOCK, &all, NULL);
    fuse_session_loop(((struct image_mount*)data)->session);
    return NULL;
}

struct image_mount* image_mount(const char* file, const char* name, uint64_t offset,
                                const char* mountpoint) {
    struct image_mount* mount = calloc(1, sizeof *mount);
    if (!mount)
        return NULL;
    mount->ll = sqfs_ll_open(file, (size_t)offset);
    if (!mount->ll) {
        fprintf(stderr, "%s: cannot read the AppImage's file system\n", name);
        free(mount);
        return NULL;
    }
    struct fuse_lowlevel_ops ops;
    // Zeroing makes libfuse treat every operation not assigned below as unimplemented.
    memset(&ops, 0, sizeof ops);
    ops.getattr = sqfs_ll_op_getattr;
    ops.opendir = sqfs_ll_op_opendir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.lookup = sqfs_ll_op_lookup;
    ops.open = sqfs_ll_op_open;
    ops.create = sqfs_ll_op_create;
    ops.release = sqfs_ll_op_release;
    ops.read = sqfs_ll_op_read;
    ops.readlink = sqfs_ll_op_readlink;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.forget = sqfs_ll_op_forget;
    ops.statfs = stfs_ll_op_statfs;

    // auto_unmount: fusermount3 unmounts even when this process is killed outright.
    char options[4200];
    snprintf(options, sizeof options, "ro,nodev,nosuid,auto_unmount,subtype=appimage,fsname=%s",
             strpbrk(name, ",\\") ? "appimage" : name);
    char* argv[] = {"appimage", "-o", options, NULL};
    // The count of 3 covers the three strings before the terminating null.
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    mount->session = fuse_session_new(&args, &ops, sizeof ops, mount->ll);
    // Each failure path frees what was made so far, in reverse order of creation.
    if (!mount->session || fuse_session_mount(mount->session, mountpoint) != 0) {
        if (mount->session)
            fuse_session_destroy(mount->session);
        sqfs_ll_destroy(mount->ll);
        free(mount->ll);
        free(mount);
        return NULL;
    }
    if (pthread_create(&mount->thread, NULL, serve, mount) != 0) {
        fuse_session_unmount(mount->session);
        fuse_session_destroy(mount->session);
        sqfs_ll_destroy(mount->ll);
        free(mount->ll);
        free(mount);
        return NULL;
    }
    return mount;
}

void image_unmount(struct image_mount* mount) {
    if (!mount)
        return;
    // The kernel ends the connection, and with it the serving loop.
    fuse_session_exit(mount->session);
    fuse_session_unmount(mount->session);
    // The join must follow the unmount and precede fuse_session_destroy, so the session is never
    // freed while the serving thread still uses it.
    pthread_join(mount->thread, NULL);
    fuse_session_destroy(mount->session);
    sqfs_ll_destroy(mount->ll);
    free(mount->ll);
    free(mount);
}
