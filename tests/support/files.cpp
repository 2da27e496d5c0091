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

static std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

CommandResult RunCommand(const TempDir& dir, const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += Quote(argument) + " ";
  const std::string out = dir.File("command.out");
  const std::string err = dir.File("command.err");
  const std::string status = dir.File("command.status");
  // The shell records the exit status itself, so no system header is needed to decode it.
  line += "</dev/null >" + Quote(out) + " 2>" + Quote(err) + "; echo $? >" + Quote(status);
  CommandResult result;
  if (std::system(line.c_str()) != 0) return result;
  result.out = ReadText(out);
  result.err = ReadText(err);
  result.status = std::atoi(ReadText(status).c_str());
  return result;
}

std::string ToolPath() {
  const char* tool = std::getenv("VORN_TOOL");
  return tool ? tool : "";
}

}  // namespace vorn::test
