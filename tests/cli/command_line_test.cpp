// The command line as a whole, through the real binary: one table of
// command lines with what each must exit with, print and write, then the
// help texts and the JSON of names that are not UTF-8.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "image/decoders/format_table.h"
#include "tests/cli/tavrel_runner.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Every file below `folder`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A folder with a picture, a document of it and its copy, and an empty
// folder, made once and copied for each command line.
class CommandLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_template = new test::CTempFolder;
    const fs::path folder = s_template->path();
    test::WriteBmp(folder / "photo.bmp", 64, 48, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 4) << 16 | std::uint32_t(top * 5) << 8 | 0x40;
    });
    ASSERT_EQ(test::Tavrel(folder, "convert -q -o harbour.pdb photo.bmp", test::kEpoch).exitCode, 0);
    fs::copy_file(folder / "harbour.pdb", folder / "copy.pdb");
    fs::copy_file(folder / "harbour.pdb", folder / "line\nbreak.pdb");
    fs::create_directory(folder / "out");
    test::WriteFileBytes(folder / "out" / ".keep", Bytes{});
    // A tree for -r: pictures at two levels, hidden ones, a file that is
    // no picture, a picture of a format not read, a link back up.
    fs::create_directories(folder / "pics" / "sub");
    fs::create_directories(folder / "pics" / ".hidden");
    for (const char* picture : {"pics/one.bmp", "pics/sub/two.bmp", "pics/.hidden/three.bmp", "pics/.dot.bmp"})
      fs::copy_file(folder / "photo.bmp", folder / picture);
    test::WriteFileBytes(folder / "pics" / "sub" / "notes.txt", Bytes{'h', 'i'});
    test::WriteFileBytes(folder / "pics" / "sub" / "layers.psd", Bytes{'8', 'B', 'P', 'S', 0, 1});
    fs::create_directory_symlink("..", folder / "pics" / "sub" / "up");
  }
  static void TearDownTestSuite() {
    delete s_template;
    s_template = nullptr;
  }
  static test::CTempFolder* s_template;
};
test::CTempFolder* CommandLine::s_template = nullptr;

struct CommandLineCase {
  std::string arguments;  // after `tavrel`, as the shell reads them
  int exitCode;
  std::string out;      // the first line of standard output ("" for none)
  std::string err;      // the first line of standard error ("" for none)
  std::vector<std::string> written = {};  // the files that are new afterwards
  std::string input = "/dev/null";        // standard input, a file of the folder
};

