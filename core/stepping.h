#pragma once
// Driving an open movie frame by frame: when the next frame is due, beginning and ending the decode
// of the loaded frame, advancing, the lateness and skip rules, the frame clock and its
// resynchronisation with sound, pausing, the timing steps of a frame copy and the rectangles to
// show.
//
// The application's order for one frame: ShouldWait until it returns 0; wait for the pending decode
// (DecodeEnd when it completes); AdvanceFrame; DecodeBegin and DecodeFrame (possibly on a worker)
// for the newly loaded frame; the copy of the frame just completed (CopyBegin ... CopyEnd around
// the pixel copy); DirtyRects; show it. DecodeFrame (core/decode_frame.h) does the decoding.
#include <cstdint>

#include "core/movie.h"

namespace vorn {

// frame_disposition values.
inline constexpr uint32_t FRAME_UNDECIDED = 0;
inline constexpr uint32_t FRAME_SHOW = 1;
inline constexpr uint32_t FRAME_SKIP = 2;

// Results of the lateness check.
inline constexpr int32_t LATENESS_ON_TIME = 0;
inline constexpr int32_t LATENESS_LATE = 1;  // late, but kept because it must not be skipped
inline constexpr int32_t LATENESS_SKIP = 2;  // marked as skipped

// A frame later than this asks for a sound resynchronisation at the next advance.
inline constexpr uint32_t VERY_LATE_MS = 725;
// A movie that wraps to frame 1 resynchronises its sound at most this often.
inline constexpr uint32_t LOOP_RESYNC_MS = 300000;
// Fewer changed blocks than this percentage: only the changed blocks are copied.
inline constexpr uint32_t CHANGED_BLOCKS_BELOW = 75;

// 1 if the application should idle (the next frame is not due yet; the read-ahead ring may have
// been topped up meanwhile), 0 if it should process the next frame now. Null gives 0.
int32_t ShouldWait(VornMovie* movie);

// Prepares the decode of the loaded frame. Returns the movie, or null when that frame has been
// decoded already or the input has ended.
VornMovie* DecodeBegin(VornMovie* movie, uint32_t now);

// Completes a decode: makes the new buffer set current, records timings and history, hands the
// changed-block map to the copy and counts the frame.
void DecodeEnd(uint32_t now, VornMovie* movie);

// Goes to the next frame (frame 1 after the last), deciding about lateness first and
// resynchronising sound after a stall. Does nothing while the application's decode-ahead has a job
// pending for the movie.
void AdvanceFrame(VornMovie* movie);

// Loads frame n's packet (from 1; 0 counts as 1, numbers past the last frame as the last frame).
void GoToFrame(VornMovie* movie, uint32_t n);

// Pauses (on != 0) or resumes the movie; the frame clock is shifted by the time spent paused.
// Returns the new paused state.
uint32_t Pause(VornMovie* movie, int32_t on);

// Number of rectangles to show for the frame just copied (0 or 1); the rectangle is dirty_rect[0].
int32_t DirtyRects(VornMovie* movie, uint32_t buffer_flags);

// What a frame copy is to do, from CopyBegin.
struct CopyTiming {
  int32_t skip;            // the frame is not copied; the copy's result is 1
  int32_t late;            // late but copied (never-skip or last frame); the copy's result is 1
  int32_t changed_blocks;  // copy only the blocks marked in shown_block_map
};

// The timing and reading steps of a frame copy, run before any pixel is written: the skip decision,
// the blit period, the read-ahead top-up and the choice between a whole copy and a changed-block
// copy (creating the block maps on first use). `copy_flags` are the copy's flags with the movie's
// flags already merged in. Unless the result says skip, the copy must call CopyEnd when done.
CopyTiming CopyBegin(VornMovie* movie, uint32_t copy_flags);
void CopyEnd(VornMovie* movie);

// The pieces the operations above are made of.

// Due time of the n-th decoded frame after the clock base, in ms (0 when rate_num is 0).
uint32_t FrameDueTime(const VornMovie* movie, uint32_t n);
// Starts the frame clock at `now` with the last decoded frame as its frame 0.
void StartClockBase(VornMovie* movie, uint32_t now);
// Stops the frame clock; the next step that needs it starts it again.
void ClearClockBase(VornMovie* movie);
// The lateness check; may mark the frame as shown or skipped and restart the clock of a silent
// movie. Returns LATENESS_ON_TIME, LATENESS_LATE (only with no_skip) or LATENESS_SKIP.
int32_t CheckLateness(VornMovie* movie, bool no_skip, uint32_t now);
// Adds the open blit period to blit_time and closes it.
void CloseBlitPeriod(VornMovie* movie, uint32_t now);
// Makes sure the two changed-block maps exist (each block_map_size + 16 bytes, zeroed). On the
// first use the changed percentages become 100, so that the frames decoded without a map are
// copied whole.
void EnsureBlockMaps(VornMovie* movie);

}  // namespace vorn
