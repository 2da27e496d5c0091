// Every entry of every kernel table (conversion, sound, picture) at every instruction-set level
// the processor has, against the plain table's entry on the same random and extreme input. Every
// output lies between guard bytes that must come back untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_pcm.h"
#include "audio/audio_transform.h"
#include "base/cpu.h"
#include "display/convert_kernels.h"
#include "encode/encode_kernels.h"
#include "video/plane_decoder.h"
#include "video/transform.h"
#include "video/video_kernels.h"

namespace vorn {
namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// A byte buffer with guard bytes on both sides.
class Guarded {
 public:
  explicit Guarded(size_t size) : bytes_(size + 2 * kGuard, kGuardByte), size_(size) {}
  uint8_t* data() { return bytes_.data() + kGuard; }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
    }
    return true;
  }
  std::vector<uint8_t> Contents() const {
    return {bytes_.begin() + kGuard, bytes_.begin() + static_cast<ptrdiff_t>(kGuard + size_)};
  }
  void Fill(std::mt19937& random) {
    for (size_t i = 0; i < size_; ++i) data()[i] = static_cast<uint8_t>(random());
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t size_;
};

// The table of each level the processor can run, the plain level first.
template <typename Table, typename Init>
std::vector<std::pair<std::string, Table>> Levels(Init init) {
  static const char* const kNames[ISA_LEVEL_COUNT] = {"plain", "sse2", "avx2"};
  std::vector<std::pair<std::string, Table>> levels;
  for (uint32_t level = ISA_PLAIN; level < ISA_LEVEL_COUNT; ++level) {
    const IsaLevel l = static_cast<IsaLevel>(level);
    if (!LevelUsable(l)) {
      std::printf("instruction-set level %s: not on this processor, its variants are not run\n",
                  kNames[level]);
      continue;
    }
    Table table;
    init(table, LevelFeatures(l));
    levels.emplace_back(kNames[level], table);
  }
  return levels;
}

// Runs `run(table, output)` for the plain table and for every level on a copy of the same
// starting output, and compares outputs and guards.
template <typename Table, typename Run>
void CompareLevels(const std::vector<std::pair<std::string, Table>>& levels, const char* entry,
                   size_t output_size, std::mt19937& random, Run run) {
  Guarded start(output_size);
  start.Fill(random);
  Guarded plain = start;
  run(levels[0].second, plain);
  ASSERT_TRUE(plain.GuardsIntact()) << entry << " plain writes outside its output";
  for (const auto& [name, table] : levels) {
    Guarded out = start;
    run(table, out);
    ASSERT_TRUE(out.GuardsIntact()) << entry << " " << name << " writes outside its output";
    ASSERT_EQ(out.Contents(), plain.Contents()) << entry << " " << name << " differs from plain";
  }
}

// ---- Conversion.

struct NamedParams {
  const char* name;
  SimdParams params;
};

// Channel placements of real formats: bias words are replaced per round.
const NamedParams kParams[] = {
    {"bgra32", {{}, {16, 8, 0, 24}, {4, 4, 4, 0}}},
    {"rgba32", {{}, {0, 8, 16, 24}, {4, 4, 4, 0}}},
    {"rgb565", {{}, {11, 5, 0, 0}, {7, 6, 7, 8}}},
    {"argb4444", {{}, {8, 4, 0, 12}, {8, 8, 8, 4}}},
    {"argb1555", {{}, {10, 5, 0, 15}, {7, 7, 7, 7}}},
    {"p8", {{}, {0, 3, 6, 0}, {9, 9, 10, 8}}},
};

