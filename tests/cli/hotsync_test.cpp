// `tavrel hotsync users` and `tavrel convert --hotsync` through the real
// binary, with HOME, JPILOT_HOME and XDG_DATA_HOME in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "palm/document_reader.h"
#include "tests/cli/tavrel_runner.h"
#include "tests/pipeline/hotsync_home.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::CHotSyncHome;

// Each test makes its own users in `home`, starts the program through Run, which hands it those
// folders in the environment, and then compares exit status, exact output and the files on disk.
// Queued gives the path where a user's document has to turn up, so the same helper serves the
// expected messages and the checks on disk. Users must be set up before Run, as each run is a new
// process that finds them by looking at the folders. Nearly all expectations are whole strings, so
// a changed word in a message shows up here.
constexpr char kOneFileLine[] = "Please perform a HotSync to upload the installed file to the Palm.\n";
// The same line is expected from a listing, which still succeeds, and from convert, which fails.
constexpr char kNoUserLine[] = "tavrel: no HotSync user found; create ~/Palm/<User>/Install or set up J-Pilot\n";

// GoogleTest makes a new fixture object for each test, so `home` and the working folder start
// afresh every time. Within one test the runs share them, which is why the loops below clean up or
// count on what an earlier run left.
class HotSyncCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each colour stays within its byte, so none spills into its neighbour: at most 63 * 4 = 252,
    // 47 * 5 = 235 and 2 * 100 = 200.
    test::WriteBmp(m_folder / "photo.bmp", 64, 48, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 4) << 16 | std::uint32_t(top * 5) << 8 | std::uint32_t((x + top) % 3) * 100;
    });
  }
  // `tavrel ARGUMENTS` with the temporary home; `dataHome` in place of its
  // XDG_DATA_HOME when given; `prefix` before the command.
  test::TavrelRun Run(const std::string& arguments, const fs::path& dataHome = {}, const std::string& prefix = {}) {
    // The paths are quoted because they become part of a command line, where a space would split
    // them.
    const std::string environment = std::string(test::kEpoch) + " HOME=" + test::ShellQuoted(home.Home().string()) +
                                    " JPILOT_HOME=" + test::ShellQuoted(home.JPilotHome().string()) +
                                    " XDG_DATA_HOME=" +
                                    test::ShellQuoted((dataHome.empty() ? home.DataHome() : dataHome).string());
    // The program runs inside m_folder, so tests name pictures without a path, and messages show
    // them the same way.
    return test::Tavrel(m_folder.path(), arguments, environment, prefix);
  }
  // Reads the document with the library's reader instead of asking the program. A failed read is
  // recorded but does not end the test; the caller then gets whatever name `contents` holds.
  static std::string DocumentName(const fs::path& document) {
    DocumentContents contents;
    const Status read = ReadDrawingDocumentFile(document.string(), contents);
    EXPECT_TRUE(read) << document << ": " << read.reason();
    return contents.documentName;
  }
  // J-Pilot has no Install folder: its documents wait in a folder of the program's own under the
  // data home. The path is built from the fixture's data home, so a test that passes another one
  // to Run has to spell out the path itself.
  std::string Queued(const std::string& user, const std::string& file = "photo.pdb") const {
    return (user == "J-Pilot" ? home.JPilotFolder() : home.InstallFolder(user)) / file;
  }

  // Everything under `folder`, as relative paths in name order.
  static std::vector<std::string> FilesIn(const fs::path& folder) {
    // Folders are listed as well as files, so an empty Install still shows up as "Install". The
    // iterator gives no fixed order, hence the sort.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      files.push_back(entry.path().lexically_relative(folder).string());
    std::sort(files.begin(), files.end());
    return files;
  }

  CHotSyncHome home;
  test::CTempFolder m_folder;
};

