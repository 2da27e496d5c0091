#pragma once
#include <cstdio>

namespace vorn::tool {

// One subcommand of the vorn tool. `run` gets the arguments after the subcommand's name and
// returns the exit status: 0 done, 1 failed (message on stderr), 2 usage error.
struct Command {
  const char* name;
  const char* summary;  // one line for `vorn --help`
  int (*run)(int argc, char** argv);
  void (*help)(std::FILE* out);  // the subcommand's --help text
};

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Reports a usage error: "vorn NAME: MESSAGE" and a pointer to --help, on stderr. Returns
// EXIT_USAGE.
int UsageError(const char* command, const char* message, const char* argument = nullptr);

// Whether an argument asks for help.
bool IsHelp(const char* argument);

// The subcommands; each lives in a file of its own.
extern const Command kInfoCommand;
extern const Command kDecodeCommand;
extern const Command kEncodeCommand;
extern const Command kListenCommand;
extern const Command kShowCommand;
extern const Command kBenchCommand;
extern const Command kBundleCommand;

}  // namespace vorn::tool
