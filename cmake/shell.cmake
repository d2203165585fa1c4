# shell.cmake - the zorvik executable: the shell sources, Tcl, Tk, the X
# libraries and zlib linked statically, tclvfs's shared library embedded, and
# the archive appended after linking.  At run time it needs nothing but the C
# library (libc, libm and the dynamic loader).
#
# The link produces the bare executable; a post-build step keeps a copy of it
# as zorvik-bare, runs that copy in -init- mode with shell/scripts/pack.tcl,
# which writes the bare executable followed by the archive, and puts the
# result in place of zorvik.  The archive is packed from the installed Tcl,
# Tk and tclvfs libraries and our own scripts; the versions come from what is
# installed, so index lines and directory names agree with the binaries.

# Tk, statically, with the X libraries it needs.  The X, font and image
# libraries are linked statically too, from the archives of their -dev
# packages (which tk8.6-dev brings): the executable must run where none of
# them is installed, and loading and relocating some twenty shared libraries
# at every start would cost more than the whole start of tclsh.
find_path(TK_INCLUDE_DIR tk.h PATHS /usr/include/tcl8.6 REQUIRED NO_DEFAULT_PATH)
find_library(TK_STATIC_LIB libtk8.6.a REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TK_X REQUIRED IMPORTED_TARGET x11 xft fontconfig freetype2 xext xscrnsaver)
set(TK_X_ARCHIVES "")
foreach(lib ${TK_X_STATIC_LIBRARIES})
  if(lib MATCHES "^(pthread|m|dl|c|rt)$")
    continue()  # the C library's own
  elseif(lib STREQUAL "z")
    continue()  # zlib's archive comes with Tcl (ZLIB_STATIC_LIB)
  endif()
  find_library(TK_X_ARCHIVE_${lib} lib${lib}.a)
  if(NOT TK_X_ARCHIVE_${lib})
    message(FATAL_ERROR "lib${lib}.a is not installed: Tk's X libraries are linked statically "
                        "(run tools/install-deps.sh)")
  endif()
  list(APPEND TK_X_ARCHIVES ${TK_X_ARCHIVE_${lib}})
endforeach()
list(REMOVE_DUPLICATES TK_X_ARCHIVES)
# Archives that refer to each other: let the linker go round the group.
set(TK_X_LINK "-Wl,--start-group" ${TK_X_ARCHIVES} "-Wl,--end-group" ${ZLIB_STATIC_LIB} Threads::Threads m)
file(STRINGS ${TK_INCLUDE_DIR}/tk.h TK_PATCH_LINE REGEX "^#define TK_PATCH_LEVEL")
string(REGEX MATCH "[0-9]+\\.[0-9]+[.ab][0-9]+" TK_PATCH_LEVEL "${TK_PATCH_LINE}")
string(REGEX MATCH "^[0-9]+\\.[0-9]+" TK_VERSION "${TK_PATCH_LEVEL}")

# The script libraries to pack.
find_path(TCL_SCRIPT_DIR init.tcl PATHS /usr/share/tcltk/tcl8.6 REQUIRED NO_DEFAULT_PATH)
find_path(TK_SCRIPT_DIR tk.tcl PATHS /usr/share/tcltk/tk${TK_VERSION} REQUIRED NO_DEFAULT_PATH)
find_file(TK_PKG_INDEX pkgIndex.tcl PATHS /usr/lib/tcltk/${CMAKE_LIBRARY_ARCHITECTURE}/tk${TK_VERSION}
          REQUIRED NO_DEFAULT_PATH)

# tclvfs: the installed library directory gives its version, its script
# library and its shared library, whose bytes vfsLibrary.cpp embeds and
# loads from memory at start-up.
file(GLOB VFS_DIRS LIST_DIRECTORIES true /usr/lib/tcltk/${CMAKE_LIBRARY_ARCHITECTURE}/vfs[0-9]*)
list(SORT VFS_DIRS)
list(POP_BACK VFS_DIRS VFS_DIR)
if(NOT VFS_DIR)
  message(FATAL_ERROR "tclvfs is not installed (package tcl-vfs)")
