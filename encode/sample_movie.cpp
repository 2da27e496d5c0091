// The sample movie of `vorn encode --sample`: a "realistic" picture sequence written as a movie.
#include "encode/sample_movie.h"

#include <algorithm>
#include <cmath>

namespace vorn {

// Draws runs until at most one of the block's 64 positions is left uncovered. With long_runs, each
// run is at least min(most, 6) long, for example 6 ... 16 while 16 or more positions remain. A
// run's length never exceeds most, which never exceeds left, so the subtraction below cannot wrap
// as long as Range keeps within its bounds.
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
    // A single-colour run stores one colour; any other run stores one colour per position, so a
    // length-9 mixed run carries 9 colours.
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
  // Each frame index and plane kind (0 luma, 1 and 2 chroma) gets its own block stream, so the
  // three planes of one frame differ and a frame is reproducible on its own.
  WriterRandom random(seed_ * 1000003u + index * 7u + plane_kind);
  PlaneDesc plane;
  plane.width = width;
  plane.height = height;
  plane.stride = stride;
  // Counts whole 8x8 blocks; integer division drops any partial block at the right or bottom edge,
  // so width 1028 still gives 128 columns.
  const uint32_t rows = height / 8, columns = width / 8;
  // Smooth base picture that drifts a little from frame to frame; blocks code its mean.
  auto level = [&](uint32_t r, uint32_t c) {
    // The level runs 512 ... 1535 across the plane and shifts by 3 per frame. For example, r =
    // rows / 2 adds about 498. Chroma planes are then lifted by 64 per plane kind, and the result
    // is capped at 2047.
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
  // Seeded by index / 25, so the region layout and motion vectors stay fixed for 25 consecutive
  // frames. For example, frames 25 ... 49 share one layout.
  WriterRandom region_random(seed_ * 31u + index / 25u);
  for (int i = 0; i < 6; ++i) {
    Region g;
    g.r0 = region_random.Below(rows);
    // A region is at least two blocks tall unless clipped at the last row; the same holds for
    // columns below.
    g.r1 = std::min(rows, g.r0 + 2 + region_random.Below(std::max(rows / 4, 1u)));
    g.c0 = region_random.Below(columns);
    g.c1 = std::min(columns, g.c0 + 2 + region_random.Below(std::max(columns / 4, 1u)));
    g.dx = static_cast<int8_t>(region_random.Range(-6, 6));
    g.dy = static_cast<int8_t>(region_random.Range(-4, 4));
    regions.push_back(g);
  }
  // Regions may overlap; the first one in the list wins.
  auto region_at = [&](uint32_t r, uint32_t c) -> const Region* {
    for (const Region& g : regions) {
      if (r >= g.r0 && r < g.r1 && c >= g.c0 && c < g.c1) return &g;
    }
    return nullptr;
  };
  auto small_ac = [&](BlockDesc& b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      // Touches coefficients 1 ... 20 only, leaving the DC value alone. Repeated positions
      // overwrite each other, so count is an upper bound on the nonzero ones.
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
      // One roll out of 1000 picks the block type. Key frames use 78% intra, 15% fill and 7%
      // pattern.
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
          // The uint8_t addition wraps, so a colour_a of 230 gives a colour_b of 14.
          b.colour_b = static_cast<uint8_t>(b.colour_a + 40);
          for (uint8_t& p : b.pattern) p = static_cast<uint8_t>(random.Below(256));
        }
      } else if (const Region* g = region_at(r, c); g && roll < 900) {
        // Inside a region, rolls 0 ... 899 give motion (55%), inter (30%) or residue (5%), all
        // carrying the region's vector. Rolls of 900 and above fall through to the chain below,
        // where they become intra, fill, pattern or run blocks and are never skipped.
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
    // The sequence repeats every 250 frames. Frame 260 writes Frame(10), and frame 250 writes the
    // key frame again.
    PictureWriteResult picture = WritePicture(sequence.Frame(i % 250), RealisticWriteOptions());
    // Keeps only the first error reported; error may be null.
    if (!picture.error.empty() && error && error->empty()) *error = picture.error;
    spec.frames[i].key = i % 250 == 0;
    spec.frames[i].picture = std::move(picture.bytes);
  }
  return spec;
}

namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t salt) {
  // Packs x and y into one 64-bit word (negative coordinates keep their bit patterns), mixes in
  // the salt, then scrambles the word with shift-xor-multiply rounds so that neighbouring lattice
  // points get unrelated values.
  uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) ^ static_cast<uint32_t>(y) ^
               (uint64_t{salt} * 0x9E3779B97F4A7C15ull);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(h ^ (h >> 31));
}

// Smooth noise in 0..1: random values on a lattice `cell` pixels apart, blended with a smooth
// step; `octaves` layers of halving cell size and weight.
double ValueNoise(double x, double y, double cell, int octaves, uint32_t salt) {
  // Normalising by the summed weights keeps the result in 0 ... 1. With 3 octaves the weights are
  // 1, 0.5 and 0.25, for a total of 1.75. Each octave also gets its own salt + o.
  double sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o, cell /= 2, weight /= 2) {
    const double fx = x / cell, fy = y / cell;
    const int32_t ix = static_cast<int32_t>(std::floor(fx)),
                  iy = static_cast<int32_t>(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    // The smooth step 3t^2 - 2t^3 has zero slope at lattice points, so the cell edges do not show
    // as creases.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    auto at = [&](int32_t a, int32_t b) { return (Hash(a, b, salt + o) & 0xFFFF) / 65535.0; };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    sum += weight * (top + (bottom - top) * sy);
    total += weight;
  }
  return sum / total;
}

// The scene's colour at world position (x, y) of a picture `height` rows high.
void SceneColour(int32_t x, int32_t y, uint32_t height, double* r, double* g, double* b) {
  const double h = height, fy = y / h;
  // The skyline varies with x between 0.42 and 0.54 of the height, which is rows 302 ... 388 at a
  // height of 720.
  const double skyline = h * (0.42 + 0.12 * ValueNoise(x, 0, 300, 3, 1));
  const double ground = h * 0.72;
  // The house: walls, a darker roof, windows and a sign with lettering.
  const int32_t house_left = 380, house_right = 640;
  const int32_t wall_top = static_cast<int32_t>(h * 0.47),
                house_bottom = static_cast<int32_t>(ground);
  const int32_t roof_top = static_cast<int32_t>(h * 0.34);
  const int32_t mid = (house_left + house_right) / 2;
  // Tests run in order and the first match returns: walls with sign and windows, then roof, then
  // sky, hills and ground.
  if (x >= house_left && x < house_right && y >= wall_top && y < house_bottom) {
    const int32_t wx = x - house_left, wy = y - wall_top;
    // The sign is 200 x 24 pixels split into 20-pixel letter cells. Each cell has a vertical
    // stroke and a bottom bar, plus a middle bar when wx / 20 is odd.
    if (wy >= 20 && wy < 44 && wx >= 30 && wx < 230) {  // the sign
      const int32_t lx = (wx - 30) % 20, ly = wy - 20;
      const bool stroke = (lx >= 3 && lx < 6) || (ly >= 4 && ly < 7 && lx < 14 && (wx / 20) % 2) ||
                          (ly >= 16 && ly < 19 && lx < 14);
      *r = stroke ? 250 : 30, *g = stroke ? 240 : 40, *b = stroke ? 220 : 110;
      return;
    }
    // Windows are 32 of every 64 pixels across, in rows 60 ... 99, brightening from 0.6 at the top
    // to nearly 1.0 at the bottom.
    if ((wx % 64) >= 16 && (wx % 64) < 48 && wy >= 60 && wy < 100) {  // windows
      const double shine = 0.6 + 0.4 * (wy - 60) / 40.0;
      *r = 70 * shine, *g = 110 * shine, *b = 150 * shine;
      return;
    }
    // Brick courses are 6 rows tall, with alternate courses shifted by 8 pixels; one brick in
    // seven is darkened to 0.85.
    const double brick = ((wy / 6 + (wx + (wy / 6 % 2) * 8) / 16) % 7 == 0) ? 0.85 : 1.0;
    const double grain = 0.9 + 0.2 * ValueNoise(x, y, 6, 2, 2);
    *r = 196 * brick * grain, *g = 150 * brick * grain, *b = 112 * brick * grain;
    return;
  }
  // The roof's half-width grows by 1.6 per row from 4. At a height of 720 it reaches about 154 at
  // wall_top, so the roof overhangs the 130-pixel half-width of the walls.
  if (y >= roof_top && y < wall_top && std::abs(x - mid) < (y - roof_top) * 1.6 + 4) {
    const double tile = (y - roof_top) % 8 < 2 ? 0.75 : 1.0;
    *r = 120 * tile, *g = 52 * tile, *b = 40 * tile;
    return;
  }
  if (y < skyline) {  // sky: a gradient with soft clouds
    // Only noise above 0.55 makes cloud; the factor of 3 spreads it toward 1 before clamping.
    // Stretching y by 2.5 flattens the clouds horizontally.
    const double cloud = std::clamp((ValueNoise(x, y * 2.5, 180, 4, 3) - 0.55) * 3.0, 0.0, 1.0);
    *r = 90 + 60 * fy + cloud * 100;
    *g = 140 + 50 * fy + cloud * 60;
    *b = 225 - 20 * fy + cloud * 25;
  } else if (y < ground) {  // hills: dark green, shaded with distance
    const double shade = 0.7 + 0.5 * ValueNoise(x, y, 40, 4, 4);
    *r = 50 * shade, *g = 110 * shade, *b = 45 * shade;
  } else {  // ground: grass and earth, fine texture
    const double patch = ValueNoise(x, y, 90, 2, 5);
    const double texture = 0.75 + 0.5 * ValueNoise(x, y, 5, 2, 6);
    *r = (80 + 70 * patch) * texture, *g = (120 + 30 * patch) * texture,
    *b = (40 + 20 * patch) * texture;
  }
}

}  // namespace

