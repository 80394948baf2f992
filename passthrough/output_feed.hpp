// Silence for a duplex stream's output until its input begins.
#pragma once

#include <portaudio.h>

namespace orvane {

struct OutputFeed {
    PaError error = paNoError;  // the failed call's, if one failed
    bool failed_reading = false;
    long frames_left_out = 0;  // input read before the first block and not played
};

// Writes silent blocks of `block_frames` until a block of input is ready
// and the output plays, for at most `limit_frames` of silence and left-out
// input together. Input ahead by more than the output holds was captured
// while the output was not playing: it is read and left out, a block at a
// time, so that the first block played is fresh and the input is not left
// to pile up from the start.
OutputFeed feed_output_until_input(PaStream* stream, int channels, long block_frames,
                                   long limit_frames);

}  // namespace orvane
