// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A bare X server with no window manager lacks the atoms a desktop always has, and JUCE would
// set window properties with a null atom. Interning them first makes the server look like a desktop.
void internWindowManagerAtoms();
