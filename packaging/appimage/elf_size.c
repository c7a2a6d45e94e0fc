/*
 * Works out how many bytes an ELF file occupies, so that data appended after it can be found.
 * appimage_elf_end reads the identification bytes to pick the byte order and the 32- or 64-bit
 * layout table. It then reads the full header and takes the furthest end among the header, both
 * header tables, each program segment's file extent and each section with file contents. Every
 * read goes through the caller's callback, and appimage_elf_end_of_fd supplies one built on pread.
 */
#define _GNU_SOURCE
#include "elf_size.h"

#include <elf.h>
#include <string.h>
#include <unistd.h>

static uint16_t get16(const unsigned char* p, int big) {
    return big ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[1] << 8 | p[0]);
}

static uint32_t get32(const unsigned char* p, int big) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= (uint32_t)p[big ? i : 3 - i] << (8 * (3 - i));
    return value;
}

static uint64_t get64(const unsigned char* p, int big) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= (uint64_t)p[big ? i : 7 - i] << (8 * (7 - i));
    return value;
}

/* A pair whose sum wraps past 2^64 fails the first test and is ignored, so a huge offset cannot
   lower or corrupt the result. */
static void grow(uint64_t* end, uint64_t offset, uint64_t size) {
    if (offset + size >= offset && offset + size > *end)
        *end = offset + size;
}

/* Field offsets of the 32- and 64-bit layouts. */
struct layout {
    size_t header_size, phoff, shoff, phentsize, phnum, shentsize, shnum;
    size_t p_offset, p_filesz, s_type, s_offset, s_size;
    int wide;
};

/* The initialisers follow the field order of struct layout; the last value chooses 4- or 8-byte
   WORD reads. */
static const struct layout elf32 = {52, 28, 32, 42, 44, 46, 48, 4, 16, 4, 16, 20, 0};
static const struct layout elf64 = {64, 32, 40, 54, 56, 58, 60, 8, 32, 4, 24, 32, 1};

int appimage_elf_end(appimage_read_fn read, void* source, uint64_t* end) {
    unsigned char header[64];
    /* Only the identification bytes come first, because the class byte decides how long the rest
       of the header is. */
    if (read(source, 0, header, EI_NIDENT) != 0 || memcmp(header, ELFMAG, SELFMAG) != 0)
        return -1;
    const int big = header[EI_DATA] == ELFDATA2MSB;
    if (!big && header[EI_DATA] != ELFDATA2LSB)
        return -1;
    const struct layout* l;
    if (header[EI_CLASS] == ELFCLASS32)
        l = &elf32;
    else if (header[EI_CLASS] == ELFCLASS64)
        l = &elf64;
    else
        return -1;
    /* Reads again from offset 0, so header holds the whole header of the chosen class; the buffer
       is exactly as long as the larger of the two. */
    if (read(source, 0, header, l->header_size) != 0)
        return -1;
#define WORD(p, at) (l->wide ? get64((p) + (at), big) : get32((p) + (at), big))
    const uint64_t phoff = WORD(header, l->phoff);
    const uint64_t shoff = WORD(header, l->shoff);
    const uint16_t phentsize = get16(header + l->phentsize, big);
    const uint16_t phnum = get16(header + l->phnum, big);
    const uint16_t shentsize = get16(header + l->shentsize, big);
    const uint16_t shnum = get16(header + l->shnum, big);

    uint64_t furthest = l->header_size;
    /* Table extents are entry size times count, computed in 64 bits so the product of two 16-bit
       values cannot overflow. */
    grow(&furthest, phoff, (uint64_t)phentsize * phnum);
    grow(&furthest, shoff, (uint64_t)shentsize * shnum);

    unsigned char entry[64];
    /* Each entry is read at a fixed length, so a declared entry size smaller than that length is
       refused as malformed. */
    if (phnum > 0 && phentsize < (l->wide ? 56 : 32))
        return -1;
    for (uint16_t i = 0; i < phnum; ++i) {
        if (read(source, phoff + (uint64_t)i * phentsize, entry, l->wide ? 56 : 32) != 0)
            return -1;
        grow(&furthest, WORD(entry, l->p_offset), WORD(entry, l->p_filesz));
    }
    if (shnum > 0 && shentsize < (l->wide ? 64 : 40))
        return -1;
    for (uint16_t i = 0; i < shnum; ++i) {
        if (read(source, shoff + (uint64_t)i * shentsize, entry, l->wide ? 64 : 40) != 0)
            return -1;
        /* SHT_NOBITS sections (such as .bss) take no bytes in the file, so their size must not
           extend the end. */
        if (get32(entry + l->s_type, big) != SHT_NOBITS)
            grow(&furthest, WORD(entry, l->s_offset), WORD(entry, l->s_size));
    }
#undef WORD
    *end = furthest;
    return 0;
}

/* Adapts pread to appimage_read_fn, with source pointing at the descriptor. It loops over short
   reads and treats end of file (a count of 0) as failure, so a truncated file makes
   appimage_elf_end return -1. */
static int read_fd(void* source, uint64_t offset, void* buffer, size_t size) {
    const int fd = *(const int*)source;
    size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(fd, (char*)buffer + done, size - done, (off_t)(offset + done));
        if (count <= 0)
            return -1;
        done += (size_t)count;
    }
    return 0;
}

int appimage_elf_end_of_fd(int fd, uint64_t* end) {
    return appimage_elf_end(read_fd, &fd, end);
}
