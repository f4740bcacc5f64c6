// Link creation and link contents.
#include "platform/win32/win32_links.h"

#include <algorithm>
#include <utility>

#include "platform/win32/win32_text.h"

namespace mklinks::win32 {
namespace {

// Offsets in a reparse data buffer (winnt.h's REPARSE_DATA_BUFFER): the tag,
// then for both links and junctions the substitute and print names' offset
// and length in bytes, counted from the path buffer, which a link's flags
// word comes before.
constexpr std::size_t kReparseNamesAt = 8;
constexpr std::size_t kSymlinkPathBufferAt = 20;
constexpr std::size_t kMountPointPathBufferAt = 16;

std::uint32_t LittleEndian(const std::vector<unsigned char>& data, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{data[at + i]} << (8 * i);
  return value;
}

// The name of length bytes at offset in the path buffer that starts at
// base, or nothing when it does not lie inside data.
std::optional<std::u16string> NameAt(const std::vector<unsigned char>& data, std::size_t base, std::size_t offset,
                                     std::size_t length) {
  if (length % 2 != 0 || base + offset + length > data.size()) return std::nullopt;
  std::u16string name;
  for (std::size_t at = base + offset; at < base + offset + length; at += 2) {
    name.push_back(static_cast<char16_t>(LittleEndian(data, at, 2)));
  }
  return name;
}

}  // namespace

std::optional<std::u16string> ReparseLinkText(const std::vector<unsigned char>& answer) {
  if (answer.size() < kReparseNamesAt + 8) return std::nullopt;
  // The header's length field counts the bytes after the first eight; the
  // names must lie within both it and the answer.
  std::size_t length = std::min<std::size_t>(answer.size(), kReparseNamesAt + LittleEndian(answer, 4, 2));
  const std::vector<unsigned char> data(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length));
  if (data.size() < kReparseNamesAt + 8) return std::nullopt;
  std::uint32_t tag = LittleEndian(data, 0, 4);
  std::size_t base;
  if (tag == kReparseTagSymlink) {
    base = kSymlinkPathBufferAt;
  } else if (tag == kReparseTagMountPoint) {
    base = kMountPointPathBufferAt;
  } else {
    return std::nullopt;
  }
  // The substitute name is the one the system follows; the print name is
  // only what tools show, and need not agree with it.
  std::optional<std::u16string> substitute =
      NameAt(data, base, LittleEndian(data, kReparseNamesAt, 2), LittleEndian(data, kReparseNamesAt + 2, 2));
  std::optional<std::u16string> print =
      NameAt(data, base, LittleEndian(data, kReparseNamesAt + 4, 2), LittleEndian(data, kReparseNamesAt + 6, 2));
  if (!substitute || !print) return std::nullopt;
  const std::u16string_view name = *substitute;
  if (name.substr(0, 4) != u"\\??\\") return std::u16string(name);
  const std::u16string_view rest = name.substr(4);
  if (rest.size() >= 2 && rest[1] == u':') return std::u16string(rest);  // \??\C:...
  // Each form built by appending to its prefix: GCC 12 at -O3 warns falsely
  // (-Wrestrict) about a replace in place and about prefix + substr.
  const bool share = rest.substr(0, 4) == u"UNC\\";
  std::u16string form(share ? u"\\" : u"\\\\?\\");
  form.append(share ? rest.substr(3) : rest);
  return form;
}

OsResult<std::string> ReadLinkPath(SystemCalls& calls, std::string_view path, const HeldDirectory* held) {
  if (path.empty()) return {{}, CallFailure(calls, "readlink", kErrorPathNotFound)};
  if (HoldsNul(path)) return {{}, InvalidArgument("readlink")};
  SystemCalls::Handle handle = nullptr;
  if (std::uint32_t code = calls.OpenForMetadata(SystemPath(path, held), !EntryQueryFollows(path), handle)) {
    return {{}, CallFailure(calls, "CreateFile", code)};
  }
  HandleCloser closer(calls, handle);
  std::vector<unsigned char> data;
  if (std::uint32_t code = calls.QueryReparsePoint(handle, data)) {
    // A file or directory without a reparse point is no link either.
    return {{}, CallFailure(calls, code == kErrorNotAReparsePoint ? "readlink" : "DeviceIoControl", code)};
  }
  std::optional<std::u16string> text = ReparseLinkText(data);
  if (!text) return {{}, CallFailure(calls, "readlink", kErrorNotAReparsePoint)};
  return {Utf16ToUtf8(*text), std::nullopt};
}

bool MayBeContentLength(std::uint32_t code) {
  return code == kErrorFilenameExcedRange || code == kErrorInvalidName || code == kErrorPathNotFound ||
         code == kErrorInvalidParameter;
}

OsError CreateSymlink(SystemCalls& calls, std::string_view content, std::string_view linkPath, bool directory,
                      const HeldDirectory* held) {
  if (HoldsNul(content) || HoldsNul(linkPath)) return InvalidArgument("symlink");
  // The content is stored as written where the system takes it: readers of
  // the link see the source the user gave. Where long paths are not
  // enabled, content too long for the ordinary form is refused; then, and
  // only where the extended form names the same entry, that form is stored.
  std::u16string systemContent = Utf8ToUtf16(content);
  std::u16string extendedContent = SystemPath(content);
  bool extendable = extendedContent != systemContent;
  std::u16string systemLink = SystemPath(linkPath, held);
  auto attempt = [&](std::uint32_t flags) {
    std::uint32_t code = calls.MakeSymbolicLink(systemLink, systemContent, flags);
    if (code != kErrorSuccess && extendable && MayBeContentLength(code)) {
      systemContent = extendedContent;
      extendable = false;
      code = calls.MakeSymbolicLink(systemLink, systemContent, flags);
    }
    return code;
  };
  const std::uint32_t kind = directory ? kSymlinkFlagDirectory : 0;
  std::uint32_t code = attempt(kind | kSymlinkFlagAllowUnprivilegedCreate);
  // Only a system that rejects the unprivileged flag itself (Windows 10
  // before 1703) is asked again without it. Any other failure is the
  // answer: without the privilege a second call would fail for that alone
  // and hide why the first one failed.
  if (code == kErrorInvalidParameter) code = attempt(kind);
  if (code == kErrorSuccess) return std::nullopt;
  return CallFailure(calls, "symlink", code);
}

}  // namespace mklinks::win32