TEST_F(CommandLine, EachLineExitsPrintsAndWritesAsItShould) {
  const std::string pngSignature = "\x89PNG\r";
  const std::string reads = "(this program reads " + PictureFormatNames() + ")";
  const CommandLineCase cases[] = {
      // Usage errors, each in one line of our own words.
      {"", 2, "", "tavrel: no command given; the commands are convert, inspect, export and hotsync users"},
      {"conv photo.bmp", 2, "", "tavrel: no command 'conv'; did you mean 'convert'?"},
      {"exprot harbour.pdb", 2, "", "tavrel: no command 'exprot'; did you mean 'export'?"},
      {"frobnicate", 2, "", "tavrel: no command 'frobnicate'"},
      {"hotsync", 2, "", "tavrel: hotsync needs a command: 'hotsync users'"},
      {"--verison", 2, "", "tavrel: unknown option '--verison' before the command; did you mean '--version'?"},
      {"convert", 2, "", "tavrel: no PICTURE given"},
      {"convert -j 0 photo.bmp", 2, "", "tavrel: -j/--jobs takes a whole number from 1 to 1024, not 0"},
      {"convert -j 1.5 photo.bmp", 2, "", "tavrel: -j/--jobs takes a whole number from 1 to 1024, not 1.5"},
      {"convert --jobs=1025 photo.bmp", 2, "", "tavrel: -j/--jobs takes a whole number from 1 to 1024, not 1025"},
      {"convert -o a.pdb -o b.pdb photo.bmp", 2, "", "tavrel: -o/--output is given twice"},
      {"convert photo.bmp -o", 2, "", "tavrel: -o/--output needs a value (OUTPUT)"},
      {"convert --bogus photo.bmp", 2, "", "tavrel: unknown option '--bogus'"},
      {"convert --prevew p.png photo.bmp", 2, "", "tavrel: unknown option '--prevew'; did you mean '--preview'?"},
      {"convert -x photo.bmp", 2, "", "tavrel: unknown option '-x'"},
      {"convert --quiet=yes photo.bmp", 2, "", "tavrel: -q/--quiet takes no value"},
      {"inspect --json=yes harbour.pdb", 2, "", "tavrel: --json takes no value"},
      {"inspect", 2, "", "tavrel: no FILE.pdb given"},
      {"inspect - -", 2, "", "tavrel: '-' (standard input) is given more than once"},
      {"hotsync users extra", 2, "", "tavrel: hotsync users takes no arguments, but was given 'extra'"},
      {"export harbour.pdb", 2, "", "tavrel: no OUTPUT given: name it with -o OUTPUT"},
      {"export harbour.pdb -o x.jpg", 2, "",
       "tavrel: OUTPUT x.jpg does not end in .png, but export writes PNG; use -o x.png (or --force)"},
      {"export harbour.pdb copy.pdb -o x.png", 2, "",
       "tavrel: with several documents, -o/--output must name a folder (end it in / to have it made): x.png"},
      // Options and operands in any order, `--` ending the options.
      {"convert -q photo.bmp -o p.pdb", 0, "", "", {"p.pdb"}},
      {"convert -qo q.pdb -- photo.bmp", 0, "", "", {"q.pdb"}},
      {"convert -q --output=r.pdb photo.bmp", 0, "", "", {"r.pdb"}},
      // Output names: a document is not written under a picture's name unless forced.
      {"convert -o x.png photo.bmp", 2, "",
       "tavrel: OUTPUT x.png ends in .png, but convert writes a .pdb document; use -o x.pdb (or --force)"},
      {"convert -o X.JPG photo.bmp", 2, "",
       "tavrel: OUTPUT X.JPG ends in .JPG, but convert writes a .pdb document; use -o X.pdb (or --force)"},
      {"convert --force -o x.png photo.bmp", 0, "", "", {"x.png"}},
      {"convert --preview - photo.bmp", 2, "", "tavrel: --preview writes a PNG file, not standard output"},
      {"convert -o - photo.bmp harbour.pdb", 2, "",
       "tavrel: with several pictures, -o must name a folder (end it in / to have it made): -"},
      {"convert -o photo.bmp/ photo.bmp", 2, "", "tavrel: OUTPUT photo.bmp/ ends in /, but it is a file, not a folder"},
      {"export harbour.pdb -o photo.bmp/", 2, "", "tavrel: OUTPUT photo.bmp/ ends in /, but it is a file, not a folder"},
      // Overwriting made explicit.
      {"convert -o harbour.pdb photo.bmp", 0, "", ""},
      {"convert --no-clobber -o harbour.pdb photo.bmp", 0, "", "tavrel: photo.bmp: left alone: harbour.pdb exists (--no-clobber)"},
      {"convert --dry-run photo.bmp", 0, "photo.bmp -> photo.pdb", ""},
      {"convert --dry-run -o out --thumbnail out photo.bmp", 0, "photo.bmp -> out/photo.pdb, out/photo-thumbnail.png", ""},
      {"convert -v photo.bmp", 0, "", "photo.bmp -> photo.pdb (crop 0,0,64,48)", {"photo.pdb"}},
      // Standard input, folders and -r.
      {"convert - -o in.pdb", 0, "", "", {"in.pdb"}, "photo.bmp"},
      {"convert - -", 2, "", "tavrel: '-' (standard input) is given more than once"},
      {"convert - -o in.pdb", 1, "", "tavrel: -: empty"},
      {"convert out", 1, "", "tavrel: out: Is a directory"},
      {"convert -r out", 1, "", "tavrel: out: no pictures in this folder"},
      {"convert -o harbour.pdb layers.psd", 1, "", "tavrel: layers.psd: No such file or directory"},
      {"convert -r pics", 1, "",
       "tavrel: pics/sub/layers.psd: unsupported picture format: PSD " + reads,
       {"pics/one.pdb", "pics/sub/two.pdb"}},
      {"convert -q -r pics -o out --preview out", 1, "",
       "tavrel: pics/sub/layers.psd: unsupported picture format: PSD " + reads, {"out/one-preview.png", "out/one.pdb", "out/sub/two-preview.png", "out/sub/two.pdb"}},
      {"convert -r pics -o out --dry-run", 1, "pics/one.bmp -> out/one.pdb",
       "tavrel: pics/sub/layers.psd: unsupported picture format: PSD " + reads},
      // A folder named with a "/" at its end is made when missing, with its parents.
      {"convert -q -o new/ photo.bmp", 0, "", "", {"new/photo.pdb"}},
      {"convert -q -o new/deeper/ --preview new/pngs/ photo.bmp", 0, "", "", {"new/deeper/photo.pdb", "new/pngs/photo-preview.png"}},
      {"convert -q -r pics -o drawings/", 1, "", "tavrel: pics/sub/layers.psd: unsupported picture format: PSD " + reads,
       {"drawings/one.pdb", "drawings/sub/two.pdb"}},
      {"export harbour.pdb -o pngs/", 0, "", "", {"pngs/harbour.png"}},
      {"export --thumbnail harbour.pdb copy.pdb -o pngs/deep/", 0, "", "",
       {"pngs/deep/copy-thumbnail.png", "pngs/deep/harbour-thumbnail.png"}},
      // --dry-run looks at each picture: missing, a folder, or no picture fails as a conversion would.
      {"convert --dry-run missing.jpg photo.bmp", 1, "photo.bmp -> photo.pdb", "tavrel: missing.jpg: No such file or directory"},
      {"convert --dry-run pics/sub/notes.txt", 1, "", "tavrel: pics/sub/notes.txt: not a picture this program reads"},
      {"convert --dry-run out", 1, "", "tavrel: out: Is a directory"},
      // A PNG is not written under another picture format's name, unless forced.
      {"convert -q --preview p.jpg photo.bmp", 2, "", "tavrel: --preview p.jpg ends in .jpg, but --preview writes a PNG; use --preview p.png (or --force)"},
      {"convert -q --thumbnail t.GIF --force photo.bmp", 0, "", "", {"photo.pdb", "t.GIF"}},
      // Help and version on standard output.
      {"--help", 0, "Usage: tavrel COMMAND [OPTION]... ARGUMENT...", ""},
      {"convert --help", 0, "Usage: tavrel convert [OPTION]... PICTURE...", ""},
      {"convert -j 0 --help", 0, "Usage: tavrel convert [OPTION]... PICTURE...", ""},
      {"hotsync users -h", 0, "Usage: tavrel hotsync users [OPTION]...", ""},
      {"--version", 0, "tavrel 1.0.0", ""},
      // Batches of documents, and standard input and output.
      {"inspect harbour.pdb copy.pdb", 0, "file                 harbour.pdb, 29353 bytes", ""},
      {"inspect missing.pdb harbour.pdb", 1, "file                 harbour.pdb, 29353 bytes",
       "tavrel: missing.pdb: No such file or directory"},
      {"inspect -", 0, "file                 -, 29353 bytes", "", {}, "harbour.pdb"},
      {"inspect \"$(printf 'line\\nbreak.pdb')\"", 0, "file                 line\\nbreak.pdb, 29353 bytes", ""},
      {"inspect -", 1, "", "tavrel: -: truncated: a Palm database starts with a 78-byte header, the file has 0 bytes"},
      {"export --force harbour.pdb -o x.jpg", 0, "", "", {"x.jpg"}},
      {"export harbour.pdb -o out", 0, "", "", {"out/harbour.png"}},
      {"export --thumbnail harbour.pdb copy.pdb -o out/", 0, "", "", {"out/copy-thumbnail.png", "out/harbour-thumbnail.png"}},
      {"export harbour.pdb out/../harbour.pdb -o out", 1, "", "tavrel: out/../harbour.pdb: given more than once in this run",
       {"out/harbour.png"}},
      {"export harbour.pdb -o -", 0, pngSignature, ""},
      // Devices and pipes are written straight, whatever their names.
      {"export harbour.pdb -o /dev/stdout", 0, pngSignature, ""},
      {"export harbour.pdb -o /dev/null", 0, "", ""},
      {"convert -o /dev/null photo.bmp", 0, "", ""},
      {"convert -o /dev/full photo.bmp", 1, "", "tavrel: photo.bmp: cannot write /dev/full: No space left on device"},
      {"export - -o from-input.png", 0, "", "", {"from-input.png"}, "harbour.pdb"},
  };
  for (const CommandLineCase& c : cases) {
    test::CTempFolder folder;
    fs::copy(s_template->path(), folder.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const std::vector<std::string> before = FilesBelow(folder.path());
    const test::TavrelRun run = test::Tavrel(folder.path(), c.arguments, test::kEpoch, "", c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.err;
    EXPECT_EQ(FirstLine(run.out), c.out) << c.arguments;
    EXPECT_EQ(FirstLine(run.err), c.err) << c.arguments;
    if (c.exitCode == 2) {
      EXPECT_EQ(test::Lines(run.err).size(), 2u) << c.arguments << ": " << run.err;
    }
    std::vector<std::string> written;
    for (const std::string& file : FilesBelow(folder.path()))
      if (std::find(before.begin(), before.end(), file) == before.end()) written.push_back(file);
    EXPECT_EQ(written, c.written) << c.arguments;
  }
}

// What -r cannot read below its folder is a failure of its own, told and
// counted, and the rest is still converted; what it skips by design (hidden
// entries) stays skipped however closed. Root reads everything, so the
// command runs as an unprivileged user.
TEST_F(CommandLine, RecursiveRunTellsWhatBelowCannotBeRead) {
  struct Case {
    std::vector<std::string> closed;  // made mode 000
    int exitCode;
    std::string err;  // all of it, with -q
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {{"pics/sub"}, 1, "tavrel: pics/sub: Permission denied\n", {"pics/one.pdb"}},
      {{"pics/sub/two.bmp"}, 1, "tavrel: pics/sub/two.bmp: Permission denied\n", {"pics/one.pdb"}},
      {{"pics/sub/two.bmp", "pics/one.bmp"}, 1,
       "tavrel: pics/one.bmp: Permission denied\ntavrel: pics/sub/two.bmp: Permission denied\n", {}},
      {{"pics"}, 1, "tavrel: pics: Permission denied\n", {}},
      // A file that cannot be read cannot be told from a picture.
      {{"pics/sub/notes.txt"}, 1, "tavrel: pics/sub/notes.txt: Permission denied\n",
       {"pics/one.pdb", "pics/sub/two.pdb"}},
      {{"pics/.hidden", "pics/.dot.bmp"}, 0, "", {"pics/one.pdb", "pics/sub/two.pdb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed.front());
    test::CTempFolder folder;
    std::string skip;
    const std::string prefix = test::UnprivilegedPrefix(folder.path(), skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    fs::copy(s_template->path(), folder.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove(folder.path() / "pics/sub/layers.psd");  // its refusal is not what this is about
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
      if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(folder.path(), fs::perms::all);
    const std::vector<std::string> before = FilesBelow(folder.path());
    for (const std::string& closed : c.closed) fs::permissions(folder.path() / closed, fs::perms::none);
    const test::TavrelRun run = test::Tavrel(folder.path(), "convert -q -r pics", test::kEpoch, prefix);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, c.err);
    for (const std::string& closed : c.closed) fs::permissions(folder.path() / closed, fs::perms::all);
    std::vector<std::string> written;
    for (const std::string& file : FilesBelow(folder.path()))
      if (std::find(before.begin(), before.end(), file) == before.end()) written.push_back(file);
    EXPECT_EQ(written, c.written);
  }
}

// A picture from standard input is named "untitled" (unless -n), and its
// document on standard output is the same bytes as in a file.
TEST_F(CommandLine, StandardInputAndOutputCarryTheSameDocument) {
  const fs::path folder = s_template->path();
  ASSERT_EQ(test::Tavrel(folder, "convert -q -n untitled -o named.pdb photo.bmp", test::kEpoch).exitCode, 0);
  const test::TavrelRun piped = test::Tavrel(folder, "convert - -o -", test::kEpoch, "", "photo.bmp");
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  const Bytes named = test::ReadFileBytes(folder / "named.pdb");
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), named);
  const test::TavrelRun exported = test::Tavrel(folder, "export - -o -", "", "", "named.pdb");
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  ASSERT_EQ(test::Tavrel(folder, "export named.pdb -o named.png").exitCode, 0);
  EXPECT_EQ(exported.out, test::ReadText(folder / "named.png"));
  fs::remove(folder / "named.pdb");
  fs::remove(folder / "named.png");
}

// --version lists the libraries with the versions pkg-config knows them by.
TEST_F(CommandLine, VersionNamesEachLibraryWithItsVersion) {
  const test::TavrelRun run = test::Tavrel(s_template->path(), "--version");
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<std::string> lines = test::Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "tavrel 1.0.0");
  const std::pair<const char*, const char*> libraries[] = {
      {"libjpeg-turbo", "libjpeg"}, {"libpng", "libpng"},  {"libwebp", "libwebp"}, {"libheif", "libheif"},
      {"libtiff", "libtiff-4"},     {"libjxl", "libjxl"},  {"lcms2", "lcms2"},     {"giflib", nullptr},
  };
  for (const auto& [name, module] : libraries) {
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with(std::string("  ") + name + " ");
    });
    ASSERT_NE(line, lines.end()) << name << " is missing from\n" << run.out;
    if (!module) continue;  // giflib has no pkg-config module
    const test::CommandResult version = test::RunCommand(std::string("pkg-config --modversion ") + module + " 2>/dev/null");
    if (version.exitCode != 0) continue;
    EXPECT_EQ(*line, std::string("  ") + name + " " + FirstLine(version.output)) << module;
  }
}

