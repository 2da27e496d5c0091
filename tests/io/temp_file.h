/*
 * Builds test input files: byte patterns that change from one position to the next, and a file
 * written into a uniquely named temporary directory that is deleted with its object.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vorn::test {

// Bytes that differ from position to position, so that misplaced data shows.
inline std::vector<uint8_t> PatternBytes(uint32_t size, uint32_t seed = 0) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 0x9E3779B9u ^ seed;
  for (uint32_t i = 0; i < size; ++i) {
    // A linear congruential step. Only the top byte is kept, because the low bits of such a
    // generator repeat with short periods.
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// A file in a fresh temporary directory, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    std::random_device random;
    // Two random_device draws name the directory, so concurrent tests do not share files.
    directory_ = std::filesystem::temp_directory_path() /
                 ("vorn_io_test_" + std::to_string(random()) + "_" + std::to_string(random()));
    std::filesystem::create_directories(directory_);
    path_ = (directory_ / "movie.vrn").string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  // Copying is deleted because each copy would remove the same directory.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

}  // namespace vorn::test
