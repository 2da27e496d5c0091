// The sample movie of `vorn encode --sample`: a "realistic" picture sequence written as a movie.
#include "encode/sample_movie.h"

#include <algorithm>

namespace vorn {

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
    run.single = random.Chance(60);
    const uint32_t colours = run.single ? 1 : run.length;
    for (uint32_t c = 0; c < colours; ++c)
      run.colours.push_back(static_cast<uint8_t>(random.Below(256)));
    left -= run.length;
    b.runs.push_back(run);
  }
  b.run_last_colour = static_cast<uint8_t>(random.Below(256));
}

RealisticSequence::RealisticSequence(uint32_t width, uint32_t height, uint64_t seed)
    : width_(width), height_(height), seed_(seed) {}

PlaneWriteOptions RealisticWriteOptions() {
  PlaneWriteOptions options;
  options.policy = BatchPolicy::kWholeRows;
  options.choose_trees = true;
  return options;
}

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
  WriterRandom random(seed_ * 1000003u + index * 7u + plane_kind);
  PlaneDesc plane;
  plane.width = width;
  plane.height = height;
  plane.stride = stride;
  const uint32_t rows = height / 8, columns = width / 8;
  // Smooth base picture that drifts a little from frame to frame; blocks code its mean.
  auto level = [&](uint32_t r, uint32_t c) {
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
  auto region_at = [&](uint32_t r, uint32_t c) -> const Region* {
    for (const Region& g : regions) {
      if (r >= g.r0 && r < g.r1 && c >= g.c0 && c < g.c1) return &g;
    }
    return nullptr;
  };
  auto small_ac = [&](BlockDesc& b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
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

MovieSpec RealisticMovie(uint32_t frame_count, uint64_t seed, uint32_t width, uint32_t height,
                         std::string* error) {
  MovieSpec spec = SampleMovieSpec(width, height, frame_count, false);
  const RealisticSequence sequence(width, height, seed);
  for (uint32_t i = 0; i < frame_count; ++i) {
    PictureWriteResult picture = WritePicture(sequence.Frame(i % 250), RealisticWriteOptions());
    if (!picture.error.empty() && error && error->empty()) *error = picture.error;
    spec.frames[i].key = i % 250 == 0;
    spec.frames[i].picture = std::move(picture.bytes);
  }
  return spec;
}

}  // namespace vorn