TEST(KernelTables, ConversionEntriesMatchPlain) {
  const auto levels = Levels<ConvertKernels>([](ConvertKernels& k, uint32_t features) {
    InitConvertKernels(k, features, (features & CPU_AVX2) != 0);
  });
  const struct {
    const char* name;
    SimdKernel ConvertKernels::*entry;
    uint32_t bytes_per_pixel;
    uint32_t first_params, param_count;  // the placements of kParams the entry serves
  } entries[] = {
      {"rgb32", &ConvertKernels::rgb32, 4, 0, 2}, {"rgb24", &ConvertKernels::rgb24, 3, 0, 2},
      {"rgb16", &ConvertKernels::rgb16, 2, 2, 3}, {"p8", &ConvertKernels::p8, 1, 5, 1},
      {"yuy2", &ConvertKernels::yuy2, 2, 0, 1},   {"uyvy", &ConvertKernels::uyvy, 2, 0, 1}};
  std::mt19937 random(9);
  for (int round = 0; round < 300; ++round) {
    const uint32_t groups = round < 4 ? static_cast<uint32_t>(round) : 1 + random() % 40;
    const uint32_t pixels = groups * 8;
    std::vector<uint8_t> y(pixels + 1), cr(pixels / 2 + 1), cb(pixels / 2 + 1), a(pixels + 1);
    const bool extreme = round % 5 == 0;
    for (auto* plane : {&y, &cr, &cb, &a}) {
      for (uint8_t& v : *plane)
        v = extreme ? (random() & 1 ? 255 : 0) : static_cast<uint8_t>(random());
    }
    SimdParams bias{};
    // The converters' bias words: a channel's base and a dither of up to 3/4 of the dropped
    // range (a sum that never goes below zero), or the top of the range.
    static const int16_t kBase[3] = {25040, 30887, 24205};
    for (int c = 0; c < 3; ++c) {
      for (int16_t& b : bias.bias[c]) {
        const uint32_t pick = random() % 3;
        b = extreme && pick == 0 ? int16_t{32767}
            : extreme            ? static_cast<int16_t>(kBase[c] + (pick == 1 ? 0 : 768))
                                 : static_cast<int16_t>(kBase[c] + random() % 769);
      }
    }
    // The 24/32-bit converters give both pixels of a pair the same bias word.
    if (round % 3 == 1) {
      for (auto& words : bias.bias) words[1] = words[0];
    }
    const uint8_t* alpha = random() & 1 ? a.data() : nullptr;
    for (const auto& e : entries) {
      SimdParams p = kParams[e.first_params + random() % e.param_count].params;
      std::memcpy(p.bias, bias.bias, sizeof p.bias);
      SCOPED_TRACE(testing::Message() << e.name << " round " << round);
      CompareLevels(levels, e.name, pixels * e.bytes_per_pixel, random,
                    [&](const ConvertKernels& table, Guarded& out) {
                      (table.*e.entry)(out.data(), y.data(), cr.data(), cb.data(), alpha, groups,
                                       p);
                    });
    }
  }
}

// ---- Sound.

float RandomSample(std::mt19937& random, bool extreme) {
  static const float kExtremes[] = {0.0f,
                                    -0.0f,
                                    0.5f,
                                    -0.5f,
                                    1.5f,
                                    -2.5f,
                                    32767.5f,
                                    -32768.5f,
                                    1e30f,
                                    -1e30f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::denorm_min()};
  if (extreme) return kExtremes[random() % std::size(kExtremes)];
  return std::uniform_real_distribution<float>(-40000.0f, 40000.0f)(random);
}

TEST(KernelTables, SoundEntriesMatchPlain) {
  const auto levels = Levels<AudioKernels>(InitAudioKernels);
  std::mt19937 random(17);
  for (int round = 0; round < 400; ++round) {
    const bool extreme = round % 3 == 0;
    const uint32_t count = round < 20 ? static_cast<uint32_t>(round) : random() % 300;
    std::vector<float> first(count + 1), second(count + 1);
    for (float& v : first) v = RandomSample(random, extreme);
    for (float& v : second) v = RandomSample(random, extreme);
    const float scales[] = {1.0f, 0.0f, 0.03125f, 3.0f, -1.0f};
    const float scale = scales[random() % std::size(scales)];
    const bool stereo = random() & 1;
    SCOPED_TRACE(testing::Message() << "round " << round << " count " << count);
    CompareLevels(levels, "convert", 2 * count * (stereo ? 2 : 1), random,
                  [&](const AudioKernels& table, Guarded& out) {
                    table.convert(first.data(), stereo ? second.data() : nullptr, count, scale,
                                  out.as<int16_t>());
                  });

    // Coefficients as the sound decoder leaves them: sign and magnitude, any magnitude.
    std::vector<uint32_t> held(count + 1);
    for (uint32_t& v : held) {
      const uint32_t magnitude = extreme ? random() & 0x7FFFFFFF : random() % 0x8000;
      v = magnitude | (random() & 0x80000000);
    }
    CompareLevels(levels, "scale_coefficients", 4 * count, random,
                  [&](const AudioKernels& table, Guarded& out) {
                    std::memcpy(out.data(), held.data(), 4 * count);
                    table.scale_coefficients(out.as<float>(), count, scale);
                  });

    const uint32_t shift = random() % 16;
    const uint32_t fade = std::min<uint32_t>(random() % ((1u << shift) + 1), 4096);
    std::vector<int16_t> saved(fade + 1);
    for (int16_t& v : saved)
      v = extreme ? (random() & 1 ? 32767 : -32768) : static_cast<int16_t>(random());
    CompareLevels(levels, "crossfade", 2 * fade, random,
                  [&](const AudioKernels& table, Guarded& out) {
                    if (extreme) {
                      for (uint32_t k = 0; k < fade; ++k)
                        out.as<int16_t>()[k] = k & 1 ? 32767 : -32768;
                    }
                    table.crossfade(out.as<int16_t>(), saved.data(), fade, shift);
                  });
  }
}