// The shell completions, their options written by hand and their
// extensions by the build, know every option of every command and every
// picture format's extension.
TEST_F(CommandLine, CompletionsKnowEveryOptionAndExtension) {
  const fs::path folder = fs::path(TAVREL_BINARY_DIR) / "cli" / "completions";
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"tavrel.bash", "_tavrel", "tavrel.fish"})
    files.emplace_back(name, test::ReadText(folder / name));
  for (const std::string command : {"convert", "inspect", "export", "hotsync users"}) {
    const test::TavrelRun help = test::Tavrel(s_template->path(), command + " --help");
    for (const std::string& line : test::Lines(help.out)) {
      if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
      const std::size_t start = line.find("--");
      const std::string option = line.substr(start, line.find(' ', start) - start);
      for (const auto& [name, text] : files) {
        // fish names options without their dashes: "-l dry-run".
        const bool known = text.find(option) != std::string::npos || text.find("-l " + option.substr(2) + " ") != std::string::npos;
        EXPECT_TRUE(known) << name << " lacks " << command << " " << option;
      }
    }
  }
  const auto hasWord = [](const std::string& text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const auto letter = [&](std::size_t i) { return i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])); };
      if ((at == 0 || !letter(at - 1)) && !letter(at + word.size())) return true;
    }
    return false;
  };
  for (const std::string_view extension : PictureExtensions())
    for (const auto& [name, text] : files) EXPECT_TRUE(hasWord(text, extension)) << name << " lacks ." << extension;
}

