// kestrova: a command-line host of the Kestrova library.
//   kestrova probe FILE            kestrova convert -o OUT ITEM...
//   kestrova preview ITEM...       kestrova sequence -o OUT --pattern P --count N
// Exit codes: 0 done, 1 failed (one line on stderr says why and what to
// try), 2 a mistake in the command line, 128 + signal after Ctrl-C/SIGTERM.
#include <cstdio>
#include <cstring>
#include <string>

#include <kestrova/kestrova.h>

#include "cli_commands.h"
#include "cli_interrupt.h"

namespace {

struct Entry {
  const cli::CommandSpec* spec;
  int (*run)(const cli::Arguments&);
};

const Entry kCommands[] = {
    {&cli::kProbeCommand, cli::run_probe},
    {&cli::kConvertCommand, cli::run_convert},
    {&cli::kPreviewCommand, cli::run_preview},
    {&cli::kSequenceCommand, cli::run_sequence},
};

std::string overview() {
  std::string text =
      "usage: kestrova COMMAND [options] ...\n\n"
      "Probes, converts and previews media files with the Kestrova library.\n\n"
      "commands:\n";
  for (const Entry& e : kCommands) {
    std::string line = std::string("  ") + e.spec->name;
    line.resize(12, ' ');
    // The first line of a summary is a whole sentence.
    const std::string summary = e.spec->summary;
    text += line + summary.substr(0, summary.find('\n')) + "\n";
  }
  text +=
      "\n'kestrova COMMAND --help' tells more about a command.\n"
      "  -h, --help     show this help\n"
      "  --version      show the version\n";
  return text;
}

int usage_error(const char* command, const std::string& text) {
  const std::string hint = command ? std::string("kestrova ") + command + " --help" : "kestrova --help";
  fprintf(stderr, "kestrova%s%s: %s (see '%s')\n", command ? " " : "", command ? command : "", text.c_str(),
          hint.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cli::watch_interrupts();
  if (argc < 2) return usage_error(nullptr, "a COMMAND is missing");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    fputs(overview().c_str(), stdout);
    return 0;
  }
  if (first == "--version") {
    printf("kestrova %s\n", KESTROVA_VERSION_STRING);
    return 0;
  }
  for (const Entry& e : kCommands) {
    if (first != e.spec->name) continue;
    try {
      const cli::Arguments args(*e.spec, argc - 2, argv + 2);
      if (args.help()) {
        fputs(cli::help_text(*e.spec).c_str(), stdout);
        return 0;
      }
      return e.run(args);
    } catch (const cli::UsageError& error) {
      return usage_error(e.spec->name, error.what());
    } catch (const cli::Failure& error) {
      fflush(stdout);
      fprintf(stderr, "kestrova: %s\n", error.what());
      return 1;
    } catch (const std::exception& error) {
      fprintf(stderr, "kestrova: %s failed unexpectedly (%s); please report it\n", e.spec->name, error.what());
      return 1;
    }
  }
  return usage_error(nullptr, "unknown command '" + first + "'");
}
