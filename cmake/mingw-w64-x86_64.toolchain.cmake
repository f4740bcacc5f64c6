# Cross build for Windows x86-64 with Debian's MinGW-w64 (posix threads),
# tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every executable (the tool and its tests) carries its own C++ runtime,
# so it runs without MinGW's DLLs beside it, under Wine as on Windows.

# Debian installs the 64-bit loader outside PATH.
find_program(MKLINKS_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(MKLINKS_WINE64)
  get_filename_component(wine_directory "${MKLINKS_WINE64}" DIRECTORY)
  find_program(MKLINKS_WINESERVER NAMES wineserver64 wineserver PATHS "${wine_directory}" /usr/lib/wine /usr/bin
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  # Wine gets a prefix of its own in the build tree, never the user's
  # ~/.wine, whoever starts the tests (ctest, a preset, CI as root); it
  # stays quiet, and does not offer to install Mono or Gecko.
  set(MKLINKS_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPREFIX=${MKLINKS_WINE_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
      "${MKLINKS_WINE64}")
endif()
