# Cross build for Windows x86-64 with Debian's clang in place of GCC: the
# MinGW-w64 toolchain of mingw-w64-x86_64.toolchain.cmake (its headers, its
# libraries, the posix-thread libstdc++, Wine for the tests), compiled by
# clang and linked by lld. The windows-clang preset uses it.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.toolchain.cmake")

# Clang looks for MinGW's libstdc++ under lib/gcc/<triple>/<version> beside
# the target's headers, and takes only a version it can parse: Debian's
# directory is named 12-posix. A root of two links in the build tree gives
# it that layout, and as the sysroot keeps the host's own headers out of
# the search. The links are made anew whenever this file is read (each
# try_compile project gets a root of its own), so they follow the
# installed GCC.
set(mklinks_mingw_gcc x86_64-w64-mingw32-g++-posix)
execute_process(COMMAND ${mklinks_mingw_gcc} -dumpversion RESULT_VARIABLE mklinks_mingw_status
                OUTPUT_VARIABLE mklinks_mingw_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${mklinks_mingw_gcc} -print-libgcc-file-name
                OUTPUT_VARIABLE mklinks_mingw_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[0-9.]+" mklinks_mingw_version "${mklinks_mingw_version}")
if(NOT mklinks_mingw_status EQUAL 0 OR mklinks_mingw_version STREQUAL "" OR NOT EXISTS "${mklinks_mingw_libgcc}")
  message(FATAL_ERROR "${mklinks_mingw_gcc} was not found or did not say its version and libgcc "
                      "(Debian: apt-get install g++-mingw-w64-x86-64-posix)")
endif()
get_filename_component(mklinks_mingw_gcc_directory "${mklinks_mingw_libgcc}" DIRECTORY)
set(mklinks_mingw_root "${CMAKE_BINARY_DIR}/mingw-root")
file(MAKE_DIRECTORY "${mklinks_mingw_root}/lib/gcc/x86_64-w64-mingw32")
file(CREATE_LINK "${mklinks_mingw_gcc_directory}"
     "${mklinks_mingw_root}/lib/gcc/x86_64-w64-mingw32/${mklinks_mingw_version}" SYMBOLIC)
file(CREATE_LINK /usr/x86_64-w64-mingw32 "${mklinks_mingw_root}/x86_64-w64-mingw32" SYMBOLIC)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_SYSROOT "${mklinks_mingw_root}")
# -pthread brings in winpthreads, which that libstdc++ needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread")
