// The run's memory limit through the real binary: pictures read from pipes
// hold their bytes within it as they are read, a refusal for memory names
// the limit it hit and how to raise it, and raising the limit lets a
// picture through that the decoder's own limit held before.
//
// Memory is judged by the peak resident size the kernel reports for the
// child (wait4), as a bound that follows from the limit; never by time.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "palm/drawing_document.h"
#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"

extern char** environ;

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr long kMegabyteKb = 1024;

// What the program takes before and beside the pictures' bytes: its code
// and libraries (about 8 MB resident), the threads, the decoders' rows and
// the sums. Under the address sanitizer its shadow and bookkeeping too.
constexpr long kBesidesKb = (test::kAddressSanitized ? 64 : 16) * kMegabyteKb;

struct MeasuredRun {
  int exitCode = -1;
  std::string err;
  long peakKb = 0;  // the child's largest resident size
};

// Runs `tavrel ARGUMENTS...` in `folder`, its standard input `input` (a
// descriptor, closed here), its standard error collected, and measures it.
MeasuredRun RunMeasured(const fs::path& folder, const std::vector<std::string>& arguments, int input) {
  const fs::path err = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argv = {test::TavrelBinary()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  pid_t child = 0;
  MeasuredRun run;
  const int spawned = posix_spawn(&child, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakKb = usage.ru_maxrss;
  run.err = test::ReadText(err);
  return run;
}

// Copies the file `source` into each FIFO once the program opens it, from
// threads of its own, until the program has read it all or stops reading
// (closes it, or ends). The FIFOs the program never opens are given up on
// when it ends. The file is copied a piece at a time, so that this process
// stays small: a child's peak counts what it shared with its parent before
// it started the program.
class CFifoWriters {
 public:
  CFifoWriters(const std::vector<fs::path>& fifos, const fs::path& source) {
    for (const fs::path& fifo : fifos) m_threads.emplace_back([this, fifo, source] { Feed(fifo, source); });
  }
  ~CFifoWriters() {
    m_done = true;
    for (std::thread& thread : m_threads) thread.join();
  }

 private:
  void Feed(const fs::path& fifo, const fs::path& source) {
    int fd = -1;
    // Without a reader a FIFO does not open for writing without blocking.
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO || m_done) return;
      usleep(1000);
    }
    fcntl(fd, F_SETFL, 0);
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[1 << 16];
    for (ssize_t got; in >= 0 && (got = read(in, buffer, sizeof buffer)) > 0;)
      if (!WriteAll(fd, buffer, static_cast<std::size_t>(got))) break;  // the reader stopped (EPIPE)
    if (in >= 0) close(in);
    close(fd);
  }
  static bool WriteAll(int fd, const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = write(fd, bytes + done, size - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  std::atomic<bool> m_done{false};
  std::vector<std::thread> m_threads;
};

class MemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reader that stops reading must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
  }
  // A side x side grey 24-bit bitmap in the file `path`, written a row at a
  // time (see CFifoWriters).
  static void WriteSquareBitmap(const fs::path& path, std::int32_t side) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const Bytes header = test::BmpHeader(side, side);
    std::fwrite(header.data(), 1, header.size(), file);
    Bytes row(test::BmpStride(side));
    for (std::int32_t y = 0; y < side; ++y) {
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i / 3 + y);
      std::fwrite(row.data(), 1, row.size(), file);
    }
    ASSERT_EQ(std::fclose(file), 0);
  }
  test::CTempFolder m_folder;
};

