#pragma once
// The other build a Windows test runs: ctest describes it in the environment as its vorn
// (VORN_OTHER_TOOL), the words that run it (VORN_OTHER_RUNNER: Wine or qemu with their settings)
// and what goes before this machine's paths so that it finds them (VORN_OTHER_PATH_PREFIX, "Z:"
// under Wine).
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace vorn::test {

inline std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct OtherBuild {
  std::string tool, path_prefix;
  std::vector<std::string> runner;

  static OtherBuild FromEnvironment() {
    OtherBuild other;
    other.tool = EnvironmentValue("VORN_OTHER_TOOL");
    other.path_prefix = EnvironmentValue("VORN_OTHER_PATH_PREFIX");
    std::istringstream runner(EnvironmentValue("VORN_OTHER_RUNNER"));
    for (std::string word; runner >> word;) other.runner.push_back(word);
    return other;
  }
  // The command line that runs its vorn with `arguments`, after `prefix` (such as {"env", ...}).
  std::vector<std::string> Command(std::vector<std::string> prefix,
                                   const std::vector<std::string>& arguments) const {
    prefix.insert(prefix.end(), runner.begin(), runner.end());
    prefix.push_back(tool);
    prefix.insert(prefix.end(), arguments.begin(), arguments.end());
    return prefix;
  }
};

}  // namespace vorn::test
