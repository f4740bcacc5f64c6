// Symbolic links on Windows: making one (CreateSymbolicLinkW's attempts and
// its long content), and reading the text of a link or junction back from
// its reparse data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_calls.h"
#include "platform/win32/win32_paths.h"

namespace mklinks::win32 {

// The text of the link a reparse data buffer (FSCTL_GET_REPARSE_POINT's
// answer) describes: a symbolic link's or junction's substitute name, the
// one the system follows, with the NT prefix \??\ turned into the Win32
// form (\??\C:\x is C:\x, \??\UNC\host\x is \\host\x, anything else
// \\?\...), so that a link mklinks made reads as the text it was given; a
// relative name as it is. Nothing for any other tag and for a buffer whose
// names lie outside it or outside the length its header gives.
std::optional<std::u16string> ReparseLinkText(const std::vector<unsigned char>& data);

// The stored text of the link or junction at path (ReparseLinkText), read
// through a handle of the entry itself. Failures carry the word of the step
// that failed ("CreateFile", "DeviceIoControl"); an entry that is no link
// or junction fails as "readlink".
OsResult<std::string> ReadLinkPath(SystemCalls& calls, std::string_view path, const HeldDirectory* held = nullptr);

// Whether a CreateSymbolicLinkW failure can come from content too long for
// the ordinary form, where long paths are not enabled. Microsoft documents
// the MAX_PATH limit of the content but not the code it fails with; these
// are the codes of a path conversion that fails: too long, an invalid
// name, a path not found, and an invalid parameter.
bool MayBeContentLength(std::uint32_t code);

// A file or directory symbolic link, by what content led to when it was
// examined, asked for in the unprivileged mode (Developer Mode); only where
// the system rejects that flag (ERROR_INVALID_PARAMETER) once more without
// it. The content is stored as written; only where the system refuses it
// for its length is it stored in the extended form.
OsError CreateSymlink(SystemCalls& calls, std::string_view content, std::string_view linkPath, bool directory,
                      const HeldDirectory* held = nullptr);

}  // namespace mklinks::win32