TEST_F(HotSyncCli, UsersAreListedUnderAHeaderOrAsJson) {
  // Added out of name order, so the expected listing also proves the sorting. The index shown is
  // the one --hotsync-index takes.
  home.AddFolderUser("Cy");
  home.AddFolderUser("Ann Lee");
  fs::create_directories(home.Home() / "Palm" / "NotAUser");  // no Install/ inside
  home.SetUpJPilot();
  const test::TavrelRun run = Run("hotsync users");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "INDEX\tNAME\tKIND\tFOLDER\n"
                     "0\tAnn Lee\tHotSync folder\t" + home.UserFolder("Ann Lee").string() + "\n" +
                         "1\tCy\tHotSync folder\t" + home.UserFolder("Cy").string() + "\n" +
                         "2\tJ-Pilot\tJ-Pilot\t" + home.JPilotFolder().string() + "\n");
  EXPECT_EQ(run.err, "");
  // Listing changes nothing on disk, not even J-Pilot's folder.
  EXPECT_FALSE(fs::exists(home.JPilotFolder()));

  const test::TavrelRun json = Run("hotsync users --json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json users = nlohmann::json::parse(json.out);
  // Asserted, not just expected: indexing a const JSON array past its end is undefined behaviour.
  ASSERT_EQ(users.size(), 3u);
  // The whole object is compared, so an extra key, such as nameBytes on a plain name, would fail
  // here.
  EXPECT_EQ(users[1], (nlohmann::json{{"index", 1}, {"name", "Cy"}, {"kind", "HotSync folder"},
                                      {"folder", home.UserFolder("Cy").string()}}));
  EXPECT_EQ(users[2]["kind"], "J-Pilot");
}

// An empty listing is a success, and standard output stays usable by a script: a header without
// rows, or an empty array. The hint goes to standard error only.
TEST_F(HotSyncCli, NoUsersListedIsSaidOnStandardError) {
  struct Case { std::string arguments, out; };
  for (const Case& c : {Case{"hotsync users", "INDEX\tNAME\tKIND\tFOLDER\n"}, Case{"hotsync users --json", "[]\n"}}) {
    const test::TavrelRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    EXPECT_EQ(run.err, kNoUserLine) << c.arguments;
  }
}