// The transforms of every length and kind with each level's stages, and the complex FFT in both
// directions, on random values, values with many zeros (signs of zero must match too) and large
// values.
TEST(KernelTables, SoundTransformStagesMatchPlain) {
  const auto levels = Levels<AudioKernels>(InitAudioKernels);
  std::mt19937 random(29);
  for (uint32_t n = 4; n <= 4096; n *= 2) {
    for (int round = 0; round < 6; ++round) {
      std::vector<float> input(n);
      for (float& v : input) {
        const float x = std::uniform_real_distribution<float>(-3e4f, 3e4f)(random);
        v = round % 3 == 1   ? (random() % 4 == 0 ? x : (random() & 1 ? 0.0f : -0.0f))
            : round % 3 == 2 ? x * 1e20f
                             : x;
      }
      const uint32_t kind = round & 1;
      SCOPED_TRACE(testing::Message() << "n " << n << " round " << round);
      CompareLevels(levels, kind ? "cosine transform" : "real transform", 4 * n, random,
                    [&](const AudioKernels& table, Guarded& out) {
                      std::vector<uint32_t> index(TransformIndexWords(n), 0);
                      std::vector<float> tables(TransformTableFloats(n, kind));
                      std::memcpy(out.data(), input.data(), 4 * n);
                      if (kind) {
                        CosineTransform(n, out.as<float>(), index.data(), tables.data(),
                                        table.transform);
                      } else {
                        InverseRealTransform(n, out.as<float>(), index.data(), tables.data(),
                                             table.transform);
                      }
                    });
      const uint32_t nw = std::max(n / 4, 1u);
      std::vector<float> twiddles(nw);
      BuildTwiddleTable(nw, twiddles.data());
      CompareLevels(levels, "complex fft", 4 * n, random,
                    [&](const AudioKernels& table, Guarded& out) {
                      std::vector<uint32_t> work(TransformIndexWords(n), 0);
                      std::memcpy(out.data(), input.data(), 4 * n);
                      (kind ? ComplexFftPlus : ComplexFftMinus)(n, out.as<float>(), work.data(), nw,
                                                                twiddles.data(), table.transform);
                    });
    }
  }
}

// The kernel groups, the final permutations and the steps around the FFT on their own, on random
// floats with many signed zeros, every length the transforms use them at.
TEST(KernelTables, SoundKernelGroupsAndPermutationsMatchPlain) {
  const auto levels = Levels<AudioKernels>(InitAudioKernels);
  std::mt19937 random(31);
  const auto fill = [&](Guarded& out, size_t floats) {
    for (size_t i = 0; i < floats; ++i) {
      const float x = std::uniform_real_distribution<float>(-3e4f, 3e4f)(random);
      out.as<float>()[i] = random() % 3 == 0 ? (random() & 1 ? 0.0f : -0.0f) : x;
    }
  };
  for (int round = 0; round < 20; ++round) {
    const bool after_b = round & 1;
    SCOPED_TRACE(testing::Message() << "round " << round);
    CompareLevels(levels, "group8", 4 * 64, random,
                  [&, seed = random()](const AudioKernels& table, Guarded& out) {
                    random.seed(seed);
                    fill(out, 64);
                    table.transform.group8(out.as<float>(), after_b);
                  });
    CompareLevels(levels, "group16", 4 * 128, random,
                  [&, seed = random()](const AudioKernels& table, Guarded& out) {
                    random.seed(seed);
                    fill(out, 128);
                    table.transform.group16(out.as<float>(), after_b);
                  });
    for (uint32_t n = 4; n <= 8192; n *= 2) {
      SCOPED_TRACE(testing::Message() << "n " << n);
      std::vector<uint32_t> work(TransformIndexWords(n));
      CompareLevels(levels, "bit_reverse", 4 * n, random,
                    [&, seed = random()](const AudioKernels& table, Guarded& out) {
                      random.seed(seed);
                      fill(out, n);
                      (after_b ? table.transform.bit_reverse_conjugate
                               : table.transform.bit_reverse)(n, work.data(), out.as<float>());
                    });
      CompareLevels(levels, "cosine_post", 4 * n, random,
                    [&, seed = random()](const AudioKernels& table, Guarded& out) {
                      random.seed(seed);
                      fill(out, n);
                      table.transform.cosine_post(n, out.as<float>());
                    });
      // The steps around the FFT with a cosine table of the transform's own size and with one
      // built for a transform four times longer (every fourth entry used).
      if (n < 8) continue;
      for (const uint32_t longer : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << "table for n x " << longer);
        const uint32_t cosine_entries = n * longer, real_entries = n / 4 * longer;
        std::vector<float> cosines(cosine_entries), reals(real_entries);
        BuildCosineTable(cosine_entries, cosines.data());
        BuildCosineTable(real_entries, reals.data());
        CompareLevels(levels, "cosine_pre", 4 * n, random,
                      [&, seed = random()](const AudioKernels& table, Guarded& out) {
                        random.seed(seed);
                        fill(out, n);
                        table.transform.cosine_pre(n, out.as<float>(), cosine_entries,
                                                   cosines.data());
                      });
        CompareLevels(levels, "real_post_plus", 4 * n, random,
                      [&, seed = random()](const AudioKernels& table, Guarded& out) {
                        random.seed(seed);
                        fill(out, n);
                        table.transform.real_post_plus(n, out.as<float>(), cosine_entries,
                                                       cosines.data());
                      });
        CompareLevels(levels, "real_post_minus", 4 * n, random,
                      [&, seed = random()](const AudioKernels& table, Guarded& out) {
                        random.seed(seed);
                        fill(out, n);
                        table.transform.real_post_minus(n, out.as<float>(), real_entries,
                                                        reals.data());
                      });
      }
    }
  }
}

