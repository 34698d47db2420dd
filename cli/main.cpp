// tavrel: pictures to Palm drawing documents, and back.

#include "cli/command.h"


int main(int argc, char** argv) {
  using namespace tavrel::cli;
  CLI::App app{"Turns pictures into Palm drawing documents (.pdb) and reads them back.", "tavrel"};
  app.set_version_flag("--version", "tavrel " TAVREL_VERSION);
  app.require_subcommand(0, 1);
  app.footer(
      "Exit status: 0 when everything was done, 1 when a file could not be read, converted, written or\n"
      "queued for HotSync, 2 when the command line is wrong.\n"
      "Run 'tavrel COMMAND --help' for the options of a command.");

  CommandRun run;
  AddConvertCommand(app, run);
  AddInspectCommand(app, run);
  AddExportCommand(app, run);
  AddHotSyncCommand(app, run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return ReportUsageError(e.what());
  }
  return run ? run() : ReportUsageError("no command given");
}