// Names as folders allow them: not UTF-8, or with a tab or a line break.
TEST_F(HotSyncCli, OddNamesKeepBothListingsReadable) {
  // 0xE9 announces a longer UTF-8 sequence, but the name ends there, so the name is not valid
  // UTF-8.
  home.AddFolderUser("caf\xe9");
  home.AddFolderUser("tab\there\nnext");
  const test::TavrelRun json = Run("hotsync users --json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json users = nlohmann::json::parse(json.out);
  // JSON text must be UTF-8, so the one stray byte comes out as U+FFFD, which is EF BF BD.
  EXPECT_EQ(users.at(0).at("name"), "caf\xef\xbf\xbd");
  // The exact bytes beside a name or folder that is not UTF-8, as inspect
  // gives them beside a file name.
  EXPECT_EQ(users.at(0).at("nameBytes"), "636166e9");
  const std::string folderBytes = users.at(0).at("folderBytes");
  EXPECT_TRUE(folderBytes.ends_with("2f636166e9")) << folderBytes;  // "/caf\xe9"
  // Tab and line break are valid UTF-8, and JSON escapes them itself. Parsing gives the name back
  // whole, and no byte fields are needed.
  EXPECT_EQ(users.at(1).at("name"), "tab\there\nnext");
  EXPECT_FALSE(users.at(1).contains("nameBytes"));
  EXPECT_FALSE(users.at(1).contains("folderBytes"));

  const test::TavrelRun text = Run("hotsync users");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  const std::vector<std::string> lines = test::Lines(text.out);
  // The header and two users. A line break printed as it is would split the second user's row and
  // make four lines.
  ASSERT_EQ(lines.size(), 3u) << text.out;
  // The tabs between columns are real ones; those inside the name are a backslash and a letter, so
  // splitting a row at tabs still gives four columns.
  EXPECT_EQ(lines[2], "1\ttab\\there\\nnext\tHotSync folder\t" + home.Home().string() + "/Palm/tab\\there\\nnext");
}

// How a user is picked: by exact name, by a name in another case when only
// one user has it, or by index; what is printed, and where the document went.
TEST_F(HotSyncCli, AUserIsPickedByNameCaseOrIndex) {
  // BO and Bo differ only in case, which makes "bo" ambiguous while "ann" still has one match. In
  // name order the indices are Ann 0, BO 1, Bo 2 and J-Pilot 3.
  for (const std::string user : {"Ann", "BO", "Bo"}) home.AddFolderUser(user);
  home.SetUpJPilot();
  struct Case {
    std::string arguments;
    int exitCode;
    std::string user;       // whose queue gets photo.pdb; empty: nobody's
    std::string firstLine;  // of stderr; empty with a user: the line naming the file
  };
  // Three rules are easy to miss: an exact name wins over one in another case, a number after
  // --hotsync is a name and never an index, and --hotsync with --hotsync-index is refused even
  // when both mean Ann. Every refusal here is a usage error, status 2.
  const Case cases[] = {
      {"--hotsync Ann", 0, "Ann", ""},
      {"--hotsync ann", 0, "Ann", ""},
      {"--hotsync Bo", 0, "Bo", ""},
      {"--hotsync BO", 0, "BO", ""},
      {"--hotsync j-pilot", 0, "J-Pilot", ""},
      {"--hotsync-index 2", 0, "Bo", ""},
      {"-q --hotsync Ann", 0, "Ann", "(none)"},
      {"--hotsync bo", 2, "", "tavrel: HotSync user 'bo' could be any of: BO, Bo; give the name exactly"},
      {"--hotsync Bob", 2, "", "tavrel: there is no HotSync user 'Bob'; the users are: Ann, BO, Bo, J-Pilot"},
      {"--hotsync 1", 2, "", "tavrel: there is no HotSync user '1'; the users are: Ann, BO, Bo, J-Pilot"},
      {"--hotsync-index 4", 2, "",
       "tavrel: there is no HotSync user 4; the users are: Ann, BO, Bo, J-Pilot (indices 0 to 3)"},
      {"--hotsync-index -1", 2, "", "tavrel: --hotsync-index takes a whole number from 0 to 32766, not -1"},
      {"--hotsync Ann --hotsync-index 0", 2, "", ""},
      {"--hotsync Ann -o x.pdb", 2, "", ""},
      {"--hotsync-index 0 -o x.pdb", 2, "", ""},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = Run("convert " + c.arguments + " photo.bmp");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.arguments;
    const std::vector<std::string> lines = test::Lines(run.err);
    if (c.user.empty()) {
      // Without a given line only the "tavrel: " at the start is checked, leaving the wording
      // free. The at() throws if standard error is empty, where [] would be undefined.
      EXPECT_TRUE(c.firstLine.empty() ? run.err.rfind("tavrel: ", 0) == 0 : lines.at(0) == c.firstLine)
          << c.arguments << ": " << run.err;
    } else if (c.firstLine == "(none)") {
      EXPECT_EQ(run.err, "") << c.arguments;
    } else {
      EXPECT_EQ(run.err, "photo.bmp -> " + Queued(c.user) + "\n" + kOneFileLine) << c.arguments;
    }
    // All four queues are looked at, so a document sent to the wrong user is caught too. For a
    // refused command c.user is empty and matches nobody. Removing the file keeps one case from
    // passing on what the last one left.
    for (const std::string user : {"Ann", "BO", "Bo", "J-Pilot"}) {
      EXPECT_EQ(fs::exists(Queued(user)), user == c.user) << c.arguments << ": " << user;
      fs::remove(Queued(user));
    }
  }
  // The -o cases must be refused before the output file is made.
  EXPECT_FALSE(fs::exists(m_folder / "x.pdb"));
}

TEST_F(HotSyncCli, ConvertQueuesIntoInstallAndLeavesTheUsersFolderAlone) {
  home.AddFolderUser("Ann");
  // The same file name as the document to come, but one level above Install; these three bytes
  // must survive the run.
  test::WriteFileBytes(home.UserFolder("Ann") / "photo.pdb", {1, 2, 3});
  const test::TavrelRun run = Run("convert --hotsync Ann -n '  Evening walk  ' --preview preview.png photo.bmp");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Named like its picture, as without --hotsync; the document like -n says.
  EXPECT_EQ(DocumentName(Queued("Ann")), "Evening walk");
  EXPECT_EQ(test::ReadFileBytes(home.UserFolder("Ann") / "photo.pdb"), (test::Bytes{1, 2, 3}));
  EXPECT_TRUE(fs::exists(m_folder / "preview.png"));
  EXPECT_TRUE(test::Leftovers(home.InstallFolder("Ann")).empty());

  // Sending again replaces the waiting file, byte for byte the same here.
  const test::Bytes first = test::ReadFileBytes(Queued("Ann"));
  // No --force is needed although a document of that name is waiting, because it waits in the same
  // file.
  ASSERT_EQ(Run("convert --hotsync Ann -n '  Evening walk  ' photo.bmp").exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(Queued("Ann")), first);
}

TEST_F(HotSyncCli, SeveralPicturesAreEachNamedAndJPilotListsEachOnce) {
  home.SetUpJPilot();
  fs::copy_file(m_folder / "photo.bmp", m_folder / "walk.bmp");
  // The second round sends the same two files again and must print the same, as if nothing had
  // been waiting.
  for (int round = 0; round < 2; ++round) {
    const test::TavrelRun run = Run("convert -j 1 --hotsync J-Pilot photo.bmp walk.bmp");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Two documents make the closing line say "files", where kOneFileLine says "file".
    EXPECT_EQ(run.err, "photo.bmp -> " + Queued("J-Pilot") + "\nwalk.bmp -> " + Queued("J-Pilot", "walk.pdb") +
                           "\ntavrel: 2 converted\nPlease perform a HotSync to upload the installed files to the Palm.\n");
  }
  // Read after both rounds: adding lines without looking for them first would leave four here, not
  // two.
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), Queued("J-Pilot") + "\n" + Queued("J-Pilot", "walk.pdb") + "\n");
}

