# tcl-purify.cmake - the Tcl library of the sanitizer build: Debian's tcl8.6
# source package (unpacked into .deps/tcl8.6 by tools/install-deps.sh),
# built with -DPURIFY.
#
# Debian's libtcl8.6.a hands out Tcl_Obj storage from per-thread caches, and
# its threaded allocator keeps freed blocks of ckalloc for reuse, so neither
# AddressSanitizer nor LeakSanitizer sees a leaked or freed Tcl object.  With
# PURIFY every Tcl_Obj and every ckalloc is a malloc of its own, freed with
# free, and the thread allocator is compiled out.  Tcl_Exit then also
# finalises Tcl fully: it deletes the main interpreter before it closes the
# channels still open, and LeakSanitizer looks for leaks just before that
# (tcl-purify-exit.c).  Tcl itself is built with AddressSanitizer too, so
# that a read of freed memory inside Tcl (a Tcl_Obj freed by our code and
# then used by Tcl, say) is caught where it happens.  UBSan is left out of
# Tcl: it is for our code.
#
# The installed headers (/usr/include/tcl8.6) stay in use; they are checked
# to be the ones of this source, and the library is configured as Debian
# configures its own (threads, prefix, library and package paths), but
# static.  The result is the imported target tcl_purify: libtcl8.6.a, with
# libtclstub8.6.a after it for Tk and the other stub-enabled code.  It is
# built once per build directory and source version, in
# tcl-purify/VERSION/, and again only when its configure command changes.
#
# In:  TCL_INCLUDE_DIR.   Out: the target tcl_purify.

set(ZORVIK_TCL_SOURCE_DIR ${CMAKE_SOURCE_DIR}/.deps/tcl8.6 CACHE PATH
    "Debian's tcl8.6 source tree, for the sanitizer build's Tcl")
set(tcl_src ${ZORVIK_TCL_SOURCE_DIR})
if(NOT EXISTS ${tcl_src}/unix/configure OR NOT EXISTS ${tcl_src}/debian/changelog)
  message(FATAL_ERROR "The sanitizer build needs the tcl8.6 source in ${tcl_src}: "
                      "run tools/install-deps.sh")
endif()

# The source package's version, from its changelog: "tcl8.6 (VERSION) ...".
file(STRINGS ${tcl_src}/debian/changelog tcl_changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)]+)\\)" tcl_match "${tcl_changelog_head}")
set(TCL_SOURCE_VERSION ${CMAKE_MATCH_1})
if(NOT TCL_SOURCE_VERSION)
  message(FATAL_ERROR "No version in the first line of ${tcl_src}/debian/changelog")
endif()
# A newly fetched source or newly installed headers configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${tcl_src}/debian/changelog ${TCL_INCLUDE_DIR}/tcl.h)

