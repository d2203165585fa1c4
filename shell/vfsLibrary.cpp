// vfsLibrary.cpp - tclvfs's compiled library, carried inside the executable
// and loaded from memory at start-up.
//
// tclvfs exists here only as a shared library, so the build embeds the
// installed file's bytes (ZORVIK_VFS_LIBRARY) and the executable needs no
// file of it at run time.  The library is stubs-enabled and needs nothing
// but the C library: Vfs_Init binds it to the Tcl linked into this
// executable through the interpreter it is given.  Nothing is kept between
// calls but the reason of a failure.
#include "vfsLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "memLibrary.h"

#ifndef ZORVIK_VFS_LIBRARY
#error "ZORVIK_VFS_LIBRARY must name tclvfs's shared library (cmake/shell.cmake)"
#endif

ZORVIK_EMBED_FILE(zorvik_vfs_library, ZORVIK_VFS_LIBRARY);

namespace {

// Why the library could not be loaded, for VfsUnavailable_Init.
std::string failure;

// Stands in for Vfs_Init when the library could not be loaded.
int VfsUnavailable_Init(Tcl_Interp* interp) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("tclvfs could not be loaded: %s", failure.c_str()));
    return TCL_ERROR;
}

}  // namespace

Tcl_PackageInitProc* LoadVfsLibrary() {
    void* handle = LoadLibraryFromMemory(zorvik_vfs_library_start, zorvik_vfs_library_end,
                                         "libvfs", failure);
    if (handle) {
        if (void* init = dlsym(handle, "Vfs_Init")) {
            return reinterpret_cast<Tcl_PackageInitProc*>(init);
        }
        failure = dlerror();
    }
    fprintf(stderr, "zorvik: tclvfs could not be loaded: %s\n", failure.c_str());
    return VfsUnavailable_Init;
}