// The radix-4 stages on their own, with the twiddle sub-tables the FFT hands them: the first stage
// of every length in both directions, the middle stages of every size up to a quarter of it.
TEST(KernelTables, SoundStagesMatchPlain) {
  const auto levels = Levels<AudioKernels>(InitAudioKernels);
  std::mt19937 random(37);
  const auto fill = [&](Guarded& out, size_t floats) {
    for (size_t i = 0; i < floats; ++i) {
      const float x = std::uniform_real_distribution<float>(-3e4f, 3e4f)(random);
      out.as<float>()[i] = random() % 3 == 0 ? (random() & 1 ? 0.0f : -0.0f) : x;
    }
  };
  for (uint32_t n = 64; n <= 16384; n *= 2) {
    const uint32_t nw = n / 4;
    std::vector<float> w(nw);
    BuildTwiddleTable(nw, w.data());
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(testing::Message() << "n " << n << " round " << round);
      const bool minus = round & 1;
      CompareLevels(levels, minus ? "first_minus" : "first_plus", 4 * n, random,
                    [&, seed = random()](const AudioKernels& table, Guarded& out) {
                      random.seed(seed);
                      fill(out, n);
                      (minus ? table.transform.first_minus : table.transform.first_plus)(
                          n, out.as<float>(), w.data());
                    });
      for (uint32_t s = 64; s <= n / 4; s *= 2) {
        SCOPED_TRACE(testing::Message() << "stage of " << s);
        CompareLevels(levels, "middle_a", 4 * s, random,
                      [&, seed = random()](const AudioKernels& table, Guarded& out) {
                        random.seed(seed);
                        fill(out, s);
                        table.transform.middle_a(s, out.as<float>(), w.data() + nw - s / 2);
                      });
        CompareLevels(levels, "middle_b", 4 * s, random,
                      [&, seed = random()](const AudioKernels& table, Guarded& out) {
                        random.seed(seed);
                        fill(out, s);
                        table.transform.middle_b(s, out.as<float>(), w.data() + nw - s);
                      });
      }
    }
  }
}

// ---- Picture.

