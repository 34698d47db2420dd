// Whole runs of short commands, timed in turns: each command once, then
// each again, RUNS times over, so that whatever else the machine does falls
// on all of them alike. Prints, a line a command, the median and the
// quartiles of its wall times in milliseconds, from the start of the
// process to its end, nothing of this program's own in between.
//
//   tavrel-startup-timer RUNS COMMAND [ARGUMENT...] [-- COMMAND [ARGUMENT...]]...
//
// The commands' output goes to /dev/null; one that fails stops the timing.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Command {
  std::vector<char*> arguments;  // ending in a null
  std::vector<double> times;
};

// The milliseconds of one run of `command`; negative when it failed.
double TimeOnce(const Command& command, const posix_spawn_file_actions_t& quiet) {
  const double start = Now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, command.arguments[0], &quiet, nullptr, command.arguments.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Now() - start;
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
  if (runs < 1) {
    std::fprintf(stderr, "usage: tavrel-startup-timer RUNS COMMAND [ARGUMENT...] [-- COMMAND [ARGUMENT...]]...\n");
    return 2;
  }
  std::vector<Command> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      commands.back().arguments.push_back(nullptr);
      commands.emplace_back();
    } else {
      commands.back().arguments.push_back(argv[i]);
    }
  }
  commands.back().arguments.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  for (int r = 0; r < runs; ++r)
    for (Command& command : commands) {
      const double ms = TimeOnce(command, quiet);
      if (ms < 0 || command.arguments.size() < 2) {
        std::fprintf(stderr, "tavrel-startup-timer: %s failed\n", command.arguments[0] ? command.arguments[0] : "--");
        return 1;
      }
      command.times.push_back(ms);
    }
  for (const Command& command : commands) {
    std::string line;
    for (const char* argument : command.arguments) {
      if (!argument) continue;
      if (!line.empty()) line += ' ';
      line += argument;
    }
    std::printf("%.3f %.3f %.3f %s\n", Quantile(command.times, 0.5), Quantile(command.times, 0.25),
                Quantile(command.times, 0.75), line.c_str());
  }
  return 0;
}
