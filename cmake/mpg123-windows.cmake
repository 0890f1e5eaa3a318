# libmpg123 for the Windows build: a static library built for the target from Debian 12's mpg123
# source with Debian's patches (the security fixes among them), which scripts/setup-debian.sh
# windows fetches and checks. The programs stay single files with no DLL beside them.
# Sets VELKARO_MPG123_LIBRARY and VELKARO_MPG123_INCLUDE_DIR, made by the target mpg123_build.
#
# It is built by mpg123's own configure and make, as Debian builds it, as an external project;
# only libmpg123, with no output modules. (The contributed CMake build in ports/cmake is meant for
# MSVC: under MinGW its config.h turns the C library's strcasecmp wrapper into a function that
# calls itself, and the library hangs on ID3v2 comments and on a decoder chosen by name.)
# --with-cpu=x86-64 builds the decoders Debian's amd64 library has (x86-64 and AVX, and the
# generic and dithered C ones) and picks one at run time by what the processor can do, so the
# library runs on any x86-64 Windows and decodes to float as the Linux build's library does.

# Where scripts/mpg123-source.sh puts it, by the same variables.
if(NOT "$ENV{VELKARO_MPG123_SOURCE}" STREQUAL "")
  set(default_source $ENV{VELKARO_MPG123_SOURCE})
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(default_source $ENV{XDG_CACHE_HOME}/velkaro/mpg123-source)
else()
  set(default_source $ENV{HOME}/.cache/velkaro/mpg123-source)
endif()
set(VELKARO_MPG123_SOURCE ${default_source} CACHE PATH
    "Debian's mpg123 source with its patches applied (scripts/setup-debian.sh windows)")

# scripts/mpg123-source.sh writes the Debian version here once the source is complete.
set(mpg123_stamp ${VELKARO_MPG123_SOURCE}/.velkaro-mpg123-source)
if(NOT EXISTS ${mpg123_stamp})
  message(FATAL_ERROR "No mpg123 source in ${VELKARO_MPG123_SOURCE}: the Windows build makes "
          "libmpg123 from Debian's source. Run scripts/setup-debian.sh windows (with "
          "VELKARO_MPG123_SOURCE set to this folder where it is not the default), or set "
          "-DVELKARO_MPG123_SOURCE to the folder it prepared.")
endif()
file(STRINGS ${mpg123_stamp} VELKARO_MPG123_VERSION LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mpg123_stamp})

include(ExternalProject)
find_program(VELKARO_MAKE NAMES make gmake REQUIRED)
cmake_host_system_information(RESULT mpg123_jobs QUERY NUMBER_OF_LOGICAL_CORES)
set(mpg123_dir ${PROJECT_BINARY_DIR}/mpg123)
set(VELKARO_MPG123_LIBRARY ${mpg123_dir}/lib/libmpg123.a)
# Only the public headers: the source folder beside them holds the library's private ones.
set(VELKARO_MPG123_INCLUDE_DIR ${mpg123_dir}/include)
ExternalProject_Add(mpg123_build
  SOURCE_DIR ${VELKARO_MPG123_SOURCE}
  PREFIX ${mpg123_dir}
  # Built beside the source, which stays as it was fetched.
  BINARY_DIR ${mpg123_dir}/build
  CONFIGURE_COMMAND <SOURCE_DIR>/configure --host=${VELKARO_MINGW_TRIPLE}
                    CC=${CMAKE_C_COMPILER} --disable-shared --enable-static
                    --with-cpu=x86-64 --disable-modules --with-audio=dummy
                    --with-default-audio=dummy --with-network=none
                    --disable-dependency-tracking
  BUILD_COMMAND ${VELKARO_MAKE} -j${mpg123_jobs} src/libmpg123/libmpg123.la
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mpg123_dir}/lib ${VELKARO_MPG123_INCLUDE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/src/libmpg123/.libs/libmpg123.a
          ${mpg123_dir}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/src/libmpg123/mpg123.h
          <SOURCE_DIR>/src/libmpg123/fmt123.h ${VELKARO_MPG123_INCLUDE_DIR}/
  # Ninja learns here that the link steps of what uses the library wait for this build.
  BUILD_BYPRODUCTS ${VELKARO_MPG123_LIBRARY}
  INSTALL_COMMAND ""
  TEST_COMMAND ""
  # Their output goes to logs under mpg123/src/mpg123_build-stamp/, shown where a step fails.
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)
# Another Debian version in the same folder builds anew.
ExternalProject_Add_StepDependencies(mpg123_build configure ${mpg123_stamp})

# What the packages carry beside the programs: the library's licence, and where it was built from.
configure_file(${VELKARO_MPG123_SOURCE}/COPYING ${mpg123_dir}/licence/libmpg123-COPYING.txt
               COPYONLY)
string(REGEX REPLACE "-[^-]*$" "" VELKARO_MPG123_UPSTREAM_VERSION ${VELKARO_MPG123_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/libmpg123.txt.in
               ${mpg123_dir}/licence/libmpg123.txt @ONLY)
