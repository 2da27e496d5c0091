#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Path of a file inside the directory.
  std::string File(const std::string& name) const;
  // Writes bytes to a file inside the directory and returns its path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
};

std::vector<uint8_t> ReadFile(const std::string& path);

// Result of running a command line through the shell.
struct CommandResult {
  int status = -1;  // the command's exit status
  std::string out;  // what it wrote to stdout
  std::string err;  // what it wrote to stderr
};

// Runs `arguments` (each quoted for the shell) with stdout and stderr captured in files of `dir`.
CommandResult RunCommand(const TempDir& dir, const std::vector<std::string>& arguments);

// The vorn tool's path from the environment variable VORN_TOOL, or empty.
std::string ToolPath();

}  // namespace vorn::test
