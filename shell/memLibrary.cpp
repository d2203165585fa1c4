// memLibrary.cpp - loading a shared library from bytes held in memory.
//
// The dynamic loader opens only files, so the bytes are given a file that
// no other process can reach by name: an anonymous in-memory file, opened
// through /proc/self/fd, or, where that is not possible, a temporary file of
// our own (a fresh name, mode 0600) that is unlinked at once.  Nothing is
// kept between calls.
#include "memLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string ErrnoText(const std::string& what) {
    return what + ": " + strerror(errno);
}

// Writes [start, end) to fd; false with errno set on a failure.
bool WriteAll(int fd, const unsigned char* start, const unsigned char* end) {
    while (start < end) {
        ssize_t n = write(fd, start, end - start);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        start += n;
    }
    return true;
}

void* Open(const char* path, std::string& why) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) why = dlerror();
    return handle;
}

// Through an anonymous in-memory file; its descriptor can go once the
// loader has mapped it.
void* LoadThroughMemoryFile(const unsigned char* start, const unsigned char* end,
                            const char* name, std::string& why) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        why = ErrnoText("memfd_create");
        return nullptr;
    }
    if (!WriteAll(fd, start, end)) {
        why = ErrnoText("writing the in-memory file");
        close(fd);
        return nullptr;
    }
    // The loader takes a path that a loaded library was opened by for that
    // library, and an earlier library loaded this way may have had the same
    // descriptor number: move to a number whose path names none.
    char path[32];
    for (;;) {
        snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        void* loaded = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (!loaded) break;
        dlclose(loaded);
        int next = fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
        close(fd);
        if (next < 0) {
            why = ErrnoText("fcntl");
            return nullptr;
        }
        fd = next;
    }
    void* handle = Open(path, why);
    close(fd);
    return handle;
}

// Through a temporary file, removed again whether it loaded or not.
void* LoadThroughTemporaryFile(const unsigned char* start, const unsigned char* end,
                               const char* name, std::string& why) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : P_tmpdir) + "/zorvik-" + name + "-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        why = ErrnoText(path);
        return nullptr;
    }
    bool written = WriteAll(fd, start, end);
    if (!written) why = ErrnoText(path);
    if (close(fd) != 0 && written) {
        written = false;
        why = ErrnoText(path);
    }
    void* handle = written ? Open(path.c_str(), why) : nullptr;
    unlink(path.c_str());
    return handle;
}

}  // namespace

void* LoadLibraryFromMemory(const unsigned char* start, const unsigned char* end,
                            const char* name, std::string& why) {
    std::string inMemory, temporary;
    void* handle = LoadThroughMemoryFile(start, end, name, inMemory);
    if (!handle) handle = LoadThroughTemporaryFile(start, end, name, temporary);
    if (!handle) why = inMemory + "; " + temporary;
    return handle;
}
