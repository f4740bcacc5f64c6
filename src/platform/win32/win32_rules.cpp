/*
 * Turns Win32 answers into the program's own terms: text between UTF-8 and UTF-16, command lines
 * into arguments, ticks into a time of day, error codes into reason texts, and paths into entry
 * records, removals, links and moves. The system is reached through the SystemCalls reference or a
 * function passed in, so the decisions run against whatever implements them. A path operation
 * refuses a NUL byte, passes its path through SystemPath and then Utf8ToUtf16, makes its calls,
 * and on failure pairs an operation word with the text from Reason. CreateLink also runs
 * QueryPath, since the kind of link depends on what the content leads to. The one state kept
 * between calls is the counter behind UnreadIdentity.
 */
#include "platform/win32/win32_rules.h"

#include <utility>

namespace mklinks::win32 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The ordinary form of a path holds fewer than MAX_PATH (260) UTF-16 units,
// and a directory 12 fewer; from this length on the extended form is used.
constexpr std::size_t kLongPathLength = 248;

// A record whose identity its query could not read (a pipe, a device, an
// entry seen only through FindFirstFileW) gets one that matches nothing:
// volume serial numbers are 32 bits, so this volume is never a real one.
constexpr std::uint64_t kUnreadVolume = std::uint64_t{1} << 32;

// Counts up from 1, so two records with unread identities differ from each other too, even when
// both describe the same path.
std::uint64_t UnreadIdentity() {
  static std::uint64_t next = 0;
  return ++next;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The system's path strings end at the first NUL, so a path holding one would silently name a
// shorter path: "a\0b" would act on "a".
bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Expects a code point that is not a surrogate; Utf16ToUtf8 replaces lone surrogates before
// calling. For example, U+00E9 takes the two-byte branch: 0xC0 | 3 gives C3, and 0x80 | 0x29 gives
// A9.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence at the front of text and its code
// point; 0 when the first byte does not start one.
std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
  // The cast keeps bytes from 0x80 up positive where char is signed; the range tests below depend
  // on it. text must not be empty, as byte 0 is read unchecked.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid. This test must come before the
  // reads of the following bytes.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3, the mask 0x0F
  // and the start value 2; the loop then makes 0x82 and finally 0x20AC.
  char32_t value = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  code = value;
  return length;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view TrimLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// Whether the part of a path after its volume can be taken literally: the
// extended form skips the system's own cleaning. Only the last element may
// be empty (a trailing separator).
bool ElementsAreClean(std::string_view rest) {
  std::size_t start = 0;
  // The bound is inclusive so that the element after a trailing separator is looked at as well:
  // "a\" gives "a" and then an empty last element, which passes, while "a\\b" fails on the empty
  // element in the middle.
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    if (element == "." || element == "..") return false;
    if (element.empty() && end < rest.size()) return false;
    start = end + 1;
  }
  return true;
}

// The extended form does not treat "/" as a separator, so each one has to be converted before the
// prefix goes on. Going byte by byte is sound in UTF-8, where no byte of a longer sequence equals
// "/".
std::string WithBackslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

OsFailure Failure(SystemCalls& calls, const char* operation, std::uint32_t code) {
  return OsFailure{operation, Reason(calls, code)};
}

OsFailure InvalidArgument(const char* operation) { return OsFailure{operation, std::string(kInvalidArgument)}; }

// Closes the handle on every way out of the scope. It cannot be copied, since a second copy would
// close the same handle again. Create it only after an open has succeeded.
class HandleCloser {
 public:
  HandleCloser(SystemCalls& calls, SystemCalls::Handle handle) : calls_(calls), handle_(handle) {}
  ~HandleCloser() { calls_.CloseHandle(handle_); }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  SystemCalls& calls_;
  SystemCalls::Handle handle_;
};

// For entries described without reading their volume and index: the identity is made up, and a new
// one is made on each call.
EntryInfo InfoFromBits(std::uint32_t bits) {
  EntryInfo info;
  info.isSymlink = (bits & kTypeSymlink) != 0;
  info.isDirectory = (bits & kTypeDirectory) != 0;
  info.volume = kUnreadVolume;
  info.fileIndex = UnreadIdentity();
  return info;
}