// With users present, a name that matches none is a usage error, status 2. With no users the
// command itself may be right, so the status is 1.
TEST_F(HotSyncCli, NoUserAtAllIsAFailureNotAUsageError) {
  for (const std::string option : {"--hotsync Ann", "--hotsync-index 0"}) {
    const test::TavrelRun run = Run("convert " + option + " photo.bmp");
    EXPECT_EQ(run.exitCode, 1) << option;
    EXPECT_EQ(run.out, "") << option;
    EXPECT_EQ(run.err, kNoUserLine) << option;
  }
}

TEST_F(HotSyncCli, PicturesThatCannotBeSentSayWhy) {
  home.AddFolderUser("Ann");
  // With ".b" the name has 254 bytes and fits the usual limit of 255, so the picture can exist.
  // With ".pdb" in its place it would have 256, so the document cannot.
  const std::string tooLong(252, 'n');
  fs::create_directories(m_folder / "a");
  fs::create_directories(m_folder / "b");
  fs::copy_file(m_folder / "photo.bmp", m_folder / "a" / "x.bmp");
  fs::copy_file(m_folder / "photo.bmp", m_folder / "b" / "x.bmp");
  fs::copy_file(m_folder / "photo.bmp", m_folder / (tooLong + ".b"));
  // Without its ending only a space is left, which counts as no name.
  fs::copy_file(m_folder / "photo.bmp", m_folder / " .png");
  const test::TavrelRun run = Run("convert --hotsync Ann a/x.bmp b/x.bmp " + tooLong + ".b ' .png'");
  // One failed picture is enough for status 1, even though two others are queued.
  EXPECT_EQ(run.exitCode, 1);
  // Failures found while planning come first; each picture sent is told
  // when it is queued, the second of one name numbered apart.
  EXPECT_EQ(run.err, "tavrel: " + tooLong + ".b: the file name is too long\n" +
                         "tavrel:  .png: there is no file name\n" +
                         "tavrel: b/x.bmp: warning: named \"x 2\" on the handheld, as another picture of this run is "
                         "named \"x\"\n" +
                         "a/x.bmp -> " + Queued("Ann", "x.pdb") + "\n" + "b/x.bmp -> " + Queued("Ann", "x (2).pdb") +
                         "\n" + "tavrel: 2 converted, 2 failed\n" +
                         "Please perform a HotSync to upload the installed files to the Palm.\n");
  // The space in "x (2).pdb" sorts before the dot in "x.pdb". The exact list also shows that the
  // failed pictures left nothing behind.
  EXPECT_EQ(FilesIn(home.UserFolder("Ann")), (std::vector<std::string>{"Install", "Install/x (2).pdb", "Install/x.pdb"}));
}

