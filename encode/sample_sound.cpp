#include "encode/sample_sound.h"

#include <algorithm>
#include <cmath>

namespace vorn {

namespace {

constexpr double kPi = 3.14159265358979323846;

double NoteHz(int semitones_from_a4) {
  return 440.0 * std::exp2(semitones_from_a4 / 12.0);
}

// A plucked tone: a few harmonics, each decaying faster than the one below it.
double Pluck(double hz, double t) {
  double v = 0;
  for (int h = 1; h <= 6; ++h) {
    v += std::sin(2 * kPi * hz * h * t) * std::exp(-t * (3.0 + 2.5 * h)) / h;
  }
  return v * std::min(1.0, t * 400);  // a short attack without a click
}

}  // namespace

PcmSound SampleMusic(uint32_t rate, uint32_t channels, double seconds) {
  PcmSound sound;
  sound.rate = rate;
  sound.channels = channels;
  const size_t frames = static_cast<size_t>(seconds * rate);
  sound.samples.resize(frames * channels);
  // A minor pentatonic melody (eighth notes at 120 beats a minute) over a four-bar bass line.
  static const int kMelody[16] = {0, 3, 5, 7, 10, 7, 5, 3, 12, 10, 7, 5, 3, 5, 7, 0};
  static const int kBass[4] = {-24, -19, -21, -17};
  static const int kChord[3] = {0, 3, 7};
  const double beat = 0.5;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const int eighth = static_cast<int>(t / (beat / 2));
    const double melody_t = t - eighth * (beat / 2);
    const double melody = Pluck(NoteHz(kMelody[eighth % 16]), melody_t);
    const int bar = static_cast<int>(t / (4 * beat));
    const double bass_t = t - static_cast<int>(t / beat) * beat;
    const double bass = Pluck(NoteHz(kBass[bar % 4]), bass_t) * 1.2;
    double pad = 0;
    for (int note : kChord) pad += std::sin(2 * kPi * NoteHz(kBass[bar % 4] + 24 + note) * t);
    pad *= 0.08 * (0.6 + 0.4 * std::sin(2 * kPi * 0.25 * t));
    // A soft noise-like shimmer from detuned high partials gives the treble bands something.
    const double shimmer = 0.02 * std::sin(2 * kPi * 5200 * t + 3 * std::sin(2 * kPi * 7 * t)) *
                           std::exp(-melody_t * 8);
    const double left = 0.55 * melody + 0.45 * bass + pad + shimmer;
    const double right = 0.35 * melody + 0.55 * bass + pad - shimmer;
    const double fade = std::min({1.0, t * 20, (seconds - t) * 20});
    auto sample = [&](double v) {
      return static_cast<int16_t>(std::clamp(std::lround(v * fade * 9000), -32768L, 32767L));
    };
    if (channels == 2) {
      sound.samples[2 * i] = sample(left);
      sound.samples[2 * i + 1] = sample(right);
    } else {
      sound.samples[i] = sample((left + right) / 2);
    }
  }
  return sound;
}

}  // namespace vorn
