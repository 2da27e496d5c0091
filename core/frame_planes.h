#pragma once
// The plane layout of a movie's decoded frames and their allocation with the movie.
#include <cstdint>

#include "base/frame_planes.h"

namespace vorn {

struct VornMovie;

// Fills the plane layout for a decoded picture of width x height: one buffer set for a one-frame
// movie, else two; alpha wanted when `alpha` is set. No memory is attached.
void LayoutFramePlanes(FramePlanes* planes, uint32_t width, uint32_t height, uint32_t frame_count,
                       bool alpha);

// Allocates the wanted planes of `layout`, zero-filled, as one movie allocation together with a
// copy of the descriptor; returns that copy (also the allocation's address), or null when the
// memory cannot be had.
FramePlanes* AllocateFramePlanes(VornMovie* movie, const FramePlanes& layout);

}  // namespace vorn