ScenePicture SampleScene(uint32_t width, uint32_t height, uint32_t index) {
  ScenePicture p;
  p.width = width;
  p.height = height;
  // Chroma dimensions round up, so a width of 1025 gives 513 chroma columns.
  const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  p.y.resize(size_t{width} * height);
  p.cb.assign(size_t{cw} * ch, 0);
  p.cr.assign(size_t{cw} * ch, 0);
  // Samples counts the luma pixels feeding each chroma sample. The last row or column has only two
  // (or one) when a dimension is odd.
  std::vector<uint32_t> cb_sum(p.cb.size()), cr_sum(p.cr.size()), samples(p.cb.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Adding index to x pans the view, so fixed scene features such as the house move one pixel
      // left per frame.
      const int32_t wx = static_cast<int32_t>(x + index), wy = static_cast<int32_t>(y);
      double r, g, b;
      SceneColour(wx, wy, height, &r, &g, &b);
      // Grain that stays with the scene, and a little that changes every frame.
      const double grain = (Hash(wx, wy, 7) % 7) - 3.0 + (Hash(x, y, 100 + index) % 3) - 1.0;
      uint8_t ly, lcb, lcr;
      RgbToYcc(static_cast<int>(r + grain), static_cast<int>(g + grain),
               static_cast<int>(b + grain), &ly, &lcb, &lcr);
      p.y[size_t{y} * width + x] = ly;
      const size_t c = size_t{y / 2} * cw + x / 2;
      cb_sum[c] += lcb;
      cr_sum[c] += lcr;
      ++samples[c];
    }
  }
  for (size_t c = 0; c < samples.size(); ++c) {
    // Rounds the average to nearest. For example, four samples summing to 403 give (403 + 2) / 4 =
    // 101.
    p.cb[c] = static_cast<uint8_t>((cb_sum[c] + samples[c] / 2) / samples[c]);
    p.cr[c] = static_cast<uint8_t>((cr_sum[c] + samples[c] / 2) / samples[c]);
  }
  return p;
}

}  // namespace vorn
