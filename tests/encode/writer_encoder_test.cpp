// PictureEncoder: the decoder's reconstruction stays close to the source for every kind of
// content, unchanged pictures cost only skip blocks, and padding covers odd sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "encode/picture_encoder.h"
#include "encode/picture_writer.h"
#include "encode/sample_movie.h"

namespace vorn {
namespace {

// A 4:2:0 picture with rows packed: luma, Cb, Cr.
struct Picture {
  Picture(uint32_t w, uint32_t h) : width(w), height(h), cw((w + 1) / 2), ch((h + 1) / 2) {
    pixels.resize(size_t{w} * h + 2 * size_t{cw} * ch);
  }
  uint8_t& Y(uint32_t x, uint32_t y) { return pixels[size_t{y} * width + x]; }
  uint8_t& Cb(uint32_t x, uint32_t y) { return pixels[size_t{width} * height + y * cw + x]; }
  uint8_t& Cr(uint32_t x, uint32_t y) {
    return pixels[size_t{width} * height + size_t{cw} * ch + y * cw + x];
  }
  SourcePicture Source() const {
    const uint8_t* p = pixels.data();
    return {p, p + size_t{width} * height, p + size_t{width} * height + size_t{cw} * ch};
  }
  uint32_t width, height, cw, ch;
  std::vector<uint8_t> pixels;
};

enum class Content { kGradient, kTexture, kCheckerboard, kFlat };

Picture Make(uint32_t w, uint32_t h, Content content, uint32_t shift = 0) {
  Picture p(w, h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      int v = 0;
      switch (content) {
        case Content::kGradient:
          v = static_cast<int>((x + shift) * 255 / (w + 8) + y * 40 / h);
          break;
        case Content::kTexture:
          v = static_cast<int>(128 + 70 * std::sin((x + shift) * 0.6) + 40 * std::cos(y * 0.3) +
                               (((x + shift) * 7 + y * 13) % 11) - 5);
          break;
        case Content::kCheckerboard:  // hard edges at the ends of the range: transforms ring
          v = ((x + y) & 1) ? 255 : 0;
          break;
        case Content::kFlat:
          v = 77;
          break;
      }
      p.Y(x, y) = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
  for (uint32_t y = 0; y < p.ch; ++y) {
    for (uint32_t x = 0; x < p.cw; ++x) {
      p.Cb(x, y) = static_cast<uint8_t>(content == Content::kCheckerboard ? (x & 1) * 255 : 90 + x);
      p.Cr(x, y) = static_cast<uint8_t>(160 - y);
    }
  }
  return p;
}

// PSNR of one reconstructed plane (only the picture's own pixels, not the padding).
double PlanePsnr(const FramePlanes& planes, int plane, const uint8_t* source, uint32_t width,
                 uint32_t height) {
  const PlaneEntry& e = planes.buffers[planes.current][plane];
  std::vector<uint8_t> got;
  for (uint32_t y = 0; y < height; ++y) {
    got.insert(got.end(), e.pixels + size_t{y} * e.stride, e.pixels + size_t{y} * e.stride + width);
  }
  return Psnr(source, got.data(), got.size());
}

void ExpectClose(const PictureEncoder& encoder, const Picture& p, double bound,
                 const std::string& what) {
  const FramePlanes& r = encoder.Reconstruction();
  const SourcePicture s = p.Source();
  EXPECT_GT(PlanePsnr(r, PLANE_LUMA, s.y, p.width, p.height), bound) << what << " luma";
  EXPECT_GT(PlanePsnr(r, PLANE_CHROMA_FIRST, s.cr, p.cw, p.ch), bound) << what << " Cr";
  EXPECT_GT(PlanePsnr(r, PLANE_CHROMA_SECOND, s.cb, p.cw, p.ch), bound) << what << " Cb";
}

TEST(WriterEncoder, ReconstructionFollowsTheSource) {
  struct Case {
    uint32_t width, height;
    Content content;
    uint32_t quality;
    double bound;
  };
  const Case cases[] = {
      {64, 48, Content::kGradient, 75, 36},     {64, 48, Content::kTexture, 75, 32},
      {64, 48, Content::kTexture, 100, 40},     {64, 48, Content::kTexture, 1, 18},
      {40, 24, Content::kCheckerboard, 75, 30}, {37, 21, Content::kTexture, 75, 32},
      {1, 1, Content::kFlat, 75, 40},           {9, 17, Content::kGradient, 50, 30},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                             " content " + std::to_string(static_cast<int>(c.content)) +
                             " quality " + std::to_string(c.quality);
    PictureEncoder encoder(c.width, c.height, SettingsForQuality(c.quality));
    for (uint32_t frame = 0; frame < 3; ++frame) {
      const Picture p = Make(c.width, c.height, c.content, frame * 3);
      std::vector<uint8_t> packet;
      ASSERT_EQ(encoder.Encode(p.Source(), frame == 0, &packet), "") << what;
      EXPECT_FALSE(packet.empty());
      ExpectClose(encoder, p, c.bound, what + " frame " + std::to_string(frame));
      EXPECT_EQ(encoder.Mismatches(), 0u) << what << " frame " << frame;
    }
  }
}

// Tall pictures are coded in bands shared out between threads: the packets must not depend on
// how many threads there are, and must decode to what the encoder expects.
TEST(WriterEncoder, PacketsDoNotDependOnTheThreadCount) {
  std::vector<std::vector<uint8_t>> packets[3];
  for (uint32_t threads : {1u, 2u, 3u}) {
    PictureEncoder encoder(120, 288, SettingsForQuality(70));
    encoder.SetThreads(threads);
    for (uint32_t frame = 0; frame < 3; ++frame) {
      std::vector<uint8_t> packet;
      ASSERT_EQ(encoder.Encode(Make(120, 288, Content::kTexture, frame * 2).Source(), frame == 0,
                               &packet),
                "");
      packets[threads - 1].push_back(packet);
    }
    EXPECT_EQ(encoder.Mismatches(), 0u) << threads << " threads";
  }
  EXPECT_EQ(packets[0], packets[1]);
  EXPECT_EQ(packets[0], packets[2]);
}

TEST(WriterEncoder, UnchangedPicturesAreSkippedExceptOnKeyFrames) {
  const Picture p = Make(96, 64, Content::kTexture);
  PictureEncoder encoder(96, 64, SettingsForQuality(75));
  const uint64_t blocks = 12 * 8 + 2 * (6 * 4);  // luma plus two chroma planes of 8x8 blocks
  std::vector<uint8_t> key, same, key_again;
  ASSERT_EQ(encoder.Encode(p.Source(), true, &key), "");
  EXPECT_EQ(encoder.Counts()[kBlockSkip], 0u);
  ASSERT_EQ(encoder.Encode(p.Source(), false, &same), "");
  EXPECT_EQ(encoder.Counts()[kBlockSkip], blocks);
  EXPECT_LT(same.size() * 10, key.size());
  ASSERT_EQ(encoder.Encode(p.Source(), true, &key_again), "");
  EXPECT_EQ(encoder.Counts()[kBlockSkip], blocks) << "a key frame skipped blocks";
  ExpectClose(encoder, p, 32, "after the second key frame");
}

// A picture that moves as a whole is mostly copied from displaced reference blocks: cheaper than
// coding it again, and as close to the source.
TEST(WriterEncoder, MovedContentUsesMotionBlocks) {
  PictureEncoder encoder(64, 48, SettingsForQuality(75));
  std::vector<uint8_t> key, moved;
  ASSERT_EQ(encoder.Encode(Make(64, 48, Content::kTexture).Source(), true, &key), "");
  const Picture p = Make(64, 48, Content::kTexture, 5);
  ASSERT_EQ(encoder.Encode(p.Source(), false, &moved), "");
  EXPECT_GE(encoder.Counts()[kBlockMotion], 8u * 6 / 2) << "half the luma blocks or more";
  EXPECT_LT(moved.size() * 2, key.size());
  ExpectClose(encoder, p, 32, "moved picture");
}

// Displacements anywhere in the +-15 range are found, and the decoder's output is what the
// encoder expected on every frame.
TEST(WriterEncoder, MotionSearchCoversTheWholeRange) {
  for (uint32_t shift : {2u, 9u, 14u}) {
    PictureEncoder encoder(96, 64, SettingsForQuality(75));
    std::vector<uint8_t> key, moved;
    ASSERT_EQ(encoder.Encode(Make(96, 64, Content::kTexture).Source(), true, &key), "");
    const Picture p = Make(96, 64, Content::kTexture, shift);
    ASSERT_EQ(encoder.Encode(p.Source(), false, &moved), "");
    const BlockCounts& counts = encoder.Counts();
    EXPECT_GE(counts[kBlockMotion] + counts[kBlockInter], 12u * 8 / 2) << "shift " << shift;
    EXPECT_LT(moved.size() * 3, key.size()) << "shift " << shift;
    EXPECT_EQ(encoder.Mismatches(), 0u);
    ExpectClose(encoder, p, 32, "shift " + std::to_string(shift));
  }
}

// A scene with a flat sky, a smooth gradient, two-colour lettering, bands of four colours, a dark
// field of twinkling single pixels, texture, and a slow pan whose chroma moves by half a pixel:
// each block type is chosen where it pays, and the decoder's output is what the encoder expected
// on every frame.
TEST(WriterEncoder, EveryBlockTypePaysSomewhere) {
  const uint32_t w = 160, h = 128;
  auto scene = [&](uint32_t frame) {
    const uint32_t pan = frame;
    Picture p(w, h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t sx = x + pan;
        int v;
        if (y < 32) {
          v = x < 64 ? 60 : static_cast<int>(40 + x + y);  // flat sky, then a smooth gradient
        } else if (y < 56) {
          // lettering: two colours in sharp strokes
          v = ((sx / 3) % 5 == 0 || (y / 3) % 4 == 0) ? 30 : 220;
        } else if (y < 80 && x < 64) {
          v = 40 + 50 * static_cast<int>((y / 2) % 4);  // bands of four colours, one per 2 rows
        } else if (y < 80) {
          // dark field whose scattered single pixels light up and go out from frame to frame
          v = ((x * 37 + y * 11 + frame * 5) % 53 == 0) ? 200 : 20;
        } else {
          v = static_cast<int>(128 + 60 * std::sin(sx * 0.37) * std::cos(y * 0.23) +
                               ((sx * 7 + y * 13) % 9));
        }
        p.Y(x, y) = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    for (uint32_t y = 0; y < p.ch; ++y) {
      for (uint32_t x = 0; x < p.cw; ++x) {
        // Chroma detail at the luma position: a one-pixel luma pan moves it by half a sample.
        const double cx = x + pan / 2.0;
        p.Cb(x, y) = static_cast<uint8_t>(128 + 40 * std::sin(cx * 0.5) * (y > 16));
        p.Cr(x, y) = static_cast<uint8_t>(128 + 30 * std::cos(cx * 0.4 + y * 0.2) * (y > 16));
      }
    }
    return p;
  };
  PictureEncoder encoder(w, h, SettingsForQuality(75));
  for (uint32_t frame = 0; frame < 6; ++frame) {
    std::vector<uint8_t> packet;
    ASSERT_EQ(encoder.Encode(scene(frame).Source(), frame == 0, &packet), "");
    ExpectClose(encoder, scene(frame), 30, "frame " + std::to_string(frame));
    EXPECT_EQ(encoder.Mismatches(), 0u) << "frame " << frame;
  }
  const BlockCounts& counts = encoder.Counts();
  for (uint8_t type : {kBlockSkip, kBlockScaled, kBlockMotion, kBlockRun, kBlockResidue,
                       kBlockIntra, kBlockFill, kBlockInter, kBlockPattern}) {
    EXPECT_GT(counts[type], 0u) << "block type " << int(type);
  }
}

// Hard black and white bars moving over a black and white ground: transform coding overshoots
// at such edges, and the decoder keeps only the low 8 bits, so an unguarded block would show
// white for black. No pixel of any plane may end up more than half the range off.
TEST(WriterEncoder, NoPixelWrapsAroundAtHardEdges) {
  const uint32_t w = 64, h = 48;
  auto bars = [&](uint32_t shift) {
    Picture p(w, h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        p.Y(x, y) = (((x + shift) / 3 + y / 5) % 2) ? 255 : 0;
      }
    }
    for (uint32_t y = 0; y < p.ch; ++y) {
      for (uint32_t x = 0; x < p.cw; ++x) {
        p.Cb(x, y) = (((x + shift) / 2) % 2) ? 255 : 0;
        p.Cr(x, y) = ((x + y) % 3) ? 0 : 255;
      }
    }
    return p;
  };
  for (uint32_t quality : {1u, 30u, 60u, 90u}) {
    PictureEncoder encoder(w, h, SettingsForQuality(quality));
    for (uint32_t frame = 0; frame < 3; ++frame) {
      const Picture p = bars(frame * 2);
      std::vector<uint8_t> packet;
      ASSERT_EQ(encoder.Encode(p.Source(), frame == 0, &packet), "");
      const FramePlanes& r = encoder.Reconstruction();
      const SourcePicture s = p.Source();
      const struct {
        int plane;
        const uint8_t* source;
        uint32_t width, height;
      } planes[] = {{PLANE_LUMA, s.y, w, h},
                    {PLANE_CHROMA_FIRST, s.cr, p.cw, p.ch},
                    {PLANE_CHROMA_SECOND, s.cb, p.cw, p.ch}};
      for (const auto& plane : planes) {
        const PlaneEntry& e = r.buffers[r.current][plane.plane];
        int worst = 0;
        for (uint32_t y = 0; y < plane.height; ++y) {
          for (uint32_t x = 0; x < plane.width; ++x) {
            worst = std::max(worst, std::abs(e.pixels[size_t{y} * e.stride + x] -
                                             plane.source[size_t{y} * plane.width + x]));
          }
        }
        EXPECT_LT(worst, 128) << "quality " << quality << " frame " << frame << " plane "
                              << plane.plane;
      }
      EXPECT_EQ(encoder.Mismatches(), 0u);
    }
  }
}

// The sample scene panning one pixel per picture (its colour planes half a sample): the inter
// pictures cost a fraction of the key picture and stay as close to the source, in every plane.
TEST(WriterEncoder, SlowPanCostsLittle) {
  const uint32_t w = 192, h = 144;
  PictureEncoder encoder(w, h, SettingsForQuality(75));
  std::vector<uint8_t> key;
  const ScenePicture first = SampleScene(w, h, 0);
  ASSERT_EQ(encoder.Encode(first.Source(), true, &key), "");
  for (uint32_t frame = 1; frame < 5; ++frame) {
    const ScenePicture scene = SampleScene(w, h, frame);
    std::vector<uint8_t> packet;
    ASSERT_EQ(encoder.Encode(scene.Source(), false, &packet), "");
    EXPECT_LT(packet.size() * 4, key.size()) << "frame " << frame;
    const FramePlanes& r = encoder.Reconstruction();
    const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    EXPECT_GT(PlanePsnr(r, PLANE_LUMA, scene.y.data(), w, h), 40) << "frame " << frame;
    EXPECT_GT(PlanePsnr(r, PLANE_CHROMA_FIRST, scene.cr.data(), cw, ch), 46) << "frame " << frame;
    EXPECT_GT(PlanePsnr(r, PLANE_CHROMA_SECOND, scene.cb.data(), cw, ch), 46) << "frame " << frame;
  }
  EXPECT_EQ(encoder.Mismatches(), 0u);
}

// The colour planes' error weight trades their quality for bits; luma is coded the same way.
TEST(WriterEncoder, ChromaWeightTradesColourErrorForBits) {
  Picture p = Make(128, 96, Content::kTexture);
  for (uint32_t y = 0; y < p.ch; ++y) {
    for (uint32_t x = 0; x < p.cw; ++x) {
      p.Cb(x, y) = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.9) * std::cos(y * 0.4));
      p.Cr(x, y) = static_cast<uint8_t>(128 + 50 * std::cos(x * 0.5 + y * 0.7));
    }
  }
  double bytes[2], chroma[2], luma[2];
  const double weights[2] = {1.0, 0.25};
  for (int i = 0; i < 2; ++i) {
    EncoderSettings settings = SettingsForQuality(70);
    settings.chroma_weight = weights[i];
    PictureEncoder encoder(p.width, p.height, settings);
    std::vector<uint8_t> packet;
    ASSERT_EQ(encoder.Encode(p.Source(), true, &packet), "");
    EXPECT_EQ(encoder.Mismatches(), 0u);
    const FramePlanes& r = encoder.Reconstruction();
    const SourcePicture s = p.Source();
    bytes[i] = static_cast<double>(packet.size());
    luma[i] = PlanePsnr(r, PLANE_LUMA, s.y, p.width, p.height);
    chroma[i] = PlanePsnr(r, PLANE_CHROMA_FIRST, s.cr, p.cw, p.ch) +
                PlanePsnr(r, PLANE_CHROMA_SECOND, s.cb, p.cw, p.ch);
  }
  EXPECT_LT(bytes[1], bytes[0]);
  EXPECT_LT(chroma[1], chroma[0]);
  EXPECT_EQ(luma[1], luma[0]);
}

TEST(WriterEncoder, ChromaQuantiserFollowsTheStepScale) {
  for (uint32_t q = 0; q < 16; ++q) {
    EXPECT_EQ(ChromaQuantiserFor(q, 1.0), q);
    EXPECT_GE(ChromaQuantiserFor(q), q);
    EXPECT_LE(ChromaQuantiserFor(q), std::min(q + 2, 15u));
    if (q > 0) {
      EXPECT_GE(ChromaQuantiserFor(q), ChromaQuantiserFor(q - 1));
    }
    EXPECT_EQ(SettingsForQuantiser(q).chroma_quantiser, ChromaQuantiserFor(q));
  }
  EXPECT_EQ(ChromaQuantiserFor(15, 4.0), 15u);
  EXPECT_EQ(ChromaQuantiserFor(0, 0.1), 0u);
}

TEST(WriterEncoder, QualityPicksQuantiserAndThreshold) {
  EXPECT_EQ(SettingsForQuality(100).quantiser, 0u);
  EXPECT_EQ(SettingsForQuality(100).threshold, 0u);
  EXPECT_EQ(SettingsForQuality(1).quantiser, 15u);
  for (uint32_t q = 2; q <= 100; ++q) {
    EXPECT_LE(SettingsForQuality(q).quantiser, SettingsForQuality(q - 1).quantiser);
    EXPECT_LE(SettingsForQuality(q).threshold, SettingsForQuality(q - 1).threshold);
  }
}

}  // namespace
}  // namespace vorn
