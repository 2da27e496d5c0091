/*
 * Builds block-level descriptions of pictures for the writer to encode, drawing every choice from
 * a seeded WriterRandom so that a seed and an unchanged order of calls always give the same
 * result. RandomPicture draws each plane's code trees and then its rows of blocks, with every
 * plane taken from one stream. RandomWriteOptions draws the write options from a differently mixed
 * seed. RealisticSequence builds frames like a real movie: frame 0 is a key frame of intra, fill
 * and pattern blocks, and later frames are mostly skip, inter and motion blocks in a few moving
 * regions. Each of its planes is seeded from the sequence seed, the frame index and the plane
 * kind, so any frame can be made on its own without the frames before it.
 */
#include "tools/writer/picture_generator.h"

#include <algorithm>

namespace vorn {
namespace {

// Splits the block's 64 pixels into runs of at most 16, in long mode at least min(most, 6) each.
// The loop stops with 0 or 1 pixel left, and run_last_colour is drawn in both cases. For example,
// with 4 pixels left in long mode, most is 4 and both bounds are 4.
void RandomRuns(BlockDesc& b, WriterRandom& random) {
  b.run_pattern = static_cast<uint8_t>(random.Below(16));
  b.runs.clear();
  uint32_t left = 64;
  const bool long_runs = random.Bit();
  while (left > 1) {
    RunDesc run;
    const uint32_t most = std::min<uint32_t>(16, left);
    run.length = static_cast<uint8_t>(long_runs ? random.Range(std::min<uint32_t>(most, 6), most)
                                                : random.Range(1, static_cast<int32_t>(most)));
    // Three runs in five use one colour for all their pixels, and the others use one colour per
    // pixel.
    run.single = random.Chance(60);
    const uint32_t colours = run.single ? 1 : run.length;
    for (uint32_t c = 0; c < colours; ++c)
      run.colours.push_back(static_cast<uint8_t>(random.Below(256)));
    left -= run.length;
    b.runs.push_back(run);
  }
  b.run_last_colour = static_cast<uint8_t>(random.Below(256));
}

// The magnitude is never zero: 70% are 1-3, 25% are 4-255 and 5% are 256-32767, and a random bit
// picks the sign.
int16_t RandomAc(WriterRandom& random) {
  const uint32_t kind = random.Below(100);
  int32_t magnitude;
  if (kind < 70) {
    magnitude = random.Range(1, 3);
  } else if (kind < 95) {
    magnitude = random.Range(4, 255);
  } else {
    magnitude = random.Range(256, 32767);
  }
  return static_cast<int16_t>(random.Bit() ? -magnitude : magnitude);
}

// Intra DC values are 0-2047 and inter DC values are signed. One block in five has no AC at all.
// The rest get fewer than 63 or fewer than 8 writes, and the positions can repeat, so fewer
// distinct coefficients may end up set.
void RandomCoefficients(BlockDesc& b, bool intra, WriterRandom& random) {
  b.coefficients.fill(0);
  b.coefficients[0] =
      static_cast<int16_t>(intra ? random.Range(0, 2047) : random.Range(-1023, 1023));
  const uint32_t count = random.Chance(20) ? 0 : random.Below(random.Chance(20) ? 63 : 8);
  for (uint32_t i = 0; i < count; ++i) b.coefficients[1 + random.Below(63)] = RandomAc(random);
  b.quantiser = static_cast<uint8_t>(random.Below(16));
  b.min_planes = random.Chance(10) ? static_cast<uint8_t>(random.Below(16)) : 0;
}

void RandomResidue(BlockDesc& b, WriterRandom& random) {
  b.residue.fill(0);
  // One block in five may get up to 63 writes, and the others fewer than 10. A repeated position
  // overwrites the earlier value.
  const uint32_t count = random.Below(random.Chance(20) ? 64 : 10);
  for (uint32_t i = 0; i < count; ++i) {
    b.residue[random.Below(64)] = static_cast<int8_t>(random.Range(-128, 127));
  }
  b.residue_limit = random.Chance(75) ? BlockDesc::kAutoResidueLimit : random.Below(128);
}

// Fills in the data of a block type that builds an 8x8 block on its own.
void RandomData(BlockDesc& b, uint8_t type, WriterRandom& random) {
  // Serves both top-level types and the sub_type of a scaled block, so both share these type
  // numbers. Any other type, such as skip, is left without data.
  switch (type) {
    case kBlockRun:
      RandomRuns(b, random);
      break;
    case kBlockIntra:
      RandomCoefficients(b, true, random);
      break;
    case kBlockFill:
      b.colour = static_cast<uint8_t>(random.Below(256));
      break;
    case kBlockPattern:
      b.colour_a = static_cast<uint8_t>(random.Below(256));
      b.colour_b = static_cast<uint8_t>(random.Below(256));
      for (uint8_t& p : b.pattern) p = static_cast<uint8_t>(random.Below(256));
      break;
    case kBlockRaw:
      for (uint8_t& p : b.pixels) p = static_cast<uint8_t>(random.Below(256));
      break;
    default:
      break;
  }
}

}  // namespace

// Draws all the trees before any block, so adding a tree shifts every later draw for the same
// seed. Rows are 8 pixels high, and any height remainder below 8 gets no row.
PlaneDesc RandomPlane(uint32_t width, uint32_t height, uint32_t stride, WriterRandom& random) {
  PlaneDesc plane;
  plane.width = width;
  plane.height = height;
  plane.stride = stride;
  PlaneTrees& t = plane.trees;
  for (TreeSpec* tree : {&t.block_types, &t.subblock_types, &t.colours, &t.patterns, &t.x_offsets,
                         &t.y_offsets, &t.runs}) {
    *tree = RandomTree(random);
  }
  for (TreeSpec& tree : t.colour_high) tree = RandomTree(random);

  const uint32_t rows = height / 8;
  std::vector<uint32_t> scaled_above;  // x of the scaled blocks of the row above
  plane.rows.resize(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t y = r * 8;
    std::vector<BlockDesc>& row = plane.rows[r];
    std::vector<uint32_t> scaled_here;
    // One row in about 33 is made of a single type from 10-15, repeated across the row. The row
    // above's scaled starts are forgotten, so the next row begins fresh.
    if (random.Chance(3)) {
      // A whole row of one of the types that leave their blocks alone.
      BlockDesc b;
      b.type = static_cast<uint8_t>(random.Range(10, 15));
      row.assign(width / 8, b);
      scaled_above.clear();
      continue;
    }
    // Now and then every scaled block of a row takes one of the sub-types 12..15 (a run code in
    // a code batch, so only a batch of equal values can carry it).
    const uint8_t row_sub_type = random.Chance(4) ? static_cast<uint8_t>(random.Range(12, 15)) : 0;
    uint32_t x = 0;
    while (x < width) {
      BlockDesc b;
      // The y & 8 test is true on odd rows, the lower half of a 16x16 scaled block begun in the
      // row above at the same x. In 85% of those cases the block continues as kBlockScaled.
      const bool under_scaled = (y & 8) && std::count(scaled_above.begin(), scaled_above.end(), x);
      if (under_scaled && random.Chance(85)) {
        b.type = kBlockScaled;
      } else {
        // Types 0-8 appear twice and 9-11 once, which weights the draw toward the lower types.
        static constexpr uint8_t kTypes[] = {0, 0, 1, 1, 2, 2, 3, 3, 4,  4, 5,
                                             5, 6, 6, 7, 7, 8, 8, 9, 10, 11};
        b.type = kTypes[random.Below(sizeof(kTypes))];
      }
      uint32_t advance = 8;
      switch (b.type) {
        case kBlockScaled:
          // With fewer than 16 pixels left in the row, the scaled block takes 8 pixels and gets no
          // sub_type.
          if (width - x < 16) break;
          advance = 16;
          // On an odd row this is the lower half of a scaled block: 16 wide, with no sub_type or
          // data of its own.
          if (y & 8) break;
          b.sub_type = static_cast<uint8_t>(
              random.Chance(80) ? std::array<uint8_t, 5>{3, 5, 6, 8, 9}[random.Below(5)]
                                : random.Below(12));
          if (row_sub_type) b.sub_type = row_sub_type;
          // These five sub-types need two rows. With fewer than 16 pixel rows left they take 8
          // pixels, and the block is not recorded for the row below.
          if ((b.sub_type == 3 || b.sub_type == 5 || b.sub_type == 6 || b.sub_type == 8 ||
               b.sub_type == 9) &&
              height - y < 16) {
            advance = 8;
          }
          RandomData(b, b.sub_type, random);
          // Only 16-wide starts are recorded, so only those can be continued at the same x on the
          // next row.
          if (advance == 16) scaled_here.push_back(x);
          break;
        case kBlockMotion:
        case kBlockResidue:
        case kBlockInter:
          b.x_offset = static_cast<int8_t>(random.Range(-15, 15));
          b.y_offset = static_cast<int8_t>(random.Range(-15, 15));
          if (b.type == kBlockResidue) RandomResidue(b, random);
          if (b.type == kBlockInter) RandomCoefficients(b, false, random);
          break;
        default:
          RandomData(b, b.type, random);
          break;
      }
      row.push_back(b);
      x += advance;
    }
    // The next row sees only this row's starts, so a continuation row, which records none, never
    // gets another row beneath it.
    scaled_above = scaled_here;
  }
  return plane;
}

// The planes are drawn in the order luma, alpha, chroma from one stream. Toggling has_alpha
// therefore changes the chroma planes too.
PictureDesc RandomPicture(const RandomPictureSpec& spec, uint64_t seed) {
  WriterRandom random(seed);
  const PictureGeometry g = GeometryFor(spec.width, spec.height);
  PictureDesc picture;
  picture.old_layout = spec.old_layout;
  picture.has_alpha = spec.has_alpha;
  picture.grayscale = spec.grayscale;
  picture.luma = RandomPlane(g.plane_width, g.plane_height, g.plane_width, random);
  if (spec.has_alpha)
    picture.alpha = RandomPlane(g.plane_width, g.plane_height, g.plane_width, random);
  if (!spec.grayscale) {
    picture.chroma_first = RandomPlane(g.chroma_width, g.chroma_height, g.chroma_stride, random);
    picture.chroma_second = RandomPlane(g.chroma_width, g.chroma_height, g.chroma_stride, random);
  }
  return picture;
}

PlaneWriteOptions RandomWriteOptions(uint64_t seed) {
  // The XOR keeps the options stream apart from the picture stream of the same seed. The unmixed
  // seed is still passed on in options.seed.
  WriterRandom random(seed ^ 0x5DEECE66Dull);
  PlaneWriteOptions options;
  options.policy = static_cast<BatchPolicy>(random.Below(3));
  options.fill_batches = random.Chance(70);
  options.block_type_runs = random.Chance(70);
  options.end_unused_streams = random.Chance(70);
  options.choose_trees = random.Chance(30);
  options.seed = seed;
  return options;
}

// ---- Realistic sequence.

RealisticSequence::RealisticSequence(uint32_t width, uint32_t height, uint64_t seed)
    : width_(width), height_(height), seed_(seed) {}

// Only these two fields differ from the PlaneWriteOptions defaults.
PlaneWriteOptions RealisticWriteOptions() {
  PlaneWriteOptions options;
  options.policy = BatchPolicy::kWholeRows;
  options.choose_trees = true;
  return options;
}

// Frames never have alpha and always carry both chroma planes.
PictureDesc RealisticSequence::Frame(uint32_t index) const {
  const PictureGeometry g = GeometryFor(width_, height_);
  PictureDesc picture;
  picture.luma = Plane(g.plane_width, g.plane_height, g.plane_width, index, 0);
  picture.chroma_first = Plane(g.chroma_width, g.chroma_height, g.chroma_stride, index, 1);
  picture.chroma_second = Plane(g.chroma_width, g.chroma_height, g.chroma_stride, index, 2);
  return picture;
}

PlaneDesc RealisticSequence::Plane(uint32_t width, uint32_t height, uint32_t stride, uint32_t index,
                                   uint32_t plane_kind) const {
  // Each plane of each frame has its own seed. For example, seed 1, frame 2 and plane kind 1 give
  // 1000003 + 14 + 1 = 1000018.
  WriterRandom random(seed_ * 1000003u + index * 7u + plane_kind);
  PlaneDesc plane;
  plane.width = width;
  plane.height = height;
  plane.stride = stride;
  const uint32_t rows = height / 8, columns = width / 8;
  // Smooth base picture that drifts a little from frame to frame; blocks code its mean.
  auto level = [&](uint32_t r, uint32_t c) {
    // The value is 512-1535 before the per-plane offset and rises by 3 per frame, wrapping modulo
    // 1024. For example, block (0, 0) of frame 10 gives 542, and on plane kind 2 it gives 670; the
    // result is capped at 2047.
    const int32_t v = 512 + static_cast<int32_t>((r * 997u / std::max(rows, 1u) +
                                                  c * 613u / std::max(columns, 1u) + index * 3) %
                                                 1024);
    return static_cast<int16_t>(std::min(v + static_cast<int32_t>(plane_kind) * 64, 2047));
  };
  // Moving regions: a few rectangles of blocks sharing one motion vector.
  struct Region {
    uint32_t r0, r1, c0, c1;
    int8_t dx, dy;
  };
  std::vector<Region> regions;
  // The regions are reseeded only every 25 frames, so they hold still for 25 frames and then move.
  WriterRandom region_random(seed_ * 31u + index / 25u);
  for (int i = 0; i < 6; ++i) {
    Region g;
    g.r0 = region_random.Below(rows);
    g.r1 = std::min(rows, g.r0 + 2 + region_random.Below(std::max(rows / 4, 1u)));
    g.c0 = region_random.Below(columns);
    g.c1 = std::min(columns, g.c0 + 2 + region_random.Below(std::max(columns / 4, 1u)));
    g.dx = static_cast<int8_t>(region_random.Range(-6, 6));
    g.dy = static_cast<int8_t>(region_random.Range(-4, 4));
    regions.push_back(g);
  }
  // Where regions overlap, the first in the list wins.
  auto region_at = [&](uint32_t r, uint32_t c) -> const Region* {
    for (const Region& g : regions) {
      if (r >= g.r0 && r < g.r1 && c >= g.c0 && c < g.c1) return &g;
    }
    return nullptr;
  };
  auto small_ac = [&](BlockDesc& b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      // Corrections touch only positions 1-20, with values -12 to 12. Repeated positions
      // overwrite.
      b.coefficients[1 + random.Below(20)] = static_cast<int16_t>(random.Range(-12, 12));
    }
  };
  // Intra and fill blocks code the base picture's level; inter blocks a small correction.
  auto intra = [&](BlockDesc& b, uint32_t r, uint32_t c) {
    b.type = kBlockIntra;
    b.coefficients[0] = level(r, c);
    small_ac(b, random.Below(6));
    b.quantiser = static_cast<uint8_t>(random.Below(4));
  };
  auto fill = [&](BlockDesc& b, uint32_t r, uint32_t c) {
    b.type = kBlockFill;
    // Dividing by 8 maps the 512-2047 level onto 64-255, so the colour fits a byte.
    b.colour = static_cast<uint8_t>(level(r, c) / 8);
  };
  auto inter = [&](BlockDesc& b, int32_t dc_reach, uint32_t ac_counts) {
    b.type = kBlockInter;
    b.coefficients[0] = static_cast<int16_t>(random.Range(-dc_reach, dc_reach));
    small_ac(b, random.Below(ac_counts));
    b.quantiser = static_cast<uint8_t>(random.Below(6));
  };
  plane.rows.resize(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      BlockDesc b;
      const uint32_t roll = random.Below(1000);
      if (index == 0) {
        // Key frame: nothing to predict from.
        if (roll < 780) {
          intra(b, r, c);
        } else if (roll < 930) {
          fill(b, r, c);
        } else {
          b.type = kBlockPattern;
          b.colour_a = static_cast<uint8_t>(level(r, c) / 8);
          // The uint8_t cast makes the sum wrap, so levels above 215 give a colour_b below
          // colour_a.
          b.colour_b = static_cast<uint8_t>(b.colour_a + 40);
          for (uint8_t& p : b.pattern) p = static_cast<uint8_t>(random.Below(256));
        }
      } else if (const Region* g = region_at(r, c); g && roll < 900) {
        b.x_offset = g->dx;
        b.y_offset = g->dy;
        if (roll < 550) {
          b.type = kBlockMotion;
        } else if (roll < 850) {
          inter(b, 40, 5);
        } else {
          b.type = kBlockResidue;
          for (int i = 0; i < 4; ++i)
            b.residue[random.Below(64)] = static_cast<int8_t>(random.Range(-9, 9));
        }
      } else if (roll < 820) {
        b.type = kBlockSkip;
      } else if (roll < 900) {
        inter(b, 20, 3);
      } else if (roll < 935) {
        intra(b, r, c);
      } else if (roll < 960) {
        fill(b, r, c);
      } else if (roll < 980) {
        b.type = kBlockPattern;
        b.colour_a = static_cast<uint8_t>(level(r, c) / 8);
        b.colour_b = static_cast<uint8_t>(b.colour_a ^ 0x55);
        for (uint8_t& p : b.pattern) p = static_cast<uint8_t>(random.Below(256));
      } else {
        b.type = kBlockRun;
        RandomRuns(b, random);
      }
      plane.rows[r].push_back(b);
    }
  }
  return plane;
}

}  // namespace vorn
