// bounds.cpp - the memory and nesting bounds.  The memory bound is read once
// per process: the smaller of the machine's physical memory and the limits
// set on the process's address space and data.
#include "bounds.h"

#include <sys/resource.h>
#include <unistd.h>

#include <initializer_list>

#include "report.h"

namespace {

int64_t MemoryBound() {
    static const int64_t bound = [] {
        int64_t pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        int64_t bytes = pages > 0 && pageSize > 0 ? pages * pageSize : INT64_MAX;
        for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            struct rlimit limit;
            if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                static_cast<int64_t>(limit.rlim_cur) < bytes) {
                bytes = static_cast<int64_t>(limit.rlim_cur);
            }
        }
        return bytes;
    }();
    return bound;
}

}  // namespace

bool CheckRows(int64_t count, int64_t bytesEach, bool asList) {
    if (count <= 0) return true;
    if (asList && count > kMaxListElems) {
        Fail("max length of a Tcl list (%d elements) exceeded", kMaxListElems);
        return false;
    }
    if (bytesEach > 0 && count > MemoryBound() / bytesEach) {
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
