// Whether the screen is a palette device (8 bits per pixel or fewer). The window sets it once at start
// from the screen's colour depth; the loader's worker thread only reads it, never the GUI. Without a
// window (command line, tests) the answer is "not a palette device".
#pragma once

void SetScreenIsPalette(bool is_palette);
bool ScreenIsPalette();
