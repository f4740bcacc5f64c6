// The leading options of the three programs: exact words, short ones
// combined, "--" to end them, and an argument with a comma always an
// instruction; and a first instruction that looks like a mistyped option.
#include <gtest/gtest.h>

#include "core/options.h"
#include "fakes/fake_process.h"

namespace mklinks {
namespace {

// The program's name and then arguments.
std::vector<std::string> CommandLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> line{"mklinks"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return line;
}

// "[-p][a,b]", for the failure messages.
std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& argument : arguments) shown += "[" + argument + "]";
  return shown;
}

TEST(Options, OnlyExactLeadingWordsAreOptions) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's name
    OptionSet set;
    bool parents, backup, force, restore;
    std::size_t firstInstruction;  // counting the program's name
  };
  using O = OptionSet;
  const Case cases[] = {
      {{}, O::kPlacement, false, false, false, false, 1},
      {{"a,b"}, O::kPlacement, false, false, false, false, 1},
      {{"-p", "a,b"}, O::kPlacement, true, false, false, false, 2},
      {{"--parents", "--backup", "--force"}, O::kPlacement, true, true, true, false, 4},
      {{"-pbf"}, O::kPlacement, true, true, true, false, 2},
      {{"-bp", "-f", "a,b", "-p"}, O::kPlacement, true, true, true, false, 3},
      // "--" ends the options: what follows is an instruction, whatever it is.
      {{"-p", "--", "-b"}, O::kPlacement, true, false, false, false, 3},
      {{"--", "--"}, O::kPlacement, false, false, false, false, 2},
      // Anything else ends them too, and is an instruction line.
      {{"-x", "-p"}, O::kPlacement, false, false, false, false, 1},
      {{"-px"}, O::kPlacement, false, false, false, false, 1},
      {{"-"}, O::kPlacement, false, false, false, false, 1},
      {{"--Parents"}, O::kPlacement, false, false, false, false, 1},
      {{"--parents=yes"}, O::kPlacement, false, false, false, false, 1},
      {{"-p,x"}, O::kPlacement, false, false, false, false, 1},
      {{"--force,"}, O::kPlacement, false, false, false, false, 1},
      {{"--restore"}, O::kPlacement, false, false, false, false, 1},
      // mklinks-remove takes --restore only.
      {{"--restore", "a,b"}, O::kRemoval, false, false, false, true, 2},
      {{"-p"}, O::kRemoval, false, false, false, false, 1},
      {{"--force"}, O::kRemoval, false, false, false, false, 1},
  };
  for (const Case& c : cases) {
    const LeadingOptions parsed = ParseLeadingOptions(CommandLine(c.arguments), c.set);
    const std::string name = Shown(c.arguments);
    EXPECT_EQ(parsed.options.parents, c.parents) << name;
    EXPECT_EQ(parsed.options.backup, c.backup) << name;
    EXPECT_EQ(parsed.options.force, c.force) << name;
    EXPECT_EQ(parsed.options.restore, c.restore) << name;
    EXPECT_EQ(parsed.firstInstruction, c.firstInstruction) << name;
  }
}

TEST(Options, QuietIsTakenByEverySetAloneOrCombined) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's name
    OptionSet set;
    bool quiet, parents, restore;
    std::size_t firstInstruction;  // counting the program's name
  };
  using O = OptionSet;
  const Case cases[] = {
      {{"-q", "a,b"}, O::kPlacement, true, false, false, 2},
      {{"--quiet"}, O::kPlacement, true, false, false, 2},
      {{"-pq"}, O::kPlacement, true, true, false, 2},
      {{"-q"}, O::kRemoval, true, false, false, 2},
      {{"--quiet", "--restore"}, O::kRemoval, true, false, true, 3},
      {{"-qq"}, O::kRemoval, true, false, false, 2},
      // mklinks-remove takes no other letter: a word with one sets nothing.
      {{"-qp"}, O::kRemoval, false, false, false, 1},
      {{"-Q"}, O::kPlacement, false, false, false, 1},
      {{"--quiet=yes"}, O::kPlacement, false, false, false, 1},
      {{"--", "-q"}, O::kPlacement, false, false, false, 2},
  };
  for (const Case& c : cases) {
    const LeadingOptions parsed = ParseLeadingOptions(CommandLine(c.arguments), c.set);
    const std::string name = Shown(c.arguments);
    EXPECT_EQ(parsed.options.quiet, c.quiet) << name;
    EXPECT_EQ(parsed.options.parents, c.parents) << name;
    EXPECT_EQ(parsed.options.restore, c.restore) << name;
    EXPECT_EQ(parsed.firstInstruction, c.firstInstruction) << name;
  }
}

