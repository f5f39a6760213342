// TestChart: a picture that shows what the warp does: a black grid on white with a thicker centre
// cross, concentric rings, and a coloured square in each corner. Used by the sample maker and the
// screenshot tool.
#pragma once
#include "image/ImageRecord.h"

// Fills `chart` (all zero on entry) with a 24-bit chart of width x height and its own pixel memory.
// Returns 1, or 0 when the size is below 16 x 16 or the memory cannot be had.
int MakeTestChart(ImageRecord& chart, int width, int height);
