// SPDX-License-Identifier: AGPL-3.0-or-later
// MinGW-w64 10 names a parameter of one declaration "new", which C++ cannot parse.
#pragma once
#define new newValue
#include_next <uiautomationcoreapi.h>
#undef new