TEST(KernelTables, PictureEntriesMatchPlain) {
  const auto levels = Levels<VideoKernels>(InitVideoKernels);
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    const bool extreme = round % 4 == 0;
    const uint32_t stride = 16 + 8 * (random() % 4);
    int16_t coefficients[64];
    for (int16_t& c : coefficients) {
      static const int16_t kExtremes[4] = {2047, -2048, 32767, -32768};
      c = extreme ? kExtremes[random() % 4] : static_cast<int16_t>(random() % 512 - 256);
    }
    // The shapes the transforms may take shortcuts for: only the DC, only the first row or only
    // the first column, and the full block.
    switch (extreme ? 3 : random() % 4) {
      case 0:
        std::memset(coefficients + 1, 0, 63 * sizeof(int16_t));
        break;
      case 1:
        std::memset(coefficients + 8, 0, 56 * sizeof(int16_t));
        break;
      case 2:
        for (int i = 0; i < 64; ++i) {
          if (i % 8 != 0) coefficients[i] = 0;
        }
        break;
      default:
        break;
    }
    const uint32_t q = random() % 16;
    const uint32_t* matrix = random() & 1 ? IntraQuant(q) : InterQuant(q);
    uint8_t block[64], residue[64];
    for (uint8_t& v : block) v = static_cast<uint8_t>(random());
    for (uint8_t& v : residue)
      v = extreme ? (random() & 1 ? 0x80 : 0x7F) : static_cast<uint8_t>(random());
    const size_t area8 = 7 * stride + 8, area16 = 15 * stride + 16;
    SCOPED_TRACE(testing::Message() << "round " << round << " stride " << stride);

    CompareLevels(levels, "transform_put", area8, random, [&](const VideoKernels& t, Guarded& out) {
      t.transform_put(coefficients, matrix, out.data(), stride);
    });
    CompareLevels(levels, "transform_put_scaled", area16, random,
                  [&](const VideoKernels& t, Guarded& out) {
                    t.transform_put_scaled(coefficients, matrix, out.data(), stride);
                  });
    CompareLevels(levels, "put_block", area8, random, [&](const VideoKernels& t, Guarded& out) {
      t.put_block(block, out.data(), stride);
    });
    CompareLevels(levels, "put_block_doubled", area16, random,
                  [&](const VideoKernels& t, Guarded& out) {
                    t.put_block_doubled(block, out.data(), stride);
                  });
    // The reference lies in the same buffer: apart, overlapping by some rows and columns, or the
    // destination itself.
    const size_t offsets[] = {area8 + 3, 0, stride + 1, 2 * stride};
    const size_t offset = offsets[random() % std::size(offsets)];
    const size_t both = offset + area8 + 8;
    CompareLevels(levels, "transform_add", both, random, [&](const VideoKernels& t, Guarded& out) {
      t.transform_add(coefficients, matrix, out.data(), out.data() + offset, stride);
    });
    CompareLevels(levels, "residue_add", both, random, [&](const VideoKernels& t, Guarded& out) {
      t.residue_add(residue, out.data() + offset, out.data(), stride);
    });
    CompareLevels(levels, "copy_block", both, random, [&](const VideoKernels& t, Guarded& out) {
      t.copy_block(out.data() + offset, out.data(), stride);
    });
    // A row copy of 8 to 200 bytes (every tail shape of the wide moves) from a source apart.
    const uint32_t width = 8 * (1 + random() % 25);
    const uint32_t row_stride = width + 8 * (random() % 3);
    const size_t rows_area = 7 * size_t{row_stride} + width;
    const size_t apart = rows_area + random() % 9;
    CompareLevels(levels, "copy_rows", apart + rows_area, random,
                  [&](const VideoKernels& t, Guarded& out) {
                    t.copy_rows(out.data() + apart, out.data(), row_stride, width);
                  });
  }
}