// A usage error points to the help of the command it was made in.
TEST_F(CommandLine, UsageErrorsPointToTheirCommandsHelp) {
  const std::pair<std::string, std::string> cases[] = {
      {"conv photo.bmp", "Run 'tavrel --help' for more information."},
      {"convert -j 0 photo.bmp", "Run 'tavrel convert --help' for more information."},
      {"export harbour.pdb", "Run 'tavrel export --help' for more information."},
      {"hotsync users x", "Run 'tavrel hotsync users --help' for more information."},
  };
  for (const auto& [arguments, hint] : cases) {
    const std::vector<std::string> lines = test::Lines(test::Tavrel(s_template->path(), arguments).err);
    ASSERT_EQ(lines.size(), 2u) << arguments;
    EXPECT_EQ(lines[1], hint) << arguments;
  }
}

// `tavrel help [COMMAND]` shows what --help shows, for the program, a
// command or a group of commands, on standard output with success.
TEST_F(CommandLine, HelpIsTheSameHoweverItIsAsked) {
  const std::pair<std::string, std::string> cases[] = {
      {"help", "--help"},
      {"help convert", "convert --help"},
      {"help hotsync users", "hotsync users --help"},
      {"help hotsync", "hotsync --help"},
      {"help hotsync", "hotsync -h"},
  };
  for (const auto& [asked, option] : cases) {
    const test::TavrelRun help = test::Tavrel(s_template->path(), asked);
    const test::TavrelRun byOption = test::Tavrel(s_template->path(), option);
    EXPECT_EQ(help.exitCode, 0) << asked << ": " << help.err;
    EXPECT_EQ(byOption.exitCode, 0) << option << ": " << byOption.err;
    EXPECT_EQ(help.err + byOption.err, "") << asked;
    EXPECT_EQ(help.out, byOption.out) << asked;
    EXPECT_EQ(help.out.rfind("Usage: tavrel ", 0), 0u) << asked << ": " << help.out;
  }
  // A group's help lists its commands.
  EXPECT_NE(test::Tavrel(s_template->path(), "hotsync --help").out.find("\n  hotsync users "), std::string::npos);
}