// The handheld keeps one database per name, so a document named as one
// already waiting for the user's HotSync is refused; --force writes it over
// the waiting one. Sending the same file again replaces it, as before.
TEST_F(HotSyncCli, ANameWaitingInTheQueueIsReplacedOnlyWithForce) {
  home.AddFolderUser("Ann");
  home.SetUpJPilot();
  fs::copy_file(m_folder / "photo.bmp", m_folder / "walk.bmp");
  // With x up to 31 the three bytes reach 248, 124 and 62, so no carry passes between them. The
  // picture differs from walk.bmp, so the bytes tell which of the two is waiting.
  test::WriteBmp(m_folder / "dusk.bmp", 32, 32, [](std::int32_t x, std::int32_t) { return std::uint32_t(x) * 0x080402; });
  // The same picture and name converted without a queue, as the reference for the forced run
  // below. It gets the same kEpoch as the queued runs, since the two files are compared byte for
  // byte.
  ASSERT_EQ(test::Tavrel(m_folder.path(), "convert -q -n Walk -o dusk-walk.pdb dusk.bmp", test::kEpoch).exitCode, 0);
  for (const std::string user : {"Ann", "J-Pilot"}) {
    ASSERT_EQ(Run("convert -q --hotsync " + user + " -n Walk walk.bmp").exitCode, 0) << user;
    const test::TavrelRun refused = Run("convert --hotsync " + user + " -n Walk dusk.bmp");
    EXPECT_EQ(refused.exitCode, 1) << user;
    EXPECT_EQ(refused.err, "tavrel: dusk.bmp: a drawing named \"Walk\" is already waiting for HotSync for " + user +
                               "; --force replaces it\n");
    EXPECT_FALSE(fs::exists(Queued(user, "dusk.pdb"))) << user;

    const test::TavrelRun forced = Run("convert --force --hotsync " + user + " -n Walk dusk.bmp");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // The forced document takes over the waiting file, walk.pdb, and not a name after its own
    // picture. A dusk.pdb beside it would leave two files for one database name.
    EXPECT_EQ(forced.err, "dusk.bmp -> " + Queued(user, "walk.pdb") + "\n" + kOneFileLine);
    EXPECT_EQ(test::ReadFileBytes(Queued(user, "walk.pdb")), test::ReadFileBytes(m_folder / "dusk-walk.pdb")) << user;
    EXPECT_FALSE(fs::exists(Queued(user, "dusk.pdb"))) << user;
    // Needs no --force even though walk.pdb now holds the dusk drawing: what counts is that the
    // document goes to the same file.
    EXPECT_EQ(Run("convert -q --hotsync " + user + " -n Walk walk.bmp").exitCode, 0) << user;
  }
  // Three documents went to J-Pilot through one file, so the list has one line.
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), Queued("J-Pilot", "walk.pdb") + "\n");
}

// A document the queue refuses is removed again, with the pictures of it:
// nothing is left that looks sent.
TEST_F(HotSyncCli, ARefusedDocumentIsRemovedWithItsPictures) {
  struct Case {
    const char* what;
    // May point dataHome elsewhere for the run. An ASSERT in it returns from this function only,
    // not from the test.
    void (*breakIt)(const CHotSyncHome& home, fs::path& dataHome);
    std::string reason;  // after "cannot queue for HotSync: "; "LIST" stands for the list's path
  };
  const Case cases[] = {
      {"list is a pipe", [](const CHotSyncHome& home, fs::path&) { ASSERT_EQ(mkfifo(home.JPilotList().c_str(), 0600), 0); },
       "LIST: not a regular file"},
      // J-Pilot's list takes lines of at most 1000 bytes: a data folder deep
      // enough makes the document's path longer.
      {"path too long",
       [](const CHotSyncHome& home, fs::path& dataHome) {
         dataHome = home.DataHome();
         // Five names of 200 bytes with their slashes add 1005 bytes, past the limit whatever the
         // temporary folder is called. Each name by itself stays under the usual 255.
         for (int i = 0; i < 5; ++i) dataHome /= std::string(200, 'd');
         fs::create_directories(dataHome);
       },
       "its path is longer than 1000 bytes"},
  };
  for (const Case& c : cases) {
    // J-Pilot's home is made anew for each case, so what one case broke does not reach the next.
    fs::remove_all(home.JPilotHome());
    home.SetUpJPilot();
    fs::path dataHome = home.DataHome();
    c.breakIt(home, dataHome);
    // Opening a pipe that nobody writes to can wait for ever; the timeout turns such a hang into a
    // failure.
    const test::TavrelRun run = Run("convert --hotsync J-Pilot --preview preview.png photo.bmp", dataHome, "timeout 60");
    EXPECT_EQ(run.exitCode, 1) << c.what;
    std::string reason = c.reason;
    if (reason.rfind("LIST", 0) == 0) reason.replace(0, 4, home.JPilotList().string());
    EXPECT_EQ(run.err, "tavrel: photo.bmp: cannot queue for HotSync: " + reason + "\n") << c.what;
    // Queued would look in the fixture's data home, which the second case does not use.
    EXPECT_FALSE(fs::exists(dataHome / "tavrel/J-Pilot/photo.pdb")) << c.what;
    EXPECT_FALSE(fs::exists(m_folder / "preview.png")) << c.what;
    EXPECT_TRUE(test::Leftovers(dataHome / "tavrel/J-Pilot").empty()) << c.what;
  }
}

