// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cmath>

// The design prints its figures to a few decimals: allow half a unit of the last one, plus float rounding.
inline void expectDesignFigure (double actual, double expected, int decimals, const char* what)
{
    const auto tolerance = 0.5 * std::pow (10.0, -decimals) + std::abs (expected) * 2e-6;
    EXPECT_NEAR (actual, expected, tolerance) << what;
}
