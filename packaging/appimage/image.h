#ifndef APPIMAGE_IMAGE_H
#define APPIMAGE_IMAGE_H
/* The SquashFS image inside the AppImage: mounted through FUSE, or extracted. */

#include <stdint.h>

struct image_mount;

/* Mounts the image of `file` at `offset` read-only on the empty folder `mountpoint` and serves
   it from a thread of this process; `name` names the file for the user. Null on failure
   (already reported on stderr). */
struct image_mount* image_mount(const char* file, const char* name, uint64_t offset,
                                const char* mountpoint);

/* Unmounts and stops serving. */
void image_unmount(struct image_mount* mount);

/* Extracts the entries whose path (relative to the image's root, e.g. "usr/share/x") matches
   `pattern` (fnmatch; null for all) into `target`, with the folders leading to them. Returns 0,
   or -1 after reporting on stderr. */
int image_extract(const char* file, uint64_t offset, const char* pattern, const char* target);

/* Removes a folder tree (never following symbolic links). */
void remove_tree(const char* path);

#endif
