#include "core/placement.h"

#include <cstdint>
#include <string>

#include "core/colors.h"
#include "core/format.h"

namespace mklinks {
namespace {

// A short name in the directory of path, for a link that is about to take
// its place or has just left it: short, so that a target whose own name is
// near the length limit can still be replaced. The process id keeps
// concurrent runs apart.
std::string TemporaryNameBeside(std::string_view path, Platform& platform) {
  static std::uint64_t counter = 0;
  std::size_t separator = path.find_last_of("/\\");
  std::string name(path.substr(0, separator == std::string_view::npos ? 0 : separator + 1));
  name.append(".mklinks-").append(std::to_string(platform.ProcessId()));
  name.append("-").append(std::to_string(counter++)).append(".tmp");
  return name;
}

std::string CreationError(const LinkInstruction& instruction, const OsFailure& failure) {
  std::string subject = instruction.Source + " " + instruction.Target;
  return Format("failed creating symlink between %s%s%s and %s%s%s with error %s%+v%s",
                {SourceColor, instruction.Source, TextColor, TargetColor, instruction.Target,
                 TextColor, ErrorColor, DescribeFailure(failure, subject), TextColor});
}

std::string DeletionError(std::string_view target, std::string_view errorText) {
  return Format("failed deleting %s%s%s due to %s%+v%s",
                {TargetColor, target, TextColor, ErrorColor, errorText, TextColor});
}

// The new link is made under a temporary name and renamed over the old one,
// so the target always holds one of the two links.
Error ReplaceByRenamingOver(const LinkInstruction& instruction, Platform& platform) {
  std::string temporary = TemporaryNameBeside(instruction.Target, platform);
  if (OsError failed = platform.CreateSymlink(instruction.Source, temporary)) {
    return CreationError(instruction, *failed);
  }
  if (OsError failed = platform.MoveEntry(temporary, instruction.Target, /*replace=*/true)) {
    platform.RemoveEntry(temporary);
    return DeletionError(instruction.Target, DescribeFailure(*failed, instruction.Target));
  }
  return std::nullopt;
}

// Where a link cannot be renamed over another (Windows), the old one is moved
// aside first and moved back when the new one cannot be made.
Error ReplaceByMovingAside(const LinkInstruction& instruction, Platform& platform) {
  std::string aside = TemporaryNameBeside(instruction.Target, platform);
  if (OsError failed = platform.MoveEntry(instruction.Target, aside, /*replace=*/false)) {
    return DeletionError(instruction.Target, DescribeFailure(*failed, instruction.Target));
  }
  if (OsError failed = platform.CreateSymlink(instruction.Source, instruction.Target)) {
    platform.MoveEntry(aside, instruction.Target, /*replace=*/false);
    return CreationError(instruction, *failed);
  }
  if (OsError failed = platform.RemoveEntry(aside)) {
    return DeletionError(instruction.Target, DescribeFailure(*failed, aside));
  }
  return std::nullopt;
}

}  // namespace

bool FileExists(std::string_view path, Platform& platform) {
  return !platform.QueryEntry(path).error;
}

Result<bool> IsSymlink(std::string_view path, Platform& platform) {
  OsResult<EntryInfo> fileInfo = platform.QueryEntry(path);
  if (fileInfo.error) return {false, DescribeFailure(*fileInfo.error, path)};
  return {fileInfo.value.isSymlink, std::nullopt};
}

bool AreSame(std::string_view lhs, std::string_view rhs, Platform& platform) {
  OsResult<EntryInfo> lhsinfo = platform.QueryObject(lhs);
  if (lhsinfo.error) return false;
  OsResult<EntryInfo> rhsinfo = platform.QueryObject(rhs);
  if (rhsinfo.error) return false;
  return SameObject(lhsinfo.value, rhsinfo.value);
}

Error processInstruction(const LinkInstruction& instruction, Platform& platform, Log& log) {
  const std::string& source = instruction.Source;
  const std::string& target = instruction.Target;
  if (!FileExists(source, platform)) {
    return Format("instruction source %s%s%s does not exist", {SourceColor, source, TextColor});
  }
  if (AreSame(source, target, platform)) {
    log.Print("Source %s%s%s and target %s%s%s are the same, nothing to do...",
              {SourceColor, source, TextColor, TargetColor, target, TextColor});
    return std::nullopt;
  }
  if (FileExists(target, platform)) {
    if (!instruction.Force) {
      return Format("target %s%s%s exists - handle manually or set the 'forced' flag (3rd field)",
                    {TargetColor, target, TextColor});
    }
    Result<bool> isSymlink = IsSymlink(target, platform);
    if (isSymlink.error) {
      return Format("could not determine whether %s%s%s is a sym link or not, stopping; err: %s%+v%s",
                    {TargetColor, target, TextColor, ErrorColor, *isSymlink.error, TextColor});
    }
    if (!isSymlink.value) {
      return Format("refusing to delte actual (non symlink) file %s%s%s", {TargetColor, target, TextColor});
    }
    log.Print("Removing symlink at %s%s%s", {TargetColor, target, TextColor});
    if (platform.Replacement() == LinkReplacement::kRenameNewOverOld) {
      return ReplaceByRenamingOver(instruction, platform);
    }
    return ReplaceByMovingAside(instruction, platform);
  }
  if (OsError failed = platform.CreateSymlink(source, target)) return CreationError(instruction, *failed);
  return std::nullopt;
}

}  // namespace mklinks