endif()
get_filename_component(VFS_DIR_NAME ${VFS_DIR} NAME)
string(REGEX REPLACE "^vfs" "" VFS_VERSION ${VFS_DIR_NAME})
find_library(VFS_SHARED_LIB vfs${VFS_VERSION} PATHS ${VFS_DIR} REQUIRED NO_DEFAULT_PATH)

# The pre-init and init scripts become text constants of qojInit.cpp.
set(SHELL_SCRIPT_DIR ${CMAKE_SOURCE_DIR}/shell/scripts)
file(READ ${SHELL_SCRIPT_DIR}/preinit.tcl ZORVIK_PREINIT_SCRIPT)
file(READ ${SHELL_SCRIPT_DIR}/init.tcl ZORVIK_INIT_SCRIPT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${SHELL_SCRIPT_DIR}/preinit.tcl ${SHELL_SCRIPT_DIR}/init.tcl)
configure_file(${SHELL_SCRIPT_DIR}/startupScripts.h.in
               ${CMAKE_BINARY_DIR}/generated/startupScripts.h @ONLY)

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shell/*.cpp)
add_executable(zorvik ${SHELL_SOURCES})
target_include_directories(zorvik PRIVATE ${CMAKE_BINARY_DIR}/generated ${TK_INCLUDE_DIR})
target_link_libraries(zorvik PRIVATE quelm_engine ${TK_STATIC_LIB} ${TK_X_LINK})
# Two shared libraries are carried inside (shell/memLibrary.h): tclvfs's,
# loaded at start-up, and GCC's unwinder libgcc_s, which glibc needs to end
# a thread and which is loaded only then, when the machine has none
# (shell/threadExit.cpp, through the wrapped pthread_exit).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s.so.1
                OUTPUT_VARIABLE UNWIND_SHARED_LIB OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(UNWIND_SHARED_LIB "${UNWIND_SHARED_LIB}" REALPATH)
if(NOT EXISTS ${UNWIND_SHARED_LIB})
  message(FATAL_ERROR "libgcc_s.so.1 not found (${CMAKE_CXX_COMPILER} -print-file-name)")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/shell/vfsLibrary.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZORVIK_VFS_LIBRARY=\"${VFS_SHARED_LIB}\""
  OBJECT_DEPENDS ${VFS_SHARED_LIB})
set_source_files_properties(${CMAKE_SOURCE_DIR}/shell/threadExit.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZORVIK_UNWIND_LIBRARY=\"${UNWIND_SHARED_LIB}\""
  OBJECT_DEPENDS ${UNWIND_SHARED_LIB})
target_link_options(zorvik PRIVATE -Wl,--wrap=pthread_exit)
# Every global symbol is exported, so that extensions loaded at run time
# bind to the Tcl, Tk and engine functions inside, and to Zlib_Init of the
# stand-alone zlib package (shell/zlibcmd.cpp), which nothing here calls.
set_target_properties(zorvik PROPERTIES ENABLE_EXPORTS ON)
# A position-dependent executable starts without relocating itself.
target_link_options(zorvik PRIVATE -no-pie)
# The C++ runtime is linked in too: the shared libstdc++ brings some five
# thousand relocations that the loader would resolve at every start, about a
# sixth of tclsh's whole start-up time.  Its symbols stay out of the exported
# set, so that an extension loaded later still binds to its own C++ runtime.
# The sanitizer builds keep the shared one, so that the sanitizer runtime
# still sees every operator new and delete.
if(NOT ZORVIK_SANITIZE AND NOT ZORVIK_FUZZ)
  target_link_options(zorvik PRIVATE -static-libstdc++ -static-libgcc
                      -Wl,--exclude-libs,libstdc++.a:libgcc.a:libgcc_eh.a)
endif()

# What goes into the archive, as commands of pack.tcl.  Written only when it
# changes, so that an unchanged configuration does not repack.
file(GLOB QUELM_LIBRARY_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/library/*)
file(GLOB DRIVER_SCRIPTS CONFIGURE_DEPENDS ${SHELL_SCRIPT_DIR}/*vfs.tcl)
# Modules are found only in the mount, as packages are (boot.tcl sets
# auto_path): when tm.tcl is loaded, in a trusted interpreter, its default
# module path holds the machine's places and those of TCL8_x_TM_PATH too, and
# the line appended to it keeps only the directories under the mount's lib.
# This runs where Tcl itself first sets the path, so it adds no command,
# alias or variable that a script could see or remove.
set(TM_PATH_IN_MOUNT [=[if {![interp issafe]} {apply {{lib} {foreach dir [::tcl::tm::path list] {if {[string first $lib/ $dir] != 0} {::tcl::tm::path remove $dir}}}} [file dirname [info library]]}]=])
set(ARCHIVE_MANIFEST "# archive contents, written by cmake/shell.cmake\n")
string(APPEND ARCHIVE_MANIFEST
  "addFile boot.tcl {${SHELL_SCRIPT_DIR}/boot.tcl}\n"
  "addFile zorvik.ico {${SHELL_SCRIPT_DIR}/zorvik.ico}\n"
  "addTree lib/tcl8.6 {${TCL_SCRIPT_DIR}} {tcl8 *.c}\n"
  "appendLine lib/tcl8.6/tm.tcl {${TM_PATH_IN_MOUNT}}\n"
  "addModules lib/tcl8 {${TCL_SCRIPT_DIR}/tcl8}\n"
  "addTree lib/vfs${VFS_VERSION} {${VFS_DIR}} {*.so}\n"
  "appendLine lib/vfs${VFS_VERSION}/pkgIndex.tcl {package ifneeded vfs ${VFS_VERSION} {load {} vfs}}\n")
foreach(f ${QUELM_LIBRARY_FILES} ${DRIVER_SCRIPTS})
  get_filename_component(name ${f} NAME)
  string(APPEND ARCHIVE_MANIFEST "addFile lib/quxol4.1/${name} {${f}}\n")
endforeach()
string(APPEND ARCHIVE_MANIFEST
  "addTree lib/tk${TK_VERSION} {${TK_SCRIPT_DIR}} {*.c}\n"
  "addFile lib/tk${TK_VERSION}/pkgIndex.tcl {${TK_PKG_INDEX}}\n"
  "appendLine lib/tk${TK_VERSION}/pkgIndex.tcl {package ifneeded Tk ${TK_PATCH_LEVEL} {load {} Tk}}\n")
set(ARCHIVE_MANIFEST_FILE ${CMAKE_BINARY_DIR}/archive-manifest.tcl)
file(CONFIGURE OUTPUT ${ARCHIVE_MANIFEST_FILE} CONTENT "${ARCHIVE_MANIFEST}" @ONLY)

set(PACK_SCRIPT ${SHELL_SCRIPT_DIR}/pack.tcl)
set_property(TARGET zorvik PROPERTY LINK_DEPENDS
             ${PACK_SCRIPT} ${ARCHIVE_MANIFEST_FILE} ${SHELL_SCRIPT_DIR}/boot.tcl
             ${SHELL_SCRIPT_DIR}/zorvik.ico ${QUELM_LIBRARY_FILES} ${DRIVER_SCRIPTS})
set(ZORVIK_BARE ${CMAKE_BINARY_DIR}/zorvik-bare)
add_custom_command(TARGET zorvik POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zorvik> ${ZORVIK_BARE}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${ZORVIK_BARE} -init- ${PACK_SCRIPT} ${ARCHIVE_MANIFEST_FILE} ${ZORVIK_BARE}
          $<TARGET_FILE:zorvik>.packed
  COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:zorvik>.packed $<TARGET_FILE:zorvik>
  COMMENT "Appending the archive to zorvik"
  VERBATIM)
