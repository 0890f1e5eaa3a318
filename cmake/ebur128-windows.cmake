# libebur128 for the Windows build: a static library built for the target from Debian 12's
# libebur128 source, which scripts/setup-debian.sh windows fetches and checks (Debian applies no
# patches to it; see scripts/ebur128-source.sh). The programs stay single files with no DLL
# beside them. Sets VELKARO_EBUR128_LIBRARY and VELKARO_EBUR128_INCLUDE_DIR, made by the target
# ebur128_build.
#
# It is built by libebur128's own CMake, as Debian builds it, as an external project, for the
# same target as the program (the same toolchain file). MinGW-w64 has no <sys/queue.h>, so the
# library takes the copy it carries (ebur128/queue/sys/queue.h).

# Where scripts/ebur128-source.sh puts it, by the same variables.
if(NOT "$ENV{VELKARO_EBUR128_SOURCE}" STREQUAL "")
  set(default_source $ENV{VELKARO_EBUR128_SOURCE})
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_source $ENV{XDG_CACHE_HOME}/velkaro/ebur128-source)
else()
  set(default_source $ENV{HOME}/.cache/velkaro/ebur128-source)
endif()
set(VELKARO_EBUR128_SOURCE ${default_source} CACHE PATH
    "Debian's libebur128 source (scripts/setup-debian.sh windows)")

# scripts/ebur128-source.sh writes the Debian version here once the source is complete.
set(ebur128_stamp ${VELKARO_EBUR128_SOURCE}/.velkaro-ebur128-source)
if(NOT EXISTS ${ebur128_stamp})
  message(FATAL_ERROR "No libebur128 source in ${VELKARO_EBUR128_SOURCE}: the Windows build "
          "makes libebur128 from Debian's source. Run scripts/setup-debian.sh windows (with "
          "VELKARO_EBUR128_SOURCE set to this folder where it is not the default), or set "
          "-DVELKARO_EBUR128_SOURCE to the folder it prepared.")
endif()
file(STRINGS ${ebur128_stamp} VELKARO_EBUR128_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ebur128_stamp})

include(ExternalProject)
set(ebur128_dir ${PROJECT_BINARY_DIR}/ebur128)
set(VELKARO_EBUR128_LIBRARY ${ebur128_dir}/lib/libebur128.a)
set(VELKARO_EBUR128_INCLUDE_DIR ${ebur128_dir}/include)
# A toolchain file named by a relative path is looked for where CMake looks for it: in the build
# folder, then in the source folder.
get_filename_component(ebur128_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE
                       BASE_DIR ${PROJECT_BINARY_DIR})
if(NOT EXISTS ${ebur128_toolchain})
  get_filename_component(ebur128_toolchain ${CMAKE_TOOLCHAIN_FILE} ABSOLUTE
                         BASE_DIR ${PROJECT_SOURCE_DIR})
endif()
ExternalProject_Add(ebur128_build
  SOURCE_DIR ${VELKARO_EBUR128_SOURCE}
  PREFIX ${ebur128_dir}
  # Built beside the source, which stays as it was fetched.
  BINARY_DIR ${ebur128_dir}/build
  # Optimised as Debian's library is (-O2, and no build type's flags on top).
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${ebur128_toolchain}
             -DCMAKE_BUILD_TYPE=None
             -DCMAKE_C_FLAGS=-O2
             -DBUILD_SHARED_LIBS=OFF
             -DENABLE_INTERNAL_QUEUE_H=ON
             -DCMAKE_INSTALL_PREFIX=${ebur128_dir}
             -DCMAKE_INSTALL_LIBDIR=lib
             -DCMAKE_INSTALL_INCLUDEDIR=include
  # Installed as part of the build, the library into ebur128/lib and its one header into
  # ebur128/include, so that the build step makes what its byproduct names.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
  # Ninja learns here that the link steps of what uses the library wait for this build.
  BUILD_BYPRODUCTS ${VELKARO_EBUR128_LIBRARY}
  INSTALL_COMMAND ""
  TEST_COMMAND ""
  # Their output goes to logs under ebur128/src/ebur128_build-stamp/, shown where a step fails.
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)
# Another Debian version in the same folder builds anew.
ExternalProject_Add_StepDependencies(ebur128_build configure ${ebur128_stamp})

# What the packages carry beside the programs: the library's licence (MIT, whose notice must go
# with every copy, the static one in the programs too), and where it was built from.
configure_file(${VELKARO_EBUR128_SOURCE}/COPYING ${ebur128_dir}/licence/libebur128-COPYING.txt
               COPYONLY)
string(REGEX REPLACE "-[^-]*$" "" VELKARO_EBUR128_UPSTREAM_VERSION ${VELKARO_EBUR128_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/libebur128.txt.in
               ${ebur128_dir}/licence/libebur128.txt @ONLY)