// A file open elsewhere without sharing can still be described from its
// directory entry, unless that entry is a reparse point standing for
// something else.
OsResult<EntryInfo> QueryThroughDirectory(SystemCalls& calls, const std::u16string& path,
                                          std::uint32_t openError) {
  std::uint32_t attributes = 0, tag = 0;
  if (std::uint32_t code = calls.FindEntry(path, attributes, tag)) return {{}, Failure(calls, "FindFirstFile", code)};
  // The error of the original open is reported here, not one from the directory lookup, because
  // that lookup succeeded and the open is what stood in the way.
  if (attributes & kAttributeReparsePoint) return {{}, Failure(calls, "CreateFile", openError)};
  return {InfoFromBits(EntryTypeBits(kFileTypeDisk, attributes, 0)), std::nullopt};
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = DecodeUtf8(text, code);
    if (length == 0) {
      // An invalid sequence costs one byte and yields one replacement, so decoding picks up again
      // at the next byte: E2 82 41 becomes two replacements and "A".
      out.push_back(kReplacement);
      text.remove_prefix(1);
      continue;
    }
    if (code >= 0x10000) {
      // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits are
      // 0x3D and lower ten bits 0x200, giving D83D DE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A high surrogate combines only with a low one right after it, and the extra increment then
    // skips that second unit. A surrogate without its partner falls to the next branch and becomes
    // U+FFFD, so the output stays valid UTF-8.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// Blanks outside quotes separate arguments, and a run of them produces no empty ones. A quote left
// open extends to the end of the line, and its argument is still returned.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;  // so that "" makes an (empty) argument
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (!quoted && IsBlank(c)) {
      if (inArgument) arguments.push_back(std::exchange(current, std::string()));
      inArgument = false;
      ++i;
      continue;
    }
    inArgument = true;
    if (c == '\\') {
      // Backslashes are special only in front of a quote, so the whole run is counted before
      // deciding. Three and a quote give one backslash and a literal quote; two and a quote give
      // one backslash, and the quote then opens or closes a span; without a quote after them all
      // are kept.
      std::size_t run = 0;
      while (i < line.size() && line[i] == '\\') {
        ++run;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current.push_back('"');
          ++i;
        }
        // With an even run the quote is taken next, as a span's quote.
      } else {
        current.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      // A doubled quote inside a span adds one literal quote and also ends the span, so a blank
      // after it separates again: "a""b c" gives a"b and then c.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current.push_back('"');
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

std::vector<std::string> ProgramArguments(std::string_view commandLine,
                                          const std::function<std::string()>& executablePath) {
  // The executable's path is asked for only when the command line is empty, so that the result
  // still has a first element.
  if (commandLine.empty()) return {executablePath()};
  return SplitCommandLine(commandLine);
}

LocalTime TimeOfDayFromTicks(std::uint64_t localTicks) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  // A tick is 100 ns. The remainder by 86400 drops the whole days: 36,610,000,005 ticks are 3661
  // seconds and 5 ticks, which gives 01:01:01 and 500 ns.
  std::uint64_t secondOfDay = localTicks / kTicksPerSecond % 86400;
  LocalTime time;
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  time.nanosecond = static_cast<long>(localTicks % kTicksPerSecond * 100);
  return time;
}

std::string ReasonText(std::uint32_t code, const MessageLookup& lookup) {
  // US English is tried first, then the default language. A message that is missing, or empty once
  // its line ends are trimmed, moves on to the next; when neither helps, the number itself is the
  // reason.
  for (std::uint32_t language : {kLanguageEnglishUs, kLanguageDefault}) {
    std::optional<std::string> text = lookup(code, language);
    if (!text) continue;
    std::string_view trimmed = TrimLineEnds(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "winapi error #" + std::to_string(code);
}

std::string SystemPath(std::string_view path) {
  // The length is measured in UTF-16 units, not in the bytes of path, because the system's limit
  // counts units. A name of two-byte letters has about half as many units as bytes.
  if (Utf8ToUtf16(path).size() < kLongPathLength) return std::string(path);
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[3]) &&
      ((IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.')) || (path[1] == '?' && path[2] == '?'))) {
    return std::string(path);  // already a device or extended path
  }
  // Setting bit 0x20 lowers an ASCII letter, so both cases of a drive letter match. The separator
  // is required: "D:name" is relative to the current directory of that drive and stays as written.
  bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
               IsSeparator(path[2]);
  if (drive) {
    if (!ElementsAreClean(path.substr(3))) return std::string(path);
    return "\\\\?\\" + WithBackslashes(path);
  }
  bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (unc) {
    if (!ElementsAreClean(path.substr(2))) return std::string(path);
    // The two leading separators are replaced by the prefix, so \\host\share\x becomes
    // \\?\UNC\host\share\x.
    return "\\\\?\\UNC\\" + WithBackslashes(path.substr(2));
  }
  return std::string(path);
}

bool EntryQueryFollows(std::string_view path) { return !path.empty() && IsSeparator(path.back()); }

std::uint32_t EntryTypeBits(std::uint32_t fileType, std::uint32_t attributes, std::uint32_t reparseTag) {
  bool reparse = (attributes & kAttributeReparsePoint) != 0;
  // Links, junctions and mount points stand for another entry: they are
  // links and nothing else, not even directories.
  if (reparse && (reparseTag == kReparseTagSymlink || reparseTag == kReparseTagMountPoint)) return kTypeSymlink;
  std::uint32_t bits = 0;
  if (attributes & kAttributeDirectory) bits |= kTypeDirectory;
  // The remote flag can be set beside the type, so it is masked off first: 0x8003 is still a pipe.
  switch (fileType & ~kFileTypeRemote) {
    case kFileTypePipe:
      bits |= kTypeNamedPipe;
      break;
    case kFileTypeChar:
      bits |= kTypeDevice | kTypeCharDevice;
      break;
    default:
      break;
  }
  // A deduplicated file reads like any other file.
  if (reparse && bits == 0 && reparseTag != kReparseTagDedup) bits |= kTypeIrregular;
  return bits;
}

std::vector<std::uint32_t> SymlinkAttempts(bool directory) {
  std::uint32_t kind = directory ? kSymlinkFlagDirectory : 0;
  return {kind | kSymlinkFlagAllowUnprivilegedCreate, kind};
}

std::string Reason(SystemCalls& calls, std::uint32_t code) {
  return ReasonText(code, [&calls](std::uint32_t c, std::uint32_t language) { return calls.SystemMessage(c, language); });
}

// fileType and lastError must come from the same GetFileType query: the error tells a failed query
// from a type that is really unknown.
OsResult<bool> StdinPipeAnswer(bool invalidHandle, std::uint32_t fileType, std::uint32_t lastError,
                               SystemCalls& calls) {
  // No standard input stream at all: there is no call to name.
  if (invalidHandle) return {false, OsFailure{"", std::string(kInvalidArgument)}};
  if (fileType == kFileTypeUnknown) {
    // An unknown type with no error code is a handle of a kind nobody knows.
    if (lastError == kErrorSuccess) return {false, InvalidArgument("GetFileType")};
    return {false, Failure(calls, "GetFileType", lastError)};
  }
  return {(fileType & ~kFileTypeRemote) == kFileTypePipe, std::nullopt};
}

OsResult<std::size_t> ReadAnswer(bool succeeded, std::uint32_t bytesRead, std::uint32_t error, SystemCalls& calls) {
  if (succeeded) return {bytesRead, std::nullopt};
  // Zero bytes without an error is how the end of input is told to the caller, so a closed pipe
  // must not be reported as a failure.
  if (error == kErrorBrokenPipe) return {0, std::nullopt};  // the writer closed the pipe
  return {0, Failure(calls, "read", error)};
}

OsResult<EntryInfo> QueryPath(SystemCalls& calls, std::string_view path, bool follow) {
  const char* pathWord = follow ? "Stat" : "Lstat";
  if (path.empty()) return {{}, Failure(calls, pathWord, kErrorPathNotFound)};
  if (HoldsNul(path)) return {{}, InvalidArgument(pathWord)};

  // The reparse point itself is opened only when links are not followed and the path has no
  // trailing separator; otherwise the handle belongs to what the path leads to.
  bool openReparsePoint = !follow && !EntryQueryFollows(path);
  std::u16string systemPath = Utf8ToUtf16(SystemPath(path));
  SystemCalls::Handle handle = nullptr;
  if (std::uint32_t code = calls.OpenForMetadata(systemPath, openReparsePoint, handle)) {
    // Only a sharing violation has this second way, since the directory entry can be read without
    // opening the file. Every other code ends the query.
    if (code == kErrorSharingViolation) return QueryThroughDirectory(calls, systemPath, code);
    return {{}, Failure(calls, "CreateFile", code)};
  }
  HandleCloser closer(calls, handle);

  std::uint32_t lastError = 0;
  std::uint32_t fileType = calls.QueryFileType(handle, lastError);
  if (fileType == kFileTypeUnknown) {
    if (lastError == kErrorSuccess) return {{}, InvalidArgument("GetFileType")};
    return {{}, Failure(calls, "GetFileType", lastError)};
  }
  std::uint32_t plainType = fileType & ~kFileTypeRemote;
  // Pipes and character devices return before the information query below, so their records carry
  // a made-up identity.
  if (plainType == kFileTypePipe || plainType == kFileTypeChar) {
    return {InfoFromBits(EntryTypeBits(fileType, 0, 0)), std::nullopt};
  }

  HandleInformation information;
  if (std::uint32_t code = calls.QueryInformation(handle, information)) {
    return {{}, Failure(calls, "GetFileInformationByHandle", code)};
  }
  std::uint32_t attributes = information.attributes;
  std::uint32_t tag = 0;
  if (attributes & kAttributeReparsePoint) {
    // Only a reparse point has a tag to ask for. The call also fills attributes again, so the type
    // is then decided from attributes and tag of one answer.
    if (std::uint32_t code = calls.QueryAttributeTag(handle, attributes, tag)) {
      return {{}, Failure(calls, "GetFileInformationByHandleEx", code)};
    }
  }
  std::uint32_t bits = EntryTypeBits(fileType, attributes, tag);
  EntryInfo info;
  info.isSymlink = (bits & kTypeSymlink) != 0;
  info.isDirectory = (bits & kTypeDirectory) != 0;
  info.volume = information.volumeSerial;
  // Joins the two halves into one 64-bit index: high 1 and low 2 give 0x100000002. Together with
  // the volume serial it identifies the entry.
  info.fileIndex = (std::uint64_t{information.fileIndexHigh} << 32) | information.fileIndexLow;
  return {info, std::nullopt};
}

OsError RemovePath(SystemCalls& calls, std::string_view path) {
  if (HoldsNul(path)) return InvalidArgument("remove");
  std::u16string systemPath = Utf8ToUtf16(SystemPath(path));
  std::uint32_t asFile = calls.DeleteAsFile(systemPath);
  if (asFile == kErrorSuccess) return std::nullopt;
  // Directory links and junctions are directories to the system.
  std::uint32_t asDirectory = calls.RemoveAsDirectory(systemPath);
  if (asDirectory == kErrorSuccess) return std::nullopt;

  // Both failed: the entry's attributes tell which failure is the one to
  // report, and whether a read-only attribute stood in the way.
  std::uint32_t attributes = 0;
  if (std::uint32_t code = calls.ReadAttributes(systemPath, attributes)) return Failure(calls, "remove", code);
  bool directory = (attributes & kAttributeDirectory) != 0;
  // The call of the wrong kind fails merely because of the entry's kind, so the code worth
  // reporting is that of the call which fits it.
  std::uint32_t failure = directory ? asDirectory : asFile;
  // The second try happens only if the entry was read-only and the attribute could be cleared, and
  // it uses just the call that fits the entry. If it fails as well, the old attributes are written
  // back and its code replaces the first.
  if ((attributes & kAttributeReadOnly) &&
      calls.WriteAttributes(systemPath, attributes & ~kAttributeReadOnly) == kErrorSuccess) {
    failure = directory ? calls.RemoveAsDirectory(systemPath) : calls.DeleteAsFile(systemPath);
    if (failure == kErrorSuccess) return std::nullopt;
    calls.WriteAttributes(systemPath, attributes);  // leave the entry as it was
  }
  return Failure(calls, "remove", failure);
}

OsError CreateLink(SystemCalls& calls, std::string_view content, std::string_view linkPath) {
  if (HoldsNul(content) || HoldsNul(linkPath)) return InvalidArgument("symlink");
  OsResult<EntryInfo> object = QueryPath(calls, content, /*follow=*/true);
  // A content that cannot be queried, such as one that does not exist yet, gives a file link and
  // no error.
  bool directory = !object.error && object.value.isDirectory;
  std::u16string systemContent = Utf8ToUtf16(SystemPath(content));
  std::u16string systemLink = Utf8ToUtf16(SystemPath(linkPath));
  std::uint32_t code = kErrorSuccess;
  // Any failure leads to the second attempt, whatever its code, and when both fail the code of the
  // last one is reported.
  for (std::uint32_t flags : SymlinkAttempts(directory)) {
    code = calls.MakeSymbolicLink(systemLink, systemContent, flags);
    if (code == kErrorSuccess) return std::nullopt;
  }
  return Failure(calls, "symlink", code);
}

// With replace false, the decision about an existing entry at the new name is left to the MoveTo
// call; no check is made here beforehand.
OsError MovePath(SystemCalls& calls, std::string_view from, std::string_view to, bool replace) {
  if (HoldsNul(from) || HoldsNul(to)) return InvalidArgument("rename");
  if (std::uint32_t code = calls.MoveTo(Utf8ToUtf16(SystemPath(from)), Utf8ToUtf16(SystemPath(to)), replace)) {
    return Failure(calls, "rename", code);
  }
  return std::nullopt;
}

}  // namespace mklinks::win32