TEST(Options, PruneAndRelativeAndTheOptionsOfAnotherProgram) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's name
    OptionSet set;
    bool prune, relative;
    std::string notTaken;
    std::size_t firstInstruction;  // counting the program's name
  };
  using O = OptionSet;
  const Case cases[] = {
      {{"--prune", "a,b"}, O::kPlacement, true, false, "", 2},
      {{"--relative", "-pr"}, O::kPlacement, false, true, "", 3},
      {{"-r", "--prune"}, O::kPlacement, true, true, "", 3},
      // Another program's option ends the options and is refused, not read
      // as a line.
      {{"--restore", "a,b"}, O::kPlacement, false, false, "--restore", 1},
      {{"-r", "--restore"}, O::kPlacement, false, true, "--restore", 2},
      {{"--prune", "a,b"}, O::kRemoval, false, false, "--prune", 1},
      {{"-r"}, O::kRemoval, false, false, "-r", 1},
      {{"--restore", "-pb"}, O::kRemoval, false, false, "-pb", 2},
      // A word no program takes is a line, as before.
      {{"-x"}, O::kRemoval, false, false, "", 1},
      {{"--prune=yes"}, O::kPlacement, false, false, "", 1},
      {{"--", "--restore"}, O::kPlacement, false, false, "", 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"prog"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const LeadingOptions parsed = ParseLeadingOptions(arguments, c.set);
    const std::string name = arguments.size() > 1 ? arguments[1] : "";
    EXPECT_EQ(parsed.options.prune, c.prune) << name;
    EXPECT_EQ(parsed.options.relative, c.relative) << name;
    EXPECT_EQ(parsed.notTaken, c.notTaken) << name;
    EXPECT_EQ(parsed.firstInstruction, c.firstInstruction) << name;
  }
}

TEST(Options, TsvOnlyWhereTheProgramWritesRowsOnRequest) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's name
    OptionSet set;
    ResultRows rows;
    bool tsv, backup, restore;
    std::size_t firstInstruction;  // counting the program's name
  };
  using O = OptionSet;
  using R = ResultRows;
  const Case cases[] = {
      {{"--tsv", "a,b"}, O::kPlacement, R::kOnRequest, true, false, false, 2},
      {{"-b", "--tsv", "a,b"}, O::kPlacement, R::kOnRequest, true, true, false, 3},
      {{"--restore", "--tsv"}, O::kRemoval, R::kOnRequest, true, false, true, 3},
      {{"--tsv", "--", "--tsv"}, O::kRemoval, R::kOnRequest, true, false, false, 3},
      // mklinks-check writes its rows anyway: the word is an instruction line there.
      {{"--tsv", "-b"}, O::kPlacement, R::kAlways, false, false, false, 1},
      {{"--TSV"}, O::kPlacement, R::kOnRequest, false, false, false, 1},
      {{"-t"}, O::kPlacement, R::kOnRequest, false, false, false, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"mklinks"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const LeadingOptions parsed = ParseLeadingOptions(arguments, c.set, c.rows);
    std::string name;
    for (const std::string& argument : c.arguments) name += "[" + argument + "]";
    EXPECT_EQ(parsed.options.tsv, c.tsv) << name;
    EXPECT_EQ(parsed.options.backup, c.backup) << name;
    EXPECT_EQ(parsed.options.restore, c.restore) << name;
    EXPECT_EQ(parsed.firstInstruction, c.firstInstruction) << name;
  }
}

TEST(Options, AMistypedOptionIsAFirstInstructionThatLooksLikeOne) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's name
    bool mistyped = false;
  };
  const Case cases[] = {
      {{"--parnts"}, true},
      {{"-p", "-x", "a,b"}, true},
      {{"-"}, true},
      {{"--restore"}, true},  // mklinks-remove's, to mklinks
      // Not so: a comma makes an instruction; after "--" it was meant as
      // one; no "-" first; no instruction; not the first.
      {{"-x,b"}, false},
      {{"--", "-x"}, false},
      {{"a"}, false},
      {{" -x"}, false},
      {{"-p"}, false},
      {{"a,b", "-x"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> arguments = CommandLine(c.arguments);
    EXPECT_EQ(IsMistypedOption(arguments, ParseLeadingOptions(arguments, OptionSet::kPlacement)), c.mistyped)
        << Shown(c.arguments);
  }
}

TEST(Options, ForceForcesEveryLineAndNothingElseChangesOne) {
  struct Case {
    const char* line;
    bool forceOption;
    bool forced;  // the parsed line's flag
  };
  const Case cases[] = {
      {"/a,/b", false, false},  {"/a,/b,true", false, true}, {"/a,/b", true, true},
      {"/a,/b,no", true, true}, {"/a,/b,true", true, true},
  };
  for (const Case& c : cases) {
    test::FakeProcess process;
    ProgramOptions options;
    options.force = c.forceOption;
    options.parents = options.backup = true;
    Result<LinkInstruction> parsed = ParseLineUnderOptions(c.line, options, process);
    ASSERT_FALSE(parsed.error) << c.line;
    EXPECT_EQ(parsed.value.Source, "/a") << c.line;
    EXPECT_EQ(parsed.value.Target, "/b") << c.line;
    EXPECT_EQ(parsed.value.Force, c.forced) << c.line << (c.forceOption ? " --force" : "");
  }
  // A line that does not parse keeps its error under every option.
  test::FakeProcess process;
  ProgramOptions force;
  force.force = true;
  EXPECT_EQ(ParseLineUnderOptions("nocomma", force, process).error, parseLine("nocomma", process).error);
}

}  // namespace
}  // namespace mklinks
