#include "support/files.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

namespace vorn::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    std::ostringstream name;
    name << "vorn-test-" << random() << "-" << counter++;
    std::error_code error;
    if (fs::create_directory(base / name.str(), error)) {
      path_ = (base / name.str()).string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string TempDir::File(const std::string& name) const {
  return (fs::path(path_) / name).string();
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  const std::string path = File(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Windows: the command interpreter (cmd /c) runs the line. Arguments go in double quotes; a leading
// {"env", "NAME=VALUE"...} becomes `set` commands, since Windows has no env program.
static std::string Quote(const std::string& text) {
  return "\"" + text + "\"";
}

static std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  size_t first = 0;
  if (!arguments.empty() && arguments[0] == "env") {
    for (first = 1; first < arguments.size() && arguments[first].find('=') != std::string::npos;
         ++first) {
      line += "set \"" + arguments[first] + "\"&& ";
    }
  }
  for (size_t i = first; i < arguments.size(); ++i) line += Quote(arguments[i]) + " ";
  return line;
}
#else
static std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

static std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += Quote(argument) + " ";
  return line;
}
#endif

static std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

CommandResult RunCommand(const TempDir& dir, const std::vector<std::string>& arguments) {
  std::string line = CommandLine(arguments);
  const std::string out = dir.File("command.out");
  const std::string err = dir.File("command.err");
  CommandResult result;
#ifdef _WIN32
  // cmd /c drops the first and the last quote of the line when it holds more than two: an outer
  // pair keeps the inner ones. The interpreter's exit status is the command's.
  line = "\"" + line + "<NUL >" + Quote(out) + " 2>" + Quote(err) + "\"";
  result.status = std::system(line.c_str());
#else
  const std::string status = dir.File("command.status");
  // The shell records the exit status itself, so no system header is needed to decode it.
  line += "</dev/null >" + Quote(out) + " 2>" + Quote(err) + "; echo $? >" + Quote(status);
  if (std::system(line.c_str()) != 0) return result;
  result.status = std::atoi(ReadText(status).c_str());
#endif
  result.out = ReadText(out);
  result.err = ReadText(err);
  return result;
}

std::string ToolPath() {
  const char* tool = std::getenv("VORN_TOOL");
  return tool ? tool : "";
}

}  // namespace vorn::test
