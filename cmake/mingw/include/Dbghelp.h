// SPDX-License-Identifier: AGPL-3.0-or-later
// JUCE names the header as Windows' file system spells it; MinGW-w64 installs it in lower case.
#pragma once
#include <dbghelp.h>
