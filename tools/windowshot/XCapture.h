// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The pixels the X server holds for a window; null image when it cannot be read.
juce::Image captureWindow (void* nativeWindow, int width, int height);
