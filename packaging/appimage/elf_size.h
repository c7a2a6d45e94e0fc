#ifndef APPIMAGE_ELF_SIZE_H
#define APPIMAGE_ELF_SIZE_H
/* Where the image begins: the end of the runtime's own ELF file. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads `size` bytes at `offset` into `buffer`; returns 0 on success. */
typedef int (*appimage_read_fn)(void* source, uint64_t offset, void* buffer, size_t size);

/* The ELF's size: the furthest end of its header, program headers, section headers and
   sections with file contents. Returns 0 and sets *end, or -1 when the data is no ELF file
   (or a truncated one). */
int appimage_elf_end(appimage_read_fn read, void* source, uint64_t* end);

/* The same for an open file. */
int appimage_elf_end_of_fd(int fd, uint64_t* end);

#ifdef __cplusplus
}
#endif

#endif