TEST(KernelTables, EncoderEntriesMatchPlain) {
  const auto levels = Levels<EncodeKernels>(InitEncodeKernels);
  TransformBasis basis;
  for (int k = 0; k < 8; ++k) {
    for (int n = 0; n < 8; ++n) {
      basis.w[k][n] =
          k == 0 ? 1.0 : std::sqrt(2.0) * std::cos((2 * n + 1) * k * 3.14159265358979323846 / 16);
      basis.t[n][k] = basis.w[k][n];
    }
  }
  std::mt19937 random(29);
  for (int round = 0; round < 300; ++round) {
    const bool extreme = round % 4 == 0;
    const uint32_t stride = 8 + 8 * (random() % 4) + random() % 3;
    // Blocks of 0 and 255 give the largest sums.
    std::vector<uint8_t> block(64), other(7 * stride + 8), second(64);
    for (uint8_t& v : block) v = extreme ? 255 : static_cast<uint8_t>(random());
    for (uint8_t& v : other) v = extreme ? 0 : static_cast<uint8_t>(random());
    for (uint8_t& v : second) v = extreme ? 0 : static_cast<uint8_t>(random());
    int32_t values[64];
    for (int32_t& v : values) {
      v = extreme ? (random() & 1 ? 255 : -255) : static_cast<int32_t>(random() % 511) - 255;
    }
    SCOPED_TRACE(testing::Message() << "round " << round << " stride " << stride);

    CompareLevels(levels, "block_sad", 4, random, [&](const EncodeKernels& t, Guarded& out) {
      *out.as<uint32_t>() = t.block_sad(block.data(), other.data(), stride);
    });
    CompareLevels(levels, "block_sse", 4, random, [&](const EncodeKernels& t, Guarded& out) {
      *out.as<uint32_t>() = t.block_sse(block.data(), second.data());
    });
    CompareLevels(levels, "block_difference", 65 * sizeof(int32_t), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    int32_t* differences = out.as<int32_t>();
                    differences[64] = static_cast<int32_t>(
                        t.block_difference(block.data(), other.data(), stride, differences));
                  });
    CompareLevels(levels, "forward_transform", 64 * sizeof(double), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    t.forward_transform(values, basis, out.as<double>());
                  });
    // Quantising: spectra and steps of every size, with values on and near the rounding edges
    // and beyond the largest level.
    double spectrum[64], to_level[64];
    for (int k = 0; k < 64; ++k) {
      to_level[k] = 1.0 / (0.25 + (random() % 4000) / 16.0);
      const double level = static_cast<double>(static_cast<int32_t>(random() % 80001) - 40000);
      const double fraction[] = {0.0, 0.5, 0.72, 0.7, -0.0, (random() % 1000) / 1000.0};
      spectrum[k] = (level / 8 + fraction[random() % 6]) / to_level[k];
      if (extreme && k % 3 == 0) spectrum[k] = k % 2 ? -0.0 : 1e12 * (k % 4 ? 1 : -1);
    }
    const double offset = round % 3 == 0 ? 0.5 : (round % 3 == 1 ? 0.28 : 0.2);
    CompareLevels(levels, "quantise", 64 * sizeof(int16_t), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    t.quantise(spectrum, to_level, offset, out.as<int16_t>());
                  });
    // The trial bound's sums over those spectra and the levels quantising gave (weights of
    // every size, a zero DC weight as the encoder gives).
    QuantiseWeights weights;
    int16_t quantised[64];
    QuantisePlain(spectrum, to_level, offset, quantised);
    for (int k = 0; k < 64; ++k) {
      weights.to_level[k] = to_level[k];
      weights.miss[k] = k == 0 ? 0 : (random() % 1000) / 7.0;
      weights.input[k] = k == 0 ? 0 : 1 + (random() % 100000) / 13.0;
      weights.floor[k] = k == 0 ? 0 : (random() % 1000) / 3.0;
    }
    CompareLevels(levels, "trial_bound", 3 * sizeof(double), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    t.trial_bound(spectrum, quantised, weights, out.as<double>());
                  });
    // Coefficient planes: sparse and dense blocks, with the extremes -32768 and 32767.
    int16_t raster[64];
    const uint32_t density = random() % 101;
    for (int16_t& v : raster) {
      v = random() % 100 < density ? static_cast<int16_t>(random() % 2001) - 1000 : 0;
      if (extreme && random() % 8 == 0) v = random() & 1 ? -32768 : 32767;
    }
    // The inverse transform: the same coefficients against every matrix size, and the
    // largest values (whose products wrap in 32 bits).
    const uint32_t* matrix = round % 2 ? IntraQuant(random() % 16) : InterQuant(random() % 16);
    CompareLevels(levels, "inverse_transform", 64 * sizeof(int32_t), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    t.inverse_transform(raster, matrix, out.as<int32_t>());
                  });
    // Far pairs: random blocks and blocks of few values, at tolerances from exact to wide.
    const int tolerance = round % 5 == 0 ? 0 : static_cast<int>(random() % (extreme ? 256 : 90));
    std::vector<uint8_t> flat(64);
    for (uint8_t& v : flat) v = static_cast<uint8_t>(100 + random() % (round % 3 == 0 ? 3 : 120));
    for (const std::vector<uint8_t>* pixels : {&block, &flat}) {
      CompareLevels(levels, "far_pairs", 4 * sizeof(uint64_t), random,
                    [&](const EncodeKernels& t, Guarded& out) {
                      t.far_pairs(pixels->data(), tolerance, out.as<uint64_t>());
                    });
    }
    // Masked counts: random masks, sparse and dense, against the far pairs above and against
    // words of every bit (up to 256 set bits in a group).
    uint64_t masks[17][4], far_words[4];
    auto word = [&](int density) {
      uint64_t w = 0;
      for (int b = 0; b < 64; ++b) w |= uint64_t{random() % 100 < uint32_t(density)} << b;
      return w;
    };
    for (auto& group : masks) {
      for (uint64_t& m : group) m = extreme ? ~uint64_t{0} : word(static_cast<int>(random() % 101));
    }
    for (uint64_t& f : far_words)
      f = extreme ? ~uint64_t{0} : word(static_cast<int>(random() % 101));
    const int groups = static_cast<int>(random() % 18);
    CompareLevels(levels, "masked_counts", 17 * sizeof(int32_t), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    t.masked_counts(masks, groups, far_words, out.as<int32_t>());
                  });
    // Two-colour patterns: thresholds and colours over the whole range, on random blocks and
    // blocks of few values (ties between the colours' distances included).
    const int threshold = static_cast<int>(random() % 256);
    const int colour_a = static_cast<int>(random() % 256);
    const int colour_b = round % 7 == 0 ? colour_a : static_cast<int>(random() % 256);
    for (const std::vector<uint8_t>* pixels : {&block, &flat, &other}) {
      CompareLevels(levels, "block_range", 3 * sizeof(uint32_t), random,
                    [&](const EncodeKernels& t, Guarded& out) {
                      t.block_range(pixels->data(), out.as<uint32_t>());
                    });
      CompareLevels(levels, "pattern_split", 2 * sizeof(uint32_t), random,
                    [&](const EncodeKernels& t, Guarded& out) {
                      t.pattern_split(pixels->data(), threshold, out.as<uint32_t>());
                    });
      CompareLevels(levels, "pattern_choice", sizeof(uint64_t), random,
                    [&](const EncodeKernels& t, Guarded& out) {
                      *out.as<uint64_t>() = t.pattern_choice(pixels->data(), colour_a, colour_b);
                    });
    }
    // Residue statistics: differences over the whole range, and small ones around the
    // thresholds 1..16 and the sent values' limits 127 and 128.
    int32_t small[64];
    for (int32_t& v : small) {
      const int32_t edges[] = {127, 128, -127, -128, -129, 255, -255};
      v = random() % 8 == 0 ? edges[random() % 7] : static_cast<int32_t>(random() % 41) - 20;
    }
    for (const int32_t* differences : {values, small}) {
      CompareLevels(levels, "residue_stats", sizeof(ResidueStats), random,
                    [&](const EncodeKernels& t, Guarded& out) {
                      t.residue_stats(differences, out.as<ResidueStats>());
                    });
    }
    CompareLevels(levels, "coefficient_planes", 17 * sizeof(uint32_t), random,
                  [&](const EncodeKernels& t, Guarded& out) {
                    int32_t* planes = out.as<int32_t>();
                    planes[16] = static_cast<int32_t>(t.coefficient_planes(raster, planes));
                  });
    // Run stretches: any number of orders (random ones and the run orders), on random blocks,
    // blocks of few values and shaded ones, at tolerances from exact to wide.
    std::vector<uint8_t> shaded(64);
    const int slope_x = static_cast<int>(random() % 9), slope_y = static_cast<int>(random() % 9);
    for (int i = 0; i < 64; ++i) {
      shaded[i] = static_cast<uint8_t>(
          std::min<uint32_t>(255, (i % 8) * slope_x + (i / 8) * slope_y + random() % 3));
    }
    std::vector<std::vector<uint8_t>> orders(16, std::vector<uint8_t>(64));
    const uint8_t* order_list[16];
    for (int k = 0; k < 16; ++k) {
      for (int i = 0; i < 64; ++i) orders[k][i] = static_cast<uint8_t>(i);
      if (k % 2) std::shuffle(orders[k].begin(), orders[k].end(), random);
      order_list[k] = k % 4 == 2 ? run_patterns[random() % 16] : orders[k].data();
    }
    const int order_count = static_cast<int>(random() % 17);
    for (const std::vector<uint8_t>* pixels : {&block, &flat, &shaded}) {
      CompareLevels(levels, "run_stretches", 16 * sizeof(int32_t), random,
                    [&](const EncodeKernels& t, Guarded& out) {
                      t.run_stretches(pixels->data(), order_list, order_count, tolerance,
                                      out.as<int32_t>());
                    });
    }
  }
  // The sums themselves, against a count by hand: all 255 against all 0.
  std::vector<uint8_t> white(64, 255), black(64, 0);
  for (const auto& [name, table] : levels) {
    EXPECT_EQ(table.block_sad(white.data(), black.data(), 8), 64u * 255) << name;
    EXPECT_EQ(table.block_sse(white.data(), black.data()), 64u * 255 * 255) << name;
    // Differences with their signs, and the largest magnitude: 255 - 0 one way, 0 - 255 the other.
    int32_t differences[64];
    EXPECT_EQ(table.block_difference(white.data(), black.data(), 8, differences), 255u) << name;
    EXPECT_EQ(differences[63], 255) << name;
    EXPECT_EQ(table.block_difference(black.data(), white.data(), 8, differences), 255u) << name;
    EXPECT_EQ(differences[0], -255) << name;
    // The DC is left out of the squares; -32768 has the magnitude 32768, in plane 15.
    int16_t raster[64] = {};
    raster[0] = 5;
    raster[9] = -32768;
    raster[62] = 3;
    raster[55] = -4;
    int32_t planes[16];
    EXPECT_EQ(table.coefficient_planes(raster, planes), 3u) << name;
    const int32_t expected[16] = {15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2};
    EXPECT_TRUE(std::equal(planes, planes + 16, expected)) << name;
    // Far pairs by hand: one pixel 10 above the rest is 10 away from each of its neighbours,
    // and pairs reaching past the block's end are never far.
    std::vector<uint8_t> one(64, 50);
    one[9] = 60;
    uint64_t far[4];
    table.far_pairs(one.data(), 9, far);
    EXPECT_EQ(far[0], (uint64_t{1} << 8) | (uint64_t{1} << 9)) << name;
    EXPECT_EQ(far[1], (uint64_t{1} << 1) | (uint64_t{1} << 9)) << name;
    EXPECT_EQ(far[2], (uint64_t{1} << 0) | (uint64_t{1} << 9)) << name;
    EXPECT_EQ(far[3], (uint64_t{1} << 2) | (uint64_t{1} << 9)) << name;
    table.far_pairs(one.data(), 10, far);
    EXPECT_EQ(far[0] | far[1] | far[2] | far[3], 0u) << name;
    // Run stretches by hand, along the raster order and its reverse: a ramp of 2 a step keeps
    // three positions within 5 (21 stretches and the last position) and eight within 14; within
    // 16 no two positions up to 8 apart are further apart, so the stretches take 16 positions
    // each (a run block's walk makes 8 there). 0 and 255 in turn make a stretch of every
    // position at any tolerance under 255.
    {
      std::vector<uint8_t> raster_order(64), reverse(64), steps(64), alternate(64);
      for (int i = 0; i < 64; ++i) {
        raster_order[i] = static_cast<uint8_t>(i);
        reverse[i] = static_cast<uint8_t>(63 - i);
        steps[i] = static_cast<uint8_t>(2 * i);
        alternate[i] = i % 2 ? 255 : 0;
      }
      const uint8_t* forward_back[2] = {raster_order.data(), reverse.data()};
      const struct {
        const std::vector<uint8_t>* pixels;
        int tolerance;
        int32_t stretches;
      } cases[] = {{&steps, 5, 22},       {&steps, 14, 8},      {&steps, 16, 4},
                   {&alternate, 254, 64}, {&alternate, 255, 4}, {&white, 0, 4}};
      for (const auto& c : cases) {
        int32_t counts[2];
        table.run_stretches(c.pixels->data(), forward_back, 2, c.tolerance, counts);
        EXPECT_EQ(counts[0], c.stretches) << name << " tolerance " << c.tolerance;
        EXPECT_EQ(counts[1], c.stretches) << name << " tolerance " << c.tolerance;
      }
    }
    // Patterns by hand: 0..63 split at 32, and each pixel nearer 60 than 10 from 36 on.
    std::vector<uint8_t> ramp(64);
    for (int i = 0; i < 64; ++i) ramp[i] = static_cast<uint8_t>(i);
    uint32_t range[3], upper[2];
    table.block_range(ramp.data(), range);
    EXPECT_EQ(range[0], 2016u) << name;
    EXPECT_EQ(range[1], 0u) << name;
    EXPECT_EQ(range[2], 63u) << name;
    table.pattern_split(ramp.data(), 32, upper);
    EXPECT_EQ(upper[0], 1520u) << name;
    EXPECT_EQ(upper[1], 32u) << name;
    EXPECT_EQ(table.pattern_choice(ramp.data(), 10, 60), ~uint64_t{0} << 36) << name;
    // Residue statistics by hand: a sent value keeps within 127 (7 set bits) or -128 (1 set
    // bit); differences of 0 are never sent, those below a threshold are dropped.
    int32_t sparse[64] = {};
    const int32_t values[] = {1, -1, 2, -3, 4, 15, -16, 200, -200, 127, -128};
    std::copy(std::begin(values), std::end(values), sparse + 20);
    ResidueStats stats;
    table.residue_stats(sparse, &stats);
    const ResidueStats want = {{11, 9, 7, 6, 5}, {27, 25, 22, 21, 17}, {0, 2, 15, 31, 256}};
    EXPECT_EQ(std::memcmp(&stats, &want, sizeof(stats)), 0) << name;
    std::vector<uint8_t> ends(64, 0);
    ends[63] = 255;
    table.far_pairs(ends.data(), 0, far);
    EXPECT_EQ(far[0], uint64_t{1} << 62) << name;
    EXPECT_EQ(far[1], uint64_t{1} << 55) << name;
    // Masked counts by hand: every bit, none, one word's top bit, and a bit of each word that
    // only some of the far words keep.
    const uint64_t all = ~uint64_t{0};
    const uint64_t groups[4][4] = {
        {all, all, all, all}, {0, 0, 0, 0}, {0, 0, 0, uint64_t{1} << 63}, {1, 2, 4, 8}};
    const uint64_t every[4] = {all, all, all, all}, some[4] = {1, 0, 4, all};
    int32_t counts[4];
    table.masked_counts(groups, 4, every, counts);
    EXPECT_EQ(counts[0], 256) << name;
    EXPECT_EQ(counts[1], 0) << name;
    EXPECT_EQ(counts[2], 1) << name;
    EXPECT_EQ(counts[3], 4) << name;
    table.masked_counts(groups, 4, some, counts);
    EXPECT_EQ(counts[0], 66) << name;
    EXPECT_EQ(counts[3], 3) << name;
  }
}

}  // namespace
}  // namespace vorn
