# The native Windows build, cross-compiled with cmake/mingw-w64-x86_64.cmake: the same engine
# and handlers as on Linux over the Win32 adapters, and their tests run through Wine.
enable_language(RC)

# One velkaro.exe with no DLLs beside it, not even the compiler's own runtime.
add_link_options(-static)
# The tests start the program, so every executable lands in one folder.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

add_library(velkaro_ports INTERFACE)
target_include_directories(velkaro_ports INTERFACE ${PROJECT_SOURCE_DIR})

add_subdirectory(trim)
add_subdirectory(ui)
add_subdirectory(platform/win32)
add_subdirectory(app/win32)

if(VELKARO_BUILD_TESTS)
  enable_testing()
  # Debian ships GoogleTest's sources; they are built here for the target.
  set(VELKARO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VELKARO_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  # The tests are listed when CTest runs them, inside the test environment's Wine prefix,
  # rather than at build time.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  add_subdirectory(tests/support)
  add_subdirectory(tests/trim)
  add_subdirectory(tests/ui)
  add_subdirectory(tests/win32)
endif()
