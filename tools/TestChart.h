// TestChart: pictures that show what the warp does. The chart: a black grid on white with a thicker
// centre cross, concentric rings, and a coloured square in each corner (the sample maker and the
// screenshot tool). The zone plate: grey rings up to the finest the pixel grid holds, where a
// reduction that samples too few source pixels shows false rings.
#pragma once
#include "image/ImageRecord.h"

// Fills `chart` (all zero on entry) with a 24-bit chart of width x height and its own pixel memory.
// Returns 1, or 0 when the size is below 16 x 16 or the memory cannot be had.
int MakeTestChart(ImageRecord& chart, int width, int height);

// The same for a zone plate: grey rings whose frequency grows from the centre to half a cycle per
// pixel at the farthest corner.
int MakeZonePlate(ImageRecord& plate, int width, int height);
