/*
 * Builds random plane and picture descriptions, and random write options, for the picture writer.
 * Each is drawn from a WriterRandom seeded by the caller, so the same seed always gives the same
 * result. RandomPlane first draws every tree, then fills whole 8-pixel rows of blocks from left to
 * right. It records where the scaled 16-wide blocks of each even row start, so that the odd row
 * below can continue them. RandomPicture draws its planes from one stream in a fixed order: luma,
 * alpha, then the two chroma planes.
 */
#include "support/picture_generator.h"

#include <algorithm>

#include "encode/sample_movie.h"

namespace vorn {
namespace {

int16_t RandomAc(WriterRandom& random) {
  // Picks one of three magnitude bands: kind under 70 gives 1..3, under 95 gives 4..255, and the
  // rest give 256..32767. One bit picks the sign, so the result is never zero.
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

void RandomCoefficients(BlockDesc& b, bool intra, WriterRandom& random) {
  b.coefficients.fill(0);
  // The intra DC is never negative, while the inter DC is centred on zero.
  b.coefficients[0] =
      static_cast<int16_t>(intra ? random.Range(0, 2047) : random.Range(-1023, 1023));
  // Sometimes a block gets no AC values at all. Usually it gets a few, and now and then up to 62.
  // Positions 1..63 are drawn independently, so a repeated position overwrites and fewer values
  // may remain.
  const uint32_t count = random.Chance(20) ? 0 : random.Below(random.Chance(20) ? 63 : 8);
  for (uint32_t i = 0; i < count; ++i) b.coefficients[1 + random.Below(63)] = RandomAc(random);
  b.quantiser = static_cast<uint8_t>(random.Below(16));
  b.min_planes = random.Chance(10) ? static_cast<uint8_t>(random.Below(16)) : 0;
}

void RandomResidue(BlockDesc& b, WriterRandom& random) {
  b.residue.fill(0);
  // Positions are drawn with repeats, so later draws may overwrite earlier ones.
  const uint32_t count = random.Below(random.Chance(20) ? 64 : 10);
  for (uint32_t i = 0; i < count; ++i) {
    b.residue[random.Below(64)] = static_cast<int8_t>(random.Range(-128, 127));
  }
  // Most blocks leave the limit to the writer's automatic choice.
  b.residue_limit = random.Chance(75) ? BlockDesc::kAutoResidueLimit : random.Below(128);
}

// Fills in the data of a block type that builds an 8x8 block on its own.
void RandomData(BlockDesc& b, uint8_t type, WriterRandom& random) {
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
    // Any other type keeps the BlockDesc defaults.
    default:
      break;
  }
}

}  // namespace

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

  // Only whole 8-pixel rows get blocks. For example, a height of 20 gives 2 rows.
  const uint32_t rows = height / 8;
  std::vector<uint32_t> scaled_above;  // x of the scaled blocks of the row above
  plane.rows.resize(rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t y = r * 8;
    std::vector<BlockDesc>& row = plane.rows[r];
    std::vector<uint32_t> scaled_here;
    // These types leave their blocks alone, so no scaled block exists here. Clearing scaled_above
    // means the row below has nothing to continue.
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
      // y & 8 is set only on odd rows. A block there that sits under a recorded scaled block
      // usually becomes scaled too, which completes the 16x16 area.
      const bool under_scaled = (y & 8) && std::count(scaled_above.begin(), scaled_above.end(), x);
      if (under_scaled && random.Chance(85)) {
        b.type = kBlockScaled;
      } else {
        // Types 0..8 appear twice each and 9..11 once each, so the last three are drawn half as
        // often.
        static constexpr uint8_t kTypes[] = {0, 0, 1, 1, 2, 2, 3, 3, 4,  4, 5,
                                             5, 6, 6, 7, 7, 8, 8, 9, 10, 11};
        b.type = kTypes[random.Below(sizeof(kTypes))];
      }
      uint32_t advance = 8;
      switch (b.type) {
        case kBlockScaled:
          // With fewer than 16 pixels left, a scaled block advances only 8 and gets no data. For
          // example, width 40 at x = 32 leaves 8.
          if (width - x < 16) break;
          advance = 16;
          // The lower half of a scaled block only advances: its data comes with the upper half.
          if (y & 8) break;
          b.sub_type = static_cast<uint8_t>(
              random.Chance(80) ? std::array<uint8_t, 5>{3, 5, 6, 8, 9}[random.Below(5)]
                                : random.Below(12));
          if (row_sub_type) b.sub_type = row_sub_type;
          // These data sub-types cover 16 rows. Near the bottom they fall back to 8 wide, and they
          // are not recorded, so the row below will not continue them.
          if ((b.sub_type == 3 || b.sub_type == 5 || b.sub_type == 6 || b.sub_type == 8 ||
               b.sub_type == 9) &&
              height - y < 16) {
            advance = 8;
          }
          RandomData(b, b.sub_type, random);
          if (advance == 16) scaled_here.push_back(x);
          break;
        case kBlockMotion:
        case kBlockResidue:
        case kBlockInter:
          // Offsets of up to 15 pixels can point outside the plane near its edges.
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
    scaled_above = scaled_here;
  }
  return plane;
}

PictureDesc RandomPicture(const RandomPictureSpec& spec, uint64_t seed) {
  WriterRandom random(seed);
  const PictureGeometry g = GeometryFor(spec.width, spec.height);
  PictureDesc picture;
  picture.old_layout = spec.old_layout;
  picture.has_alpha = spec.has_alpha;
  picture.grayscale = spec.grayscale;
  // Luma and alpha use the plane width as their stride. Chroma takes its stride from the geometry.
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
  // Xoring with a constant gives the options a different seed value from the picture drawn with
  // the same seed.
  WriterRandom random(seed ^ 0x5DEECE66Dull);
  PlaneWriteOptions options;
  // Below(3) chooses among the first three BatchPolicy values.
  options.policy = static_cast<BatchPolicy>(random.Below(3));
  options.fill_batches = random.Chance(70);
  options.block_type_runs = random.Chance(70);
  options.end_unused_streams = random.Chance(70);
  options.choose_trees = random.Chance(30);
  // The unmodified seed is passed on for the writer's own random choices.
  options.seed = seed;
  return options;
}

}  // namespace vorn