// Pictures whose bytes come through FIFOs or a pipe on standard input: what
// a run holds of them stays within its limit whatever they are, the
// pictures that fit are converted in turn, and one larger than the limit
// fails with the budget's words once the limit is read, not its end.
TEST_F(MemoryLimit, PipesAreReadWithinTheLimit) {
  struct Case {
    const char* what;
    int pipes;            // FIFOs given as pictures; 0: one picture on standard input
    std::int32_t side;    // of the square bitmap each carries: 2000 is 12 MB, 4000 48 MB
    int jobs;
    long limitMb;
    bool converted;       // all of them; otherwise each fails
  };
  const Case cases[] = {
      {"four FIFOs of 12 MB under 20 MB", 4, 2000, 4, 20, true},
      {"six FIFOs of 48 MB under 16 MB", 6, 4000, 6, 16, false},
      {"48 MB on standard input under 16 MB", 0, 4000, 1, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path picture = m_folder / "picture.bmp";
    WriteSquareBitmap(picture, c.side);
    std::vector<std::string> arguments = {"convert", "-q", "--memory-limit", std::to_string(c.limitMb), "-j",
                                          std::to_string(c.jobs)};
    std::vector<fs::path> fifos;
    for (int i = 0; i < c.pipes; ++i) {
      fifos.push_back(m_folder / ("pipe" + std::to_string(i)));
      ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
      arguments.push_back(fifos.back().filename().string());
    }
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (c.pipes == 0) {
      fifos.push_back(m_folder / "stdin");
      ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
      arguments.insert(arguments.end(), {"-o", "stdin.pdb", "-"});
    }
    MeasuredRun run;
    {
      const CFifoWriters writers(fifos, picture);
      if (c.pipes == 0) {
        close(input);
        input = open(fifos.back().c_str(), O_RDONLY | O_CLOEXEC);  // once the writer opens it
      }
      run = RunMeasured(m_folder.path(), arguments, input);
    }
    EXPECT_LE(run.peakKb, c.limitMb * kMegabyteKb + kBesidesKb) << "peak resident size, KB";
    if (c.converted) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      for (const fs::path& fifo : fifos) EXPECT_EQ(fs::file_size(fifo.string() + ".pdb"), kDocumentFileSize);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      const std::vector<std::string> lines = test::Lines(run.err);
      EXPECT_EQ(lines.size(), fifos.size()) << run.err;
      for (const std::string& line : lines)
        EXPECT_NE(line.find(": needs more than the memory limit of " + std::to_string(c.limitMb) +
                            " MB (raise it with --memory-limit MB)"),
                  std::string::npos)
            << line;
    }
    for (const fs::path& fifo : fifos) {
      fs::remove(fifo);
      fs::remove(fifo.string() + ".pdb");
    }
  }
}

// A progressive JPEG of 16 x 16 whose frame claims width x height: its
// coefficients, 6 bytes a pixel, are what it needs.
Bytes ProgressiveClaim(std::uint16_t width, std::uint16_t height) {
  test::JpegOptions options;
  options.progressive = true;
  Bytes jpeg = test::EncodeJpeg(test::MakeRgb(16, 16, [](int x, int y) { return 0x10203u * std::uint32_t(x + y); }),
                                options);
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  return jpeg;
}

// Each refusal for memory says what the picture needs, which limit it is
// more than, and how to raise it; and raising it lets the picture through,
// the decoder's working memory included: a 64-megapixel HEIC (libheif's
// planes take 8 bytes a pixel) was held by a fixed limit of its own before.
TEST_F(MemoryLimit, ARefusalNamesTheLimitAndRaisingItLetsThePictureThrough) {
  fs::copy_file(fs::path(TAVREL_SOURCE_DIR) / "tests/data/memory/flat-64-megapixels.heic", m_folder / "flat.heic");
  test::WriteFileBytes(m_folder / "claim.jpg", ProgressiveClaim(12000, 12000));
  const char* raise = " (raise it with --memory-limit MB)\n";
  struct Case {
    const char* arguments;
    int exitCode;
    std::string err;  // its start and its end, when it says more between them
    std::string errEnd;
  };
  const Case cases[] = {
      {"--memory-limit 300 flat.heic", 1,
       std::string("tavrel: flat.heic: needs 489 MB, more than the memory limit of 300 MB") + raise, ""},
      {"--memory-limit 8000 flat.heic", 0, "", ""},
      {"claim.jpg", 1, "tavrel: claim.jpg: needs ", std::string(" MB, more than the limit of 636 MB for one picture") + raise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::TavrelRun run = test::Tavrel(m_folder.path(), std::string("convert -q -o out.pdb ") + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.errEnd.empty()) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
      EXPECT_TRUE(run.err.ends_with(c.errEnd)) << run.err;
    }
    EXPECT_EQ(fs::exists(m_folder / "out.pdb"), c.exitCode == 0);
    fs::remove(m_folder / "out.pdb");
  }
}

}  // namespace
}  // namespace tavrel
