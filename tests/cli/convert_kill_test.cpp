// `tavrel convert` killed with SIGKILL at random moments while it converts a
// batch of pictures over documents that already exist. Whenever it dies,
// every target must hold either its old bytes or the whole new document,
// never a part of one. And the same batch with previews and thumbnails
// stopped by SIGINT, SIGTERM or SIGHUP: it must exit 128 + the signal and
// leave no temporary file and no picture with only some of its files. The
// moments come from a seed that each run prints; TAVREL_KILL_SEED=<seed>
// draws the same moments again.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "palm/document_reader.h"
#include "palm/drawing_document.h"
#include "pipeline/file_writer.h"
#include "tests/cli/tavrel_runner.h"

extern char** environ;

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr int kPictures = 24;
constexpr int kRounds = 12;

std::string PictureName(int i) { return "p" + std::to_string(100 + i); }

// The command line of a conversion of every picture in `in` into `out`,
// with `more` options before the pictures.
std::vector<std::string> ConvertArguments(const fs::path& in, const fs::path& out,
                                          const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = {test::TavrelBinary(), "convert", "-q", "-o", out.string()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  for (int i = 0; i < kPictures; ++i) arguments.push_back((in / (PictureName(i) + ".bmp")).string());
  return arguments;
}

// The pictures of a batch, each different from the others.
void WritePictures(const fs::path& folder) {
  fs::create_directories(folder);
  for (int i = 0; i < kPictures; ++i)
    test::WriteBmp(folder / (PictureName(i) + ".bmp"), 640, 480, [i](std::int32_t x, std::int32_t y) {
      return static_cast<std::uint32_t>((x * (i + 1)) & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 |
             static_cast<std::uint32_t>(i * 10);
    });
}

// The seed of this run's moments, printed so that a failure can be drawn again.
std::uint64_t MomentSeed() {
  std::uint64_t seed = std::random_device{}();
  if (const char* given = std::getenv("TAVREL_KILL_SEED")) seed = std::strtoull(given, nullptr, 10);
  std::cout << "kill seed: " << seed << " (TAVREL_KILL_SEED=" << seed << " draws the same moments)\n";
  ::testing::Test::RecordProperty("kill_seed", std::to_string(seed));
  return seed;
}

// Starts a program with the reproducible time set and its output discarded.
pid_t Start(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = {test::kEpoch};
  for (char** variable = environ; *variable; ++variable)
    if (std::string_view(*variable).rfind("SOURCE_DATE_EPOCH=", 0) != 0) environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Whoever runs the tests may ignore these (a shell does for background jobs).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class ConvertKill : public ::testing::Test {
 protected:
  // Pictures, the documents already in place (made from other pictures) and
  // the documents a whole run writes over them.
  void SetUp() override {
    WritePictures(m_folder / "in");
    fs::create_directories(m_folder / "earlier");
    for (int i = 0; i < kPictures; ++i) {
      test::WriteBmp(m_folder / "earlier" / (PictureName(i) + ".bmp"), 50, 40,
                     [i](std::int32_t x, std::int32_t) { return 0x406080u + static_cast<std::uint32_t>(x + i); });
    }
    fs::create_directories(m_folder / "old");
    fs::create_directories(m_folder / "new");
    ASSERT_EQ(Wait(Start(ConvertArguments(m_folder / "earlier", m_folder / "old"))), 0);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start(ConvertArguments(m_folder / "in", m_folder / "new"))), 0);
    m_wholeRun = std::chrono::steady_clock::now() - started;

    for (int i = 0; i < kPictures; ++i) {
      m_old.push_back(test::ReadFileBytes(m_folder / "old" / (PictureName(i) + ".pdb")));
      m_new.push_back(test::ReadFileBytes(m_folder / "new" / (PictureName(i) + ".pdb")));
      ASSERT_EQ(m_new.back().size(), kDocumentFileSize);
      DocumentContents contents;
      ASSERT_TRUE(ReadDrawingDocument(m_new.back(), contents));
      ASSERT_NE(m_old.back(), m_new.back());
    }
  }

  test::CTempFolder m_folder;
  std::chrono::steady_clock::duration m_wholeRun{};
  std::vector<Bytes> m_old;
  std::vector<Bytes> m_new;
};

TEST_F(ConvertKill, EveryTargetIsItsOldBytesOrTheWholeNewDocument) {
  std::mt19937_64 random(MomentSeed());
  // Moments from the start to a little past the end of a whole run.
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(m_wholeRun * 11 / 10).count();
  std::uniform_int_distribution<long long> moment(0, std::max<long long>(span, 1));

  const fs::path out = m_folder / "out";
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const long long delay = moment(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay) + " us");
    fs::remove_all(out);
    fs::create_directories(out);
    for (int i = 0; i < kPictures; ++i) test::WriteFileBytes(out / (PictureName(i) + ".pdb"), m_old[i]);

    const pid_t pid = Start(ConvertArguments(m_folder / "in", out));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(pid, SIGKILL);
    Wait(pid);

    int replaced = 0;
    for (int i = 0; i < kPictures; ++i) {
      const Bytes now = test::ReadFileBytes(out / (PictureName(i) + ".pdb"));
      const bool isNew = now == m_new[i];
      EXPECT_TRUE(isNew || now == m_old[i]) << PictureName(i) << ".pdb is neither its old bytes nor the new document ("
                                            << now.size() << " bytes)";
      replaced += isNew;
    }
    mixed += replaced > 0 && replaced < kPictures;
    // Besides the targets, only the writer's temporary files may be left.
    for (const auto& entry : fs::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      const bool target = name.size() == 8 && name.ends_with(".pdb");
      EXPECT_TRUE(target || name.starts_with(kTemporaryFilePrefix)) << "stray file " << name;
    }
  }
  std::cout << "rounds killed between the first and the last document: " << mixed << " of " << kRounds << "\n";
}

