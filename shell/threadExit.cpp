// threadExit.cpp - ending a thread where the machine has no libgcc_s.
//
// glibc ends a thread (pthread_exit) by unwinding its stack with GCC's
// unwinder, which it loads by name, libgcc_s.so.1, only at that moment, and
// it aborts the process when the machine has no such library.  Tcl ends its
// notifier thread that way when it shuts the event loop down at exit, so a
// script that ran the event loop (vwait, update, Tk) would end in an abort
// where the executable runs alone.  The build therefore embeds the unwinder
// it links with (ZORVIK_UNWIND_LIBRARY), and routes the calls of
// pthread_exit in the linked code here (-Wl,--wrap=pthread_exit, see
// cmake/shell.cmake): the unwinder is loaded first, the machine's when it has
// one, else the embedded copy, whose name glibc's own lookup then finds among
// the libraries already loaded.  Nothing is done before a thread ends, so a
// start that runs no event loop pays nothing.
#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <string>

#include "memLibrary.h"

#ifndef ZORVIK_UNWIND_LIBRARY
#error "ZORVIK_UNWIND_LIBRARY must name libgcc_s.so.1 (cmake/shell.cmake)"
#endif

ZORVIK_EMBED_FILE(zorvik_unwind_library, ZORVIK_UNWIND_LIBRARY);

namespace {

constexpr char kUnwinder[] = "libgcc_s.so.1";
pthread_mutex_t loading = PTHREAD_MUTEX_INITIALIZER;  // one thread loads it

// Makes sure the unwinder is loaded; it stays loaded for the life of the
// process.  A failure is reported, and glibc's own message and abort follow.
void LoadUnwinder() {
    pthread_mutex_lock(&loading);
    if (!dlopen(kUnwinder, RTLD_NOW | RTLD_NOLOAD) && !dlopen(kUnwinder, RTLD_NOW)) {
        std::string why;
        if (!LoadLibraryFromMemory(zorvik_unwind_library_start, zorvik_unwind_library_end,
                                   "libgcc_s", why)) {
            fprintf(stderr, "zorvik: the unwinder could not be loaded: %s\n", why.c_str());
        }
    }
    pthread_mutex_unlock(&loading);
}

}  // namespace

extern "C" {
[[noreturn]] void __real_pthread_exit(void* value);

[[noreturn]] __attribute__((visibility("hidden"))) void __wrap_pthread_exit(void* value) {
    LoadUnwinder();
    __real_pthread_exit(value);
}
}
