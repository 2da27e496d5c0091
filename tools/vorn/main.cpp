// vorn: inspect and make Vorn movies. Each subcommand lives in its own file and is listed in
// kCommands below.
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"
#include "tools/vorn/command.h"

namespace vorn::tool {

static const Command* const kCommands[] = {&kInfoCommand,   &kDecodeCommand, &kEncodeCommand,
                                           &kListenCommand, &kShowCommand,   &kBenchCommand,
                                           &kBundleCommand};

int UsageError(const char* command, const char* message, const char* argument) {
  if (argument) {
    std::fprintf(stderr, "vorn %s: %s: %s\n", command, message, argument);
  } else {
    std::fprintf(stderr, "vorn %s: %s\n", command, message);
  }
  std::fprintf(stderr, "Try 'vorn %s --help'.\n", command);
  return EXIT_USAGE;
}

bool IsHelp(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

static void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "Usage: vorn COMMAND [ARGUMENTS]\n"
               "Inspect and make Vorn movies (.vrn).\n\n"
               "Commands:\n");
  for (const Command* command : kCommands) {
    std::fprintf(out, "  %-8s %s\n", command->name, command->summary);
  }
  std::fprintf(out,
               "\n'vorn COMMAND --help' describes a command.\n"
               "Exit status: 0 done, 1 failed, 2 usage error.\n");
}

static int Main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return EXIT_USAGE;
  }
  const char* name = argv[1];
  if (IsHelp(name) || std::strcmp(name, "help") == 0) {
    PrintHelp(stdout);
    return EXIT_OK;
  }
  for (const Command* command : kCommands) {
    if (std::strcmp(command->name, name) == 0) return command->run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "vorn: unknown command: %s\nTry 'vorn --help'.\n", name);
  return EXIT_USAGE;
}

}  // namespace vorn::tool

int main(int argc, char** argv) {
  // Movies, pictures and sound pass through standard input and output byte for byte, and the
  // text output is the same on every system.
  vorn::platform::UseBinaryStandardStreams();
  return vorn::tool::Main(argc, argv);
}