// The files a picture of the batch writes: its document, preview and thumbnail.
std::vector<fs::path> FilesOf(const fs::path& out, int picture) {
  const std::string name = PictureName(picture);
  return {out / "documents" / (name + ".pdb"), out / "previews" / (name + "-preview.png"),
          out / "thumbnails" / (name + "-thumbnail.png")};
}

// The command line of a batch with previews and thumbnails into `out`.
std::vector<std::string> BatchArguments(const fs::path& in, const fs::path& out) {
  for (const char* folder : {"documents", "previews", "thumbnails"}) fs::create_directories(out / folder);
  return ConvertArguments(in, out / "documents",
                          {"-j", "4", "--preview", (out / "previews").string(), "--thumbnail", (out / "thumbnails").string()});
}

class ConvertStop : public ::testing::Test {
 protected:
  // The pictures and every file of a whole run.
  void SetUp() override {
    WritePictures(m_folder / "in");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start(BatchArguments(m_folder / "in", m_folder / "whole"))), 0);
    m_wholeRun = std::chrono::steady_clock::now() - started;
    for (int i = 0; i < kPictures; ++i)
      for (const fs::path& file : FilesOf(m_folder / "whole", i)) m_whole.push_back(test::ReadFileBytes(file));
  }

  test::CTempFolder m_folder;
  std::chrono::steady_clock::duration m_wholeRun{};
  std::vector<Bytes> m_whole;  // per picture: document, preview, thumbnail
};

TEST_F(ConvertStop, EachPictureHasAllItsFilesOrNoneAndNoTemporaryFileIsLeft) {
  std::mt19937_64 random(MomentSeed());
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(m_wholeRun * 11 / 10).count();
  std::uniform_int_distribution<long long> moment(0, std::max<long long>(span, 1));
  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  constexpr int kRoundsPerSignal = 6;

  int partial = 0;
  for (int round = 0; round < kRoundsPerSignal * 3; ++round) {
    const int signal = kSignals[round % 3];
    const long long delay = moment(random);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + sigabbrev_np(signal) + " after " + std::to_string(delay) +
                 " us");
    const fs::path out = m_folder / ("out-" + std::to_string(round));
    const pid_t pid = Start(BatchArguments(m_folder / "in", out));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    kill(pid, signal);
    const int status = Wait(pid);

    int complete = 0;
    for (int i = 0; i < kPictures; ++i) {
      int present = 0;
      for (std::size_t f = 0; f < 3; ++f) {
        const fs::path file = FilesOf(out, i)[f];
        if (!fs::exists(file)) continue;
        ++present;
        EXPECT_EQ(test::ReadFileBytes(file), m_whole[std::size_t(3 * i) + f]) << file << " is not whole";
      }
      EXPECT_TRUE(present == 0 || present == 3) << PictureName(i) << " has " << present << " of its 3 files";
      complete += present == 3;
    }
    for (const char* folder : {"documents", "previews", "thumbnails"})
      EXPECT_TRUE(test::Leftovers(out / folder).empty()) << "temporary files left in " << folder;

    // Stopped: 128 + the signal. Done before the signal came: 0, all written.
    // Dead of the signal itself: only before the handlers were installed.
    if (WIFEXITED(status)) {
      EXPECT_TRUE(WEXITSTATUS(status) == 128 + signal || (WEXITSTATUS(status) == 0 && complete == kPictures))
          << "exit status " << WEXITSTATUS(status) << " with " << complete << " pictures written";
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal && complete == 0) << "wait status " << status;
    }
    partial += complete > 0 && complete < kPictures;
    fs::remove_all(out);
  }
  std::cout << "rounds stopped between the first and the last picture: " << partial << " of " << kRoundsPerSignal * 3
            << "\n";
}

}  // namespace
}  // namespace tavrel
