// SPDX-License-Identifier: AGPL-3.0-or-later
// Prints the orbit the engine moves its source on, as CSV, for the README's pictures.
// Usage: ossick-orbit MODE SECONDS [mass gravity orbit distance]
#include "dsp/OssickVeltraneDSP.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: ossick-orbit MODE SECONDS [mass gravity orbit distance]\n");
        return 2;
    }
    const auto mode = static_cast<float> (std::atof (argv[1]));
    const auto seconds = std::atof (argv[2]);
    float knobs[] = { 0.5f, 0.5f, 0.5f, 0.5f };
    for (int i = 0; i < 4 && 3 + i < argc; ++i)
        knobs[i] = static_cast<float> (std::atof (argv[3 + i]));
    if (! (seconds > 0.0 && seconds <= 3600.0) || mode < 0.0f || mode > 2.0f)
    {
        std::fprintf (stderr, "ossick-orbit: MODE is 0, 1 or 2 and SECONDS up to 3600\n");
        return 2;
    }

    const double rate = 48000.0;
    const int block = 480; // one printed point every 10 ms
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    juce::AudioBuffer<float> silence (2, block);
    std::printf ("seconds,radial_offset,proximity,orbit_sine,x,y\n");
    for (int n = 0; n * block < seconds * rate; ++n)
    {
        for (int i = 0; i < 4; ++i)
            dsp.setParameter (i, knobs[i]);
        dsp.setParameter (veltrane::modeSlot, mode);
        silence.clear();
        dsp.process (silence);
        const auto v = dsp.getOrbitView();
        std::printf ("%.4f,%.6f,%.6f,%.6f,%.6f,%.6f\n", (n + 1) * block / rate, v.radialOffset, v.proximity, v.orbitSine, v.x, v.y);
    }
    return 0;
}
