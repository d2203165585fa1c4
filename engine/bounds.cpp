// bounds.cpp - the memory and nesting bounds.  The memory bound is what the
// process may still take: the smaller of the memory the system has
// available and what the limits on the process's address space and data
// leave of them.  Both change while the process runs, so the bound is read
// afresh for every request large enough to matter.
#include "bounds.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "report.h"

namespace {

// Requests below this many bytes are never refused: reading the bound costs
// more than they do, and no machine the engine runs on lacks that much.
constexpr int64_t kSmallRequest = int64_t{16} << 20;

// Memory the system can give without swapping: MemAvailable, else all of it.
int64_t AvailableMemory() {
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        long long kb = -1;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
        }
        std::fclose(f);
        if (kb >= 0) return static_cast<int64_t>(kb) * 1024;
    }
    int64_t pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? pages * pageSize : INT64_MAX;
}

// What the process uses now of its address space and of its data segment
// (fields 1 and 6 of /proc/self/statm), in bytes; 0 when unknown.
void CurrentUse(int64_t* address, int64_t* data) {
    *address = *data = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return;
    long long size = 0, resident, shared, text, lib, dataPages = 0;
    if (std::fscanf(f, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared, &text, &lib, &dataPages) == 6) {
        int64_t pageSize = sysconf(_SC_PAGESIZE);
        *address = size * pageSize;
        *data = dataPages * pageSize;
    }
    std::fclose(f);
}

int64_t MemoryBound() {
    int64_t bytes = AvailableMemory();
    int64_t used[2];
    CurrentUse(&used[0], &used[1]);
    const int resources[2] = {RLIMIT_AS, RLIMIT_DATA};
    for (int k = 0; k < 2; ++k) {
        struct rlimit limit;
        if (getrlimit(resources[k], &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
        int64_t left = static_cast<int64_t>(limit.rlim_cur) - used[k];
        if (left < bytes) bytes = left > 0 ? left : 0;
    }
    return bytes;
}

}  // namespace

bool MemoryAllows(int64_t bytes) { return bytes <= kSmallRequest || bytes <= MemoryBound(); }

bool CheckRows(int64_t count, int64_t bytesEach, bool asList) {
    if (count <= 0) return true;
    if (asList && count > kMaxListElems) {
        Fail("max length of a Tcl list (%d elements) exceeded", kMaxListElems);
        return false;
    }
    if (bytesEach > 0 && count > kSmallRequest / bytesEach && count > MemoryBound() / bytesEach) {
        Fail("unable to alloc %lld bytes", static_cast<long long>(count) * bytesEach);
        return false;
    }
    return true;
}

bool CheckNesting(int64_t depth) {
    if (depth <= kMaxNesting) return true;
    Fail("too many nested views (more than %d levels)", kMaxNesting);
    return false;
}
