# libcue for the Windows build: a static library built for the target from Debian 12's libcue
# source with Debian's patch (a security fix), which scripts/setup-debian.sh windows fetches and
# checks (scripts/cue-source.sh). The programs stay single files with no DLL beside them.
# Sets VELKARO_CUE_LIBRARY and VELKARO_CUE_INCLUDE_DIR, made by the target cue_build.
#
# It is built by libcue's own CMake, as Debian builds it, as an external project, for the same
# target as the program (the same toolchain file). Its scanner and parser are made at build time
# by the host's flex and bison, as Debian's are; only the library is built, not libcue's own
# test programs.

# Where scripts/cue-source.sh puts it, by the same variables.
if(NOT "$ENV{VELKARO_CUE_SOURCE}" STREQUAL "")
  set(default_source $ENV{VELKARO_CUE_SOURCE})
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_source $ENV{XDG_CACHE_HOME}/velkaro/cue-source)
else()
  set(default_source $ENV{HOME}/.cache/velkaro/cue-source)
endif()
set(VELKARO_CUE_SOURCE ${default_source} CACHE PATH
    "Debian's libcue source with its patch applied (scripts/setup-debian.sh windows)")

# scripts/cue-source.sh writes the Debian version here once the source is complete.
set(cue_stamp ${VELKARO_CUE_SOURCE}/.velkaro-cue-source)
if(NOT EXISTS ${cue_stamp})
  message(FATAL_ERROR "No libcue source in ${VELKARO_CUE_SOURCE}: the Windows build makes "
          "libcue from Debian's source. Run scripts/setup-debian.sh windows (with "
          "VELKARO_CUE_SOURCE set to this folder where it is not the default), or set "
          "-DVELKARO_CUE_SOURCE to the folder it prepared.")
endif()
file(STRINGS ${cue_stamp} VELKARO_CUE_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cue_stamp})

# The scanner and the parser are generated on the host.
find_program(VELKARO_FLEX NAMES flex REQUIRED)
find_program(VELKARO_BISON NAMES bison REQUIRED)

include(ExternalProject)
set(cue_dir ${PROJECT_BINARY_DIR}/cue)
set(VELKARO_CUE_LIBRARY ${cue_dir}/lib/libcue.a)
set(VELKARO_CUE_INCLUDE_DIR ${cue_dir}/include)
# A toolchain file named by a relative path is looked for where CMake looks for it: in the build
# folder, then in the source folder.
get_filename_component(cue_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE
                       BASE_DIR ${PROJECT_BINARY_DIR})
if(NOT EXISTS ${cue_toolchain})
  get_filename_component(cue_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE
                         BASE_DIR ${PROJECT_SOURCE_DIR})
endif()
ExternalProject_Add(cue_build
  SOURCE_DIR ${VELKARO_CUE_SOURCE}
  PREFIX ${cue_dir}
  # Built beside the source, which stays as it was fetched.
  BINARY_DIR ${cue_dir}/build
  # Optimised as Debian's library is (-O2, and no build type's flags on top).
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${cue_toolchain}
             -DCMAKE_BUILD_TYPE=None
             -DCMAKE_C_FLAGS=-O2
             -DBUILD_SHARED_LIBS=OFF
             -DFLEX_EXECUTABLE=${VELKARO_FLEX}
             -DBISON_EXECUTABLE=${VELKARO_BISON}
             -DCMAKE_INSTALL_PREFIX=${cue_dir}
             -DCMAKE_INSTALL_LIBDIR=lib
             -DCMAKE_INSTALL_INCLUDEDIR=include
  # Only the library is built, then installed as part of the build: the library into cue/lib and
  # its one header into cue/include, so that the build step makes what its byproduct names.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target cue
  COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
  # Ninja learns here that the link steps of what uses the library wait for this build.
  BUILD_BYPRODUCTS ${VELKARO_CUE_LIBRARY}
  INSTALL_COMMAND ""
  TEST_COMMAND ""
  # Their output goes to logs under cue/src/cue_build-stamp/, shown where a step fails.
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)
# Another Debian version in the same folder builds anew.
ExternalProject_Add_StepDependencies(cue_build configure ${cue_stamp})

# What the packages carry beside the programs: the library's licence (its LICENSE file: the GNU
# GPL version 2, with a note on which of its files are under it), and where it was built from.
configure_file(${VELKARO_CUE_SOURCE}/LICENSE ${cue_dir}/licence/libcue-LICENSE.txt COPYONLY)
string(REGEX REPLACE "-[^-]*$" "" VELKARO_CUE_UPSTREAM_VERSION ${VELKARO_CUE_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/libcue.txt.in
               ${cue_dir}/licence/libcue.txt @ONLY)
