/*
 * Keeps named settings as text, either through the platform's profile and machine registry or in
 * an INI file. The helpers above the stores do the INI work: ReadLines loads the whole file,
 * SectionName and KeyValue sort each line, SameName compares names ignoring ASCII case, and
 * Escaped and Unescaped keep line breaks and backslashes inside one line. IniFileStore reads by
 * scanning for the first matching key under the SAVED_SECTION header. It writes by rebuilding the
 * whole line list and putting it in place through a second file. SystemSettingsStore picks one
 * store per platform and keeps it in a function-local static, so every caller shares it.
 */
#include "player/saved_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/saved_settings.h"

namespace vorn {

namespace {

// Fits text to a buffer of size bytes with room for a terminator, so it keeps at most size - 1
// characters: size 8 keeps 7, while size 0 and size 1 keep nothing.
std::string Truncated(std::string text, uint32_t size) {
  const size_t most = size > 0 ? size - 1 : 0;
  if (text.size() > most) text.resize(most);
  return text;
}

// Folds only 'a' to 'z' to upper case, so every other byte, non-ASCII ones included, must match
// exactly; names of different lengths fail at once.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Strips spaces and tabs from both ends and a trailing carriage return, so a file with CRLF line
// ends still yields clean keys and values.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Doubles each backslash and turns line feed and carriage return into backslash-n and backslash-r,
// so a value with line breaks stays on one line of the file.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// A backslash takes the character after it: 'n' and 'r' become line breaks and any other one is
// kept as it is, so two backslashes give one. A backslash as the last character is kept.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The file's lines; empty when it does not exist.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  // Binary mode keeps carriage returns in each line for Trimmed to drop; a file that cannot be
  // opened just yields no lines.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A section header "[name]": its name, or nothing.
bool SectionName(std::string_view line, std::string_view* name) {
  line = Trimmed(line);
  // At least the two brackets must remain after trimming; "[]" gives an empty name.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  *name = Trimmed(line.substr(1, line.size() - 2));
  return true;
}

// A "key=value" line: its key and raw value.
bool KeyValue(std::string_view line, std::string_view* key, std::string_view* value) {
  // Splits at the first '=', so a value may itself contain '='.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  *key = Trimmed(line.substr(0, equals));
  *value = Trimmed(line.substr(equals + 1));
  return true;
}

}  // namespace

// The profile's value, or the fallback, is the default. Text found under SAVED_REGISTRY_KEY then
// replaces it and makes the result 1; any other registry outcome keeps the default and returns 0.
int32_t ProfileRegistryStore::ReadSavedSetting(const char* name, std::string* out,
                                               const char* fallback, uint32_t size) {
  if (!platform::ReadProfileText(SAVED_SECTION, name, out, size)) {
    *out = Truncated(fallback ? fallback : "", size);
  }
  std::string value;
  if (platform::ReadMachineRegistryText(SAVED_REGISTRY_KEY, name, &value, size) !=
      platform::RegistryRead::FOUND) {
    return 0;
  }
  *out = value;
  return 1;
}

int32_t ProfileRegistryStore::WriteSavedSetting(const char* name, const char* text) {
  // The profile write's result is not checked: only the registry write decides the return value.
  platform::WriteProfileText(SAVED_SECTION, name, text);
  return platform::WriteMachineRegistryText(SAVED_REGISTRY_KEY, name, text) ? 1 : 0;
}

int32_t IniFileStore::ReadSavedSetting(const char* name, std::string* out, const char* fallback,
                                       uint32_t size) {
  // A key counts only while the latest header is SAVED_SECTION, and the first match wins, even if
  // the section appears twice in the file.
  bool in_section = false;
  for (const std::string& line : ReadLines(path_)) {
    std::string_view section, key, value;
    if (SectionName(line, &section)) {
      in_section = SameName(section, SAVED_SECTION);
    } else if (in_section && KeyValue(line, &key, &value) && SameName(key, name)) {
      *out = Truncated(Unescaped(value), size);
      return 1;
    }
  }
  *out = Truncated(fallback ? fallback : "", size);
  return 0;
}

int32_t IniFileStore::WriteSavedSetting(const char* name, const char* text) {
  if (path_.empty()) return 0;
  std::vector<std::string> lines = ReadLines(path_);
  // Only the value is escaped; the name is written as given.
  const std::string entry = std::string(name) + "=" + Escaped(text ? text : "");
  bool in_section = false, written = false;
  size_t section_end = lines.size();  // where a new key of the section goes
  bool have_section = false;
  // Only the first SAVED_SECTION is scanned: the loop stops at the next header after it, or once
  // the key is replaced. section_end follows the header and each non-blank line, so a new key goes
  // after the section's content and before its trailing blank lines. For [A], [S], k=1, a blank
  // line, [B], where S is the section, section_end ends at 3, so the entry goes between k=1 and
  // the blank line.
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    std::string_view section, key, value;
    if (SectionName(lines[i], &section)) {
      if (in_section) break;
      in_section = SameName(section, SAVED_SECTION);
      if (in_section) have_section = true;
      section_end = i + 1;
    } else if (in_section) {
      if (KeyValue(lines[i], &key, &value) && SameName(key, name)) {
        lines[i] = entry;
        written = true;
      } else if (!Trimmed(lines[i]).empty()) {
        section_end = i + 1;
      }
    }
  }
  if (!written) {
    if (have_section) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), entry);
    } else {
      // A blank line separates the new section from earlier content unless the file already ends
      // in one.
      if (!lines.empty() && !Trimmed(lines.back()).empty()) lines.emplace_back();
      lines.push_back(std::string("[") + SAVED_SECTION + "]");
      lines.push_back(entry);
    }
  }

  std::error_code error;
  const std::filesystem::path path(path_);
  // An error here is not acted on; a missing folder then shows up as a failed write of the new
  // file below.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  // The whole file goes to a new file first: a failed write leaves the old settings intact.
  const std::string fresh = path_ + ".new";
  {
    std::ofstream file(fresh, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) file << line << '\n';
    file.flush();
    // The flush pushes buffered text out before the state check, so a write error is caught here
    // and the half-written file is removed.
    if (!file) {
      file.close();
      std::filesystem::remove(fresh, error);
      return 0;
    }
  }
  // The rename replaces the old file in one step; if it fails, the new file is removed and the old
  // one stays.
  std::filesystem::rename(fresh, path, error);
  if (error) {
    std::filesystem::remove(fresh, error);
    return 0;
  }
  return 1;
}

// Only an absolute XDG_CONFIG_HOME is used, otherwise HOME plus /.config: HOME=/home/u gives
// /home/u/.config/vornplay/vornplay.ini. With neither, the empty result means there is nowhere to
// keep settings.
std::string SettingsFilePath(const char* xdg_config_home, const char* home) {
  std::string folder;
  if (xdg_config_home && xdg_config_home[0] == '/') {
    folder = xdg_config_home;
  } else if (home && *home) {
    folder = std::string(home) + "/.config";
  } else {
    return std::string();
  }
  return folder + "/vornplay/vornplay.ini";
}

SettingsStore* SystemSettingsStore() {
#ifdef _WIN32
  static ProfileRegistryStore store;
  return &store;
#else
  // The path is worked out once, from the environment at the first call. When it is empty, every
  // call returns null and no store is built.
  static const std::string path =
      SettingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (path.empty()) return nullptr;
  static IniFileStore store(path);
  return &store;
#endif
}

}  // namespace vorn
