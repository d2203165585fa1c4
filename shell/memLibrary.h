// memLibrary.h - shared libraries whose bytes are carried inside the
// executable, and their loading from memory.
#pragma once

#include <string>

// Places the bytes of the file at `path` (a string literal, at build time)
// in this executable's read-only data, between NAME_start and NAME_end, and
// declares those two arrays.  They are hidden: the executable exports its
// symbols for extensions, and these are none of their business.
#define ZORVIK_EMBED_FILE(name, path)                          \
    __asm__("    .section .rodata." #name ",\"a\",@progbits\n" \
            "    .balign 64\n"                                  \
            "    .globl " #name "_start\n"                      \
            "    .hidden " #name "_start\n"                     \
            #name "_start:\n"                                   \
            "    .incbin \"" path "\"\n"                        \
            "    .globl " #name "_end\n"                        \
            "    .hidden " #name "_end\n"                       \
            #name "_end:\n"                                     \
            "    .previous\n");                                 \
    extern "C" const unsigned char name##_start[];              \
    extern "C" const unsigned char name##_end[]

// Loads the shared library whose bytes lie in [start, end) and returns the
// loader's handle; it stays loaded for the life of the process.  The bytes
// go into an anonymous in-memory file that the dynamic loader opens through
// /proc/self/fd; where that is not possible (no memfd_create, no /proc) into
// a private temporary file under $TMPDIR or /tmp, removed again as soon as
// it is loaded.  On a failure the result is null and `why` says why, for
// both ways.  `name` names the in-memory file (as /proc/PID/maps shows it).
void* LoadLibraryFromMemory(const unsigned char* start, const unsigned char* end,
                            const char* name, std::string& why);
