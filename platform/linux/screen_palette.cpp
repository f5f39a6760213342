/*
 * One process-wide flag in an atomic: any thread may read what another stored.
 */
#include "platform/screen_palette.h"

#include <atomic>

namespace {
std::atomic<bool> screen_is_palette{false};
}

void SetScreenIsPalette(bool is_palette) { screen_is_palette.store(is_palette); }
bool ScreenIsPalette() { return screen_is_palette.load(); }
