// SPDX-License-Identifier: AGPL-3.0-or-later
// What the editor costs at rest: the editor in a real window (under Xvfb, or any X display), its
// 50 ms timer repainting, nothing moving. For each width it measures the process's processor time
// per second of wall time and the X server's (given its process id), with the skin component
// keeping its pictures and with it drawing everything afresh as the first versions did, and the
// same for an empty opaque window repainted as often: what the windowing itself costs. It also
// times one paint of the whole component into an image. The rounds interleave the contenders, so
// a machine that drifts between fast and slow states treats them alike.
#include "core/PedalPluginProcessor.h"
#include "editor/PedalPluginEditor.h"
#include "tests/MessagePump.h"
#include "tests/WindowManagerAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#if JUCE_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace
{
// Processor time of this process, seconds.
double processSeconds()
{
#if JUCE_LINUX
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
#else
    return static_cast<double> (std::clock()) / CLOCKS_PER_SEC;
#endif
}

// Processor time of another process from /proc, seconds; negative where it cannot be read.
double otherProcessSeconds (int pid)
{
#if JUCE_LINUX
    if (pid <= 0)
        return -1.0;
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind (')');
    if (afterName == std::string::npos)
        return -1.0;
    // Fields from the state on: state is field 3, utime 14 and stime 15.
    std::vector<std::string> fields;
    std::string field;
    for (auto c : text.substr (afterName + 2))
    {
        if (c == ' ')
        {
            fields.push_back (field);
            field.clear();
        }
        else
            field += c;
    }
    if (fields.size() < 13)
        return -1.0;
    return (std::atof (fields[11].c_str()) + std::atof (fields[12].c_str())) / static_cast<double> (sysconf (_SC_CLK_TCK));
#else
    juce::ignoreUnused (pid);
    return -1.0;
#endif
}

// Delivers messages for the given time, sleeping in the system's wait between them, as a host's
// message loop does (a loop that polled would cost more than the editor).
void runMessageLoop (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

struct Figures
{
    double processPercent = 1e300, serverPercent = 1e300, paintMs = 1e300;
};

enum class Contender
{
    emptyWindow,
    afresh,
    keepsPictures,
};

struct Case
{
    int width;
    Contender contender;
    Figures best;
};

// An opaque window that repaints every 50 ms and paints nothing: the windowing's own cost.
struct EmptyWindow : juce::Component, juce::Timer
{
    EmptyWindow()
    {
        setOpaque (true);
        startTimer (50);
    }
    void paint (juce::Graphics&) override {}
    void timerCallback() override { repaint(); }
};

int heightFor (int width)
{
    return juce::roundToInt (width / (1075.0 / 1195.0));
}

// Wall time of one paint of the whole component into an image, milliseconds, best of a few: as
// a window paints it on a display of that scale.
double paintMilliseconds (juce::Component& c, float scale = 1.0f)
{
    const auto device = (c.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
    const auto paint = [&] (juce::Graphics& g)
    {
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
    };
    paint (*std::make_unique<juce::Graphics> (image)); // pictures made
    auto best = 1e300;
    for (int i = 0; i < 20; ++i)
    {
        juce::Graphics g (image);
        const auto start = std::chrono::steady_clock::now();
        paint (g);
        best = std::min (best, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

const char* nameOf (Contender c)
{
    switch (c)
    {
        case Contender::emptyWindow:
            return "empty window";
        case Contender::afresh:
            return "everything afresh";
        case Contender::keepsPictures:
            return "keeps its pictures";
    }
    return "";
}
} // namespace

// editor_bench [SECONDS [XSERVER_PID]]
int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? std::atof (argv[1]) : 5.0;
    const auto serverPid = argc > 2 ? std::atoi (argv[2]) : 0;
    if (!(seconds > 0.0))
    {
        std::fprintf (stderr, "usage: editor_bench [SECONDS [XSERVER_PID]]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    internWindowManagerAtoms();
    PedalPluginProcessor processor{ makePedalDefinition() };
    auto editor = std::make_unique<PedalPluginEditor> (processor);
    editor->setTopLeftPosition (0, 0);
    auto& skin = editor->getSkinComponent();
    EmptyWindow empty;
    empty.setTopLeftPosition (0, 0);

    std::vector<Case> cases;
    for (int width : { 640, 1280 })
        for (auto contender : { Contender::emptyWindow, Contender::afresh, Contender::keepsPictures })
            cases.push_back ({ width, contender, {} });

    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& c : cases)
        {
            // One window on the screen at a time.
            juce::Component& window = c.contender == Contender::emptyWindow ? static_cast<juce::Component&> (empty) : *editor;
            (c.contender == Contender::emptyWindow ? static_cast<juce::Component&> (*editor) : empty).removeFromDesktop();
            window.setSize (c.width, heightFor (c.width));
            if (!window.isOnDesktop())
            {
                window.addToDesktop (0);
                window.setVisible (true);
            }
            skin.setPictureCaching (c.contender == Contender::keepsPictures);
            // Only the window on the screen repaints.
            if (c.contender == Contender::emptyWindow)
            {
                skin.stopTimer();
                empty.startTimer (50);
            }
            else
            {
                empty.stopTimer();
                skin.startTimer (50);
            }
            runMessageLoop (0.5); // the window at its size, the pictures made

            const auto wallStart = std::chrono::steady_clock::now();
            const auto cpuStart = processSeconds();
            const auto serverStart = otherProcessSeconds (serverPid);
            runMessageLoop (seconds);
            const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
            const auto cpu = processSeconds() - cpuStart;
            const auto server = otherProcessSeconds (serverPid) - serverStart;

            c.best.processPercent = std::min (c.best.processPercent, 100.0 * cpu / wall);
            if (serverStart >= 0.0)
                c.best.serverPercent = std::min (c.best.serverPercent, 100.0 * server / wall);
            if (c.contender != Contender::emptyWindow)
                c.best.paintMs = std::min (c.best.paintMs, paintMilliseconds (skin));
        }
    }

    std::printf ("The editor at rest, %.0f s a round, best of %d rounds; processor time as %% of one core\n\n", seconds, rounds);
    std::printf ("%6s %-22s %14s %14s %14s\n", "width", "window", "process CPU %", "X server CPU %", "one paint, ms");
    for (const auto& c : cases)
    {
        char server[32] = "n/a", paint[32] = "";
        if (c.best.serverPercent < 1e299)
            std::snprintf (server, sizeof (server), "%.2f", c.best.serverPercent);
        if (c.best.paintMs < 1e299)
            std::snprintf (paint, sizeof (paint), "%.3f", c.best.paintMs);
        std::printf ("%6d %-22s %14.2f %14s %14s\n", c.width, nameOf (c.contender), c.best.processPercent, server, paint);
    }

    // What a repaint costs on a display that scales, as on Windows at 200 %: the editor at 640
    // drawn at twice its size, against the editor at 1280 drawn at its own.
    editor->removeFromDesktop();
    std::printf ("\nOne paint of the whole editor into an image of 1280 x 1422 pixels, ms, best of 20\n\n");
    std::printf ("%-24s %18s %18s\n", "editor", "everything afresh", "keeps its pictures");
    for (const auto& [width, scale] : { std::pair (1280, 1.0f), std::pair (640, 2.0f) })
    {
        editor->setSize (width, heightFor (width));
        double ms[2] {};
        for (int keeps = 0; keeps < 2; ++keeps)
        {
            skin.setPictureCaching (keeps == 1);
            ms[keeps] = paintMilliseconds (skin, scale);
        }
        char name[64];
        std::snprintf (name, sizeof (name), "%d wide at scale %.0f", width, scale);
        std::printf ("%-24s %18.3f %18.3f\n", name, ms[0], ms[1]);
    }
    editor = nullptr;
    return 0;
}