# The source must be the one the installed headers come from: same patch
# level, and every installed Tcl header equal to the source's own.
function(tcl_patch_level header out)
  file(STRINGS ${header} line REGEX "^#define[ \t]+TCL_PATCH_LEVEL")
  string(REGEX MATCH "\"([^\"]+)\"" match "${line}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
tcl_patch_level(${TCL_INCLUDE_DIR}/tcl.h tcl_installed_level)
tcl_patch_level(${tcl_src}/generic/tcl.h tcl_source_level)
if(NOT tcl_installed_level STREQUAL tcl_source_level)
  message(FATAL_ERROR "The Tcl source in ${tcl_src} is Tcl ${tcl_source_level} "
                      "(package ${TCL_SOURCE_VERSION}), the installed headers in "
                      "${TCL_INCLUDE_DIR} are Tcl ${tcl_installed_level}: "
                      "run tools/install-deps.sh to fetch the matching source")
endif()
file(GLOB tcl_installed_headers ${TCL_INCLUDE_DIR}/tcl*.h)
foreach(header ${tcl_installed_headers})
  get_filename_component(name ${header} NAME)
  file(SHA256 ${header} installed_hash)
  if(EXISTS ${tcl_src}/generic/${name})
    file(SHA256 ${tcl_src}/generic/${name} source_hash)
  else()
    set(source_hash "")
  endif()
  if(NOT installed_hash STREQUAL source_hash)
    message(FATAL_ERROR "${header} differs from ${tcl_src}/generic/${name}: the Tcl "
                        "source (package ${TCL_SOURCE_VERSION}) is not the one of the "
                        "installed headers; run tools/install-deps.sh")
  endif()
endforeach()

# Debian's own configuration, from its tclConfig.sh and script library.
find_file(TCL_DEBIAN_CONFIG tclConfig.sh PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/tcl8.6
          REQUIRED NO_DEFAULT_PATH)
file(STRINGS ${TCL_DEBIAN_CONFIG} tcl_pkg_path_line REGEX "^TCL_PACKAGE_PATH=")
string(REGEX REPLACE "^TCL_PACKAGE_PATH='(.*)'$" "\\1" tcl_package_path "${tcl_pkg_path_line}")
string(REGEX REPLACE "[ \t]+" " " tcl_package_path "${tcl_package_path}")
find_path(TCL_SCRIPT_DIR init.tcl PATHS /usr/share/tcltk/tcl8.6 REQUIRED NO_DEFAULT_PATH)

set(tcl_cflags "-g -fno-omit-frame-pointer -fPIC -DPURIFY -fsanitize=address")
set(tcl_ldflags "-fsanitize=address")
set(tcl_build_dir ${CMAKE_BINARY_DIR}/tcl-purify/${TCL_SOURCE_VERSION})
set(tcl_purify_lib ${tcl_build_dir}/libtcl8.6.a)
set(tcl_purify_stub_lib ${tcl_build_dir}/libtclstub8.6.a)
# Tcl's make runs from a logging script, outside the jobs of the outer
# build: it gets its own, one a core.
cmake_host_system_information(RESULT tcl_jobs QUERY NUMBER_OF_LOGICAL_CORES)

include(ExternalProject)
# Configure's test programs and anything run during the build are
# instrumented: their leaks at exit are not of interest.
ExternalProject_Add(tcl_purify_build
  SOURCE_DIR ${tcl_src}
  BINARY_DIR ${tcl_build_dir}
  PREFIX ${CMAKE_BINARY_DIR}/tcl-purify
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    CC=${CMAKE_C_COMPILER} CFLAGS=${tcl_cflags} LDFLAGS=${tcl_ldflags}
    TCL_LIBRARY=${TCL_SCRIPT_DIR} TCL_PACKAGE_PATH=${tcl_package_path}
    <SOURCE_DIR>/unix/configure --prefix=/usr
      --libdir=/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} --includedir=${TCL_INCLUDE_DIR}
      --enable-threads --disable-shared --enable-dll-unloading --disable-rpath
      --without-tzdata
  BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS ASAN_OPTIONS=detect_leaks=0
    make -j${tcl_jobs} libtcl8.6.a libtclstub8.6.a
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${tcl_purify_lib} ${tcl_purify_stub_lib}
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)

# The leak check at the start of Tcl_Exit: see tcl-purify-exit.c.
add_library(tcl_purify_exit STATIC ${CMAKE_CURRENT_LIST_DIR}/tcl-purify-exit.c)
target_include_directories(tcl_purify_exit PRIVATE ${TCL_INCLUDE_DIR})

add_library(tcl_purify_stub STATIC IMPORTED)
set_target_properties(tcl_purify_stub PROPERTIES IMPORTED_LOCATION ${tcl_purify_stub_lib})
add_library(tcl_purify STATIC IMPORTED)
set_target_properties(tcl_purify PROPERTIES IMPORTED_LOCATION ${tcl_purify_lib}
                      INTERFACE_LINK_LIBRARIES "tcl_purify_stub;tcl_purify_exit"
                      INTERFACE_LINK_OPTIONS "-Wl,--wrap=Tcl_Exit")
add_dependencies(tcl_purify tcl_purify_build)
add_dependencies(tcl_purify_stub tcl_purify_build)
message(STATUS "Sanitizer build: Tcl ${TCL_SOURCE_VERSION} with PURIFY, built in ${tcl_build_dir}")