// An option whose value took the only operand ("--crop photo.bmp") is told
// as the option's error, not as a missing operand.
TEST_F(CommandLine, AValueThatTookTheOperandIsToldBeforeTheOperandsAreCounted) {
  const std::pair<std::string, std::string> cases[] = {
      {"convert --crop photo.bmp", "tavrel: --crop "},
      {"convert -j photo.bmp", "tavrel: -j/--jobs "},
      {"convert --memory-limit photo.bmp", "tavrel: --memory-limit "},
  };
  for (const auto& [arguments, start] : cases) {
    const test::TavrelRun run = test::Tavrel(s_template->path(), arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_EQ(run.err.rfind(start, 0), 0u) << arguments << ": " << run.err;
    EXPECT_EQ(run.err.find("no PICTURE given"), std::string::npos) << arguments << ": " << run.err;
  }
}

// A missing file and a folder are told in the same words by every command.
TEST_F(CommandLine, EveryCommandWordsAMissingFileAndAFolderAlike) {
  for (const std::string subject : {"missing.bmp", "out"}) {
    const std::string reason = subject == "out" ? "Is a directory" : "No such file or directory";
    for (const std::string& arguments : {"convert -q " + subject, "inspect " + subject, "export " + subject + " -o x.png"}) {
      const test::TavrelRun run = test::Tavrel(s_template->path(), arguments);
      EXPECT_EQ(run.exitCode, 1) << arguments;
      EXPECT_EQ(run.err, "tavrel: " + subject + ": " + reason + "\n") << arguments;
    }
  }
}

// Control characters in a name (an escape sequence, a C1 control in UTF-8
// or as a lone byte, a tab, a line break) reach the terminal escaped, in
// failures, usage errors, listings and the lines that say what was or would
// be written alike.
TEST_F(CommandLine, ControlCharactersInNamesArePrintedEscaped) {
  test::CTempFolder folder;
  fs::copy_file(s_template->path() / "harbour.pdb", folder / "tab\there.pdb");
  for (const char* picture : {"\x1B[2Jesc.bmp", "line\nbreak.bmp"})
    fs::copy_file(s_template->path() / "photo.bmp", folder / picture);
  fs::create_directories(folder / "Palm" / "Ann" / "Install");
  const std::string home = "HOME=" + test::ShellQuoted(folder.path());
  struct Case {
    std::string arguments;  // as the shell reads them
    std::string shown;      // on standard output or error
    std::string environment = "";
  };
  const Case cases[] = {
      {"convert \"$(printf '\\033[2Jgone.bmp')\"", "tavrel: \\x1B[2Jgone.bmp: "},
      {"convert \"$(printf '\\302\\233''2Jgone.bmp')\"", "tavrel: \\xC2\\x9B2Jgone.bmp: "},
      {"convert \"$(printf '\\233''2Jgone.bmp')\"", "tavrel: \\x9B2Jgone.bmp: "},
      {"convert --crop \"$(printf '\\033[5m')\" photo.bmp", "not '\\x1B[5m'"},
      {"inspect \"$(printf 'tab\\there.pdb')\"", "file                 tab\\there.pdb, "},
      {"convert -v -o out.pdb \"$(printf '\\033[2Jesc.bmp')\"", "\\x1B[2Jesc.bmp -> out.pdb (crop "},
      {"convert -v -o \"$(printf 'new\\nline.pdb')\" \"$(printf 'line\\nbreak.bmp')\"", "line\\nbreak.bmp -> new\\nline.pdb ("},
      {"convert --dry-run \"$(printf '\\033[2Jesc.bmp')\"", "\\x1B[2Jesc.bmp -> \\x1B[2Jesc.pdb\n"},
      {"convert --dry-run \"$(printf 'line\\nbreak.bmp')\"", "line\\nbreak.bmp -> line\\nbreak.pdb\n"},
      {"convert --hotsync Ann \"$(printf '\\033[2Jesc.bmp')\"", "\\x1B[2Jesc.bmp -> " + folder.path().string() + "/Palm/Ann/Install/\\x1B[2Jesc.pdb\n", home},
      {"convert --hotsync Ann \"$(printf 'line\\nbreak.bmp')\"", "line\\nbreak.bmp -> " + folder.path().string() + "/Palm/Ann/Install/line\\nbreak.pdb\n", home},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = test::Tavrel(folder.path(), c.arguments, c.environment);
    const std::string printed = run.out + run.err;
    EXPECT_NE(printed.find(c.shown), std::string::npos) << c.arguments << ": " << printed;
    for (const char raw : {'\x1B', '\x9B', '\t', '\r'})
      EXPECT_EQ(printed.find(raw), std::string::npos) << c.arguments << ": " << int(static_cast<unsigned char>(raw));
    for (const char* broken : {"line\nbreak", "new\nline"})
      EXPECT_EQ(printed.find(broken), std::string::npos) << c.arguments << ": " << printed;
  }
}

// SOURCE_DATE_EPOCH is taken up to the handheld's last second (2^32 - 1
// seconds from 1904) and refused, naming the range, past it or before 1970,
// instead of wrapping round to 1904.
TEST_F(CommandLine, ReproducibleTimeStaysWithinTheHandheldsDates) {
  test::CTempFolder folder;
  fs::copy_file(s_template->path() / "photo.bmp", folder / "photo.bmp");
  const test::TavrelRun last = test::Tavrel(folder.path(), "convert -q photo.bmp", "SOURCE_DATE_EPOCH=2212122495");
  ASSERT_EQ(last.exitCode, 0) << last.err;
  const test::TavrelRun shown = test::Tavrel(folder.path(), "inspect photo.pdb");
  EXPECT_NE(shown.out.find("created              2040-02-06 06:28:15 UTC"), std::string::npos) << shown.out;
  for (const std::string value : {"2212122496", "4294967296", "99999999999999999999", "-1"}) {
    const test::TavrelRun run = test::Tavrel(folder.path(), "convert -q -o late.pdb photo.bmp", "SOURCE_DATE_EPOCH=" + value);
    EXPECT_EQ(run.exitCode, 2) << value;
    EXPECT_NE(run.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << value << ": " << run.err;
    EXPECT_NE(run.err.find("from 0 to 2212122495"), std::string::npos) << value << ": " << run.err;
    EXPECT_FALSE(fs::exists(folder / "late.pdb")) << value;
  }
}

// The window's program says the version the command line says.
TEST_F(CommandLine, BothProgramsSayTheSameVersion) {
  const fs::path desktop = fs::path(TAVREL_BINARY_DIR) / "tavrel-desktop";
  if (!fs::exists(desktop)) GTEST_SKIP() << "tavrel-desktop is not built (TAVREL_GUI=OFF)";
  const std::string version = FirstLine(test::Tavrel(s_template->path(), "--version").out).substr(std::strlen("tavrel "));
  const test::CommandResult run = test::RunCommand("QT_QPA_PLATFORM=offscreen " + test::ShellQuoted(desktop) + " --version 2>/dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "tavrel-desktop " + version + "\n");
}

// What scripts/sample.sh installs to build the command line holds nothing
// of the window's or the tests' tool chain; scripts/test.sh installs it all.
TEST_F(CommandLine, TheCommandLinesPackagesLeaveOutTheWindowAndTheTests) {
  const auto packages = [](const std::string& options) {
    const test::CommandResult listed =
        test::RunCommand("bash " + test::ShellQuoted(fs::path(TAVREL_SOURCE_DIR) / "scripts/install-deps.sh") + " --list " + options);
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    return test::Lines(listed.output);
  };
  const std::vector<std::string> cli = packages("--cli");
  const std::vector<std::string> all = packages("");
  const auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  EXPECT_TRUE(has(cli, "cmake") && has(cli, "libjpeg62-turbo-dev") && has(cli, "nlohmann-json3-dev"));
  for (const std::string& name : cli) EXPECT_TRUE(has(all, name)) << name;
  for (const char* name : {"qt6-base-dev", "libgtest-dev", "xvfb", "imagemagick", "libpalm-perl"}) {
    EXPECT_FALSE(has(cli, name)) << name;
    EXPECT_TRUE(has(all, name)) << name;
  }
}

// Help is for people: at most 80 columns, no parser notation, and every
// command's help ends the same way.
TEST_F(CommandLine, HelpFitsEightyColumnsAndEndsAlike) {
  std::string footer;
  for (const std::string command : {"", "convert ", "inspect ", "export ", "hotsync ", "hotsync users "}) {
    const test::TavrelRun run = test::Tavrel(s_template->path(), command + "--help");
    ASSERT_EQ(run.exitCode, 0) << command;
    for (const std::string& line : test::Lines(run.out)) EXPECT_LE(line.size(), 80u) << command << ": " << line;
    for (const char* notation : {"POSITIVE", "Excludes", "REQUIRED", "TEXT"})
      EXPECT_EQ(run.out.find(notation), std::string::npos) << command << notation;
    const std::string ending = run.out.substr(run.out.rfind("\n\n"));
    if (footer.empty()) footer = ending;
    EXPECT_EQ(ending, footer) << command;
    EXPECT_NE(ending.find("Exit status: 0"), std::string::npos) << ending;
  }
}

// JSON is always valid: a file name that is not UTF-8 shows U+FFFD for each
// bad byte and its exact bytes in hex; a stored name with any byte reads back
// through Windows-1252.
TEST_F(CommandLine, JsonNamesAreValidWhateverTheirBytes) {
  const Bytes document = test::ReadFileBytes(s_template->path() / "harbour.pdb");
  test::CTempFolder folder;
  std::string files;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    Bytes copy = document;
    copy[0] = std::uint8_t(byte);          // the database name
    copy[128 + 12] = std::uint8_t(byte);  // the document's own name
    const std::string name = std::string("caf") + char(byte) + ".pdb";
    test::WriteFileBytes(folder / name, copy);
    files += " " + test::ShellQuoted(name);
  }
  const test::TavrelRun run = test::Tavrel(folder.path(), "inspect --json" + files);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json array = nlohmann::json::parse(run.out);
  ASSERT_EQ(array.size(), 128u);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const nlohmann::json& entry = array[std::size_t(byte - 0x80)];
    EXPECT_EQ(entry["file"], "caf\uFFFD.pdb") << byte;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    EXPECT_EQ(entry["fileBytes"], std::string("636166") + hex + "2e706462") << byte;
    const std::string name = entry["database"]["name"];
    // Latin-1 from 0xA0 on; 0x80 is the euro sign.
    const std::string latin1{char(0xC0 | (byte >> 6)), char(0x80 | (byte & 0x3F))};
    if (byte >= 0xA0) {
      EXPECT_EQ(name.substr(0, 2), latin1) << byte;
    }
    if (byte == 0x80) {
      EXPECT_EQ(name.substr(0, 3), "\u20ac");
    }
    EXPECT_EQ(name.substr(name.size() - 4), "hoto") << byte;  // "photo", its first byte replaced
    EXPECT_EQ(entry["document"]["name"], name) << byte;
  }
  // A UTF-8 name is written as it is, with no second form.
  const test::TavrelRun plain = test::Tavrel(s_template->path(), "inspect --json harbour.pdb");
  const nlohmann::json object = nlohmann::json::parse(plain.out);
  EXPECT_EQ(object["file"], "harbour.pdb");
  EXPECT_FALSE(object.contains("fileBytes"));
}

}  // namespace
}  // namespace tavrel
