// What the tests of the Windows platform's decisions share: the scripted
// entries they set up, and the texts they compare against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fakes/fake_system_calls.h"
#include "platform/win32/win32_paths.h"
#include "platform/win32/win32_text.h"

namespace mklinks::win32 {

using test::ScriptedCalls;
using test::ScriptedEntry;

using Log = std::vector<std::string>;

// "operation|reason", or "none".
inline std::string Failure(const OsError& error) {
  return error ? error->operation.value_or("") + "|" + error->reason : "none";
}

inline ScriptedEntry File(std::uint32_t serial, std::uint32_t indexLow, std::uint32_t attributes = 0x20) {
  ScriptedEntry entry;
  entry.information.attributes = attributes;
  entry.information.volumeSerial = serial;
  entry.information.fileIndexLow = indexLow;
  return entry;
}

inline ScriptedEntry Reparse(std::uint32_t tag, std::uint32_t attributes) {
  ScriptedEntry entry = File(1, 99, attributes | 0x400);
  entry.tag = tag;
  return entry;
}

inline const std::string kNotFound = "The system cannot find the file specified.";
inline const std::string kPathNotFound = "The system cannot find the path specified.";

inline const std::string kIdInfo = "GetFileInformationByHandleEx FileIdInfo";
inline const std::string kTagInfo = "GetFileInformationByHandleEx FileAttributeTagInfo";

// The UTF-8 form of the path handed to the system.
inline std::string Path(std::string_view path) { return Utf16ToUtf8(SystemPath(path)); }

}  // namespace mklinks::win32
