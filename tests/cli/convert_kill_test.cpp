// `tavrel convert` killed with SIGKILL at random moments while it converts a
// batch of pictures over documents that already exist. Whenever it dies,
// every target must hold either its old bytes or the whole new document,
// never a part of one. The moments come from a seed that each run prints;
// TAVREL_KILL_SEED=<seed> draws the same moments again.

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

// The command line of a conversion of every picture in `in` into `out`.
std::vector<std::string> ConvertArguments(const fs::path& in, const fs::path& out) {
  std::vector<std::string> arguments = {test::TavrelBinary(), "convert", "-q", "-o", out.string()};
  for (int i = 0; i < kPictures; ++i) arguments.push_back((in / (PictureName(i) + ".bmp")).string());
  return arguments;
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
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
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
    fs::create_directories(m_folder / "in");
    fs::create_directories(m_folder / "earlier");
    for (int i = 0; i < kPictures; ++i) {
      test::WriteBmp(m_folder / "in" / (PictureName(i) + ".bmp"), 640, 480, [i](std::int32_t x, std::int32_t y) {
        return static_cast<std::uint32_t>((x * (i + 1)) & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 |
               static_cast<std::uint32_t>(i * 10);
      });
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
  std::uint64_t seed = std::random_device{}();
  if (const char* given = std::getenv("TAVREL_KILL_SEED")) seed = std::strtoull(given, nullptr, 10);
  std::cout << "kill seed: " << seed << " (TAVREL_KILL_SEED=" << seed << " draws the same moments)\n";
  RecordProperty("kill_seed", std::to_string(seed));
  std::mt19937_64 random(seed);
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

}  // namespace
}  // namespace tavrel