TEST_F(HotSyncCli, ReadOnlyDataFolderGivesTheSystemsReason) {
  // A read-only file system refuses root as well, so this test needs no change of user, unlike the
  // one on permissions.
  const test::CReadOnlyFileSystem data;
  if (!data.ReadOnly()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  home.SetUpJPilot();
  const test::TavrelRun run = Run("convert --hotsync J-Pilot photo.bmp", data.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavrel: photo.bmp: cannot write " + (data.path() / "tavrel/J-Pilot/photo.pdb").string() +
                         ": Read-only file system\n");
}

// Root writes wherever it likes, so these run as an unprivileged user.
TEST_F(HotSyncCli, WhatTheUserMayNotWriteIsRefusedWithNothingLeft) {
  std::string prefix;
  if (geteuid() == 0) {
    if (!test::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
    // The groups are cleared too, so that none of root's groups still grants access.
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // Every folder above m_folder must let other users pass through (the last execute bit), or the
    // program could not reach its files. m_folder itself is left out, as it is given to that user
    // below. The loop ends at the root, which is its own parent.
    for (fs::path p = m_folder.path().parent_path(); p != p.parent_path(); p = p.parent_path())
      if (struct stat info {}; stat(p.c_str(), &info) == 0 && (info.st_mode & 0001) == 0)
        GTEST_SKIP() << p << " is closed to other users";
    if (test::RunCommand(prefix + " test -x " + test::ShellQuoted(test::TavrelBinary())).exitCode != 0)
      GTEST_SKIP() << "the unprivileged user cannot run " << test::TavrelBinary();
  }
  home.AddFolderUser("Ann");
  home.SetUpJPilot();
  // Folder and list are made beforehand so that J-Pilot's document can be written and only the
  // update of the list fails.
  fs::create_directories(home.JPilotFolder());
  CHotSyncHome::WriteText(home.JPilotList(), "");
  // Comes after all files are made, since whatever root creates later would still belong to root.
  if (geteuid() == 0) {
    for (const fs::path& root : {m_folder.path(), home.Home().parent_path()})
      ASSERT_EQ(test::RunCommand("chown -R 65534:65534 " + test::ShellQuoted(root)).exitCode, 0);
  }
  // Mode 0555 lets the folder be read and entered but nothing be created in it; 0444 does the same
  // for the list's contents. Both bind the owner too.
  ASSERT_EQ(chmod(home.InstallFolder("Ann").c_str(), 0555), 0);
  ASSERT_EQ(chmod(home.JPilotList().c_str(), 0444), 0);
  struct Case { std::string user, error; };
  // The two fail at different steps: Ann's document cannot be written at all, while J-Pilot's is
  // refused at the list and must be taken away again.
  const Case cases[] = {
      {"Ann", "cannot write " + Queued("Ann") + ": Permission denied"},
      {"J-Pilot", "cannot queue for HotSync: " + home.JPilotList().string() + ": Permission denied"},
  };
  for (const Case& c : cases) {
    const test::TavrelRun run = Run("convert --hotsync " + c.user + " photo.bmp", {}, prefix);
    EXPECT_EQ(run.exitCode, 1) << c.user;
    EXPECT_EQ(run.err, "tavrel: photo.bmp: " + c.error + "\n") << c.user;
    EXPECT_FALSE(fs::exists(Queued(c.user))) << c.user;
    EXPECT_TRUE(test::Leftovers(fs::path(Queued(c.user)).parent_path()).empty()) << c.user;
  }
  EXPECT_EQ(CHotSyncHome::ReadText(home.JPilotList()), "");
}

}  // namespace
}  // namespace tavrel
