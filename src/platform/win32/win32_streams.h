// The standard streams on Windows when they are files or pipes: whether
// standard input is a pipe (a Cygwin or MSYS2 pty is not), reading it, and
// writing standard output and error, waiting out non-blocking pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win32/win32_calls.h"

namespace mklinks::win32 {

// Whether a pipe's name (as GetFileInformationByHandleEx FileNameInfo gives
// it, UTF-8) is one of a Cygwin or MSYS2 pty (mintty, Git Bash):
// \msys-<hex>-pty<N>-from-master, \cygwin-<hex>-pty<N>-to-master, and the
// same with a further "-..." part.
bool IsPtyPipeName(std::string_view name);

// The pipe test of standard input: the invalid-handle value has no stream at
// all; an unknown file type fails; only a pipe is a pipe, and a Cygwin or
// MSYS2 pty, a pipe to the system, is a terminal to its user.
OsResult<bool> StdinIsPipe(SystemCalls& calls, SystemCalls::Handle input, bool invalidHandle);

// Reads standard input: the end of the pipe is the end of input; a
// non-blocking pipe (the MSYS2 runtime makes them) that is empty for now is
// waited on; a message longer than the buffer comes in parts.
OsResult<std::size_t> ReadInput(SystemCalls& calls, SystemCalls::Handle input, char* buffer, std::size_t size);

// Writes all of bytes to a file or pipe: a non-blocking pipe that is full for
// now is waited on as ReadInput waits on an empty one. Gives up when the
// reader has gone or the write fails, answering the system's code (the
// caller decides whether that is told); kErrorSuccess when all is written.
std::uint32_t WriteOutput(SystemCalls& calls, SystemCalls::Handle output, std::string_view bytes);

}  // namespace mklinks::win32
