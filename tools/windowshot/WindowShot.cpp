// SPDX-License-Identifier: AGPL-3.0-or-later
// Opens the pedal editor in a real window and saves what the X server shows of it as a PNG.
// Usage: ossick-windowshot OUTPUT.png [WIDTH | WIDTHxHEIGHT] [--scale=S] [id=value ...]   (under a
// display, e.g. xvfb-run). WIDTH keeps the pedal's proportions; WIDTHxHEIGHT is a window of any
// size, as a host can give the view; --scale draws it on a display that scales its pixels by S (as
// Windows at 150 % does), so the picture is S times that size. Values are in the parameters' own
// units: mode=2, active=0, mass=0.8.
#include "core/PedalPluginProcessor.h"
#include "editor/PedalPluginEditor.h"
#include "tests/MessagePump.h"
#include "tests/WindowManagerAtoms.h"
#include "tools/windowshot/XCapture.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: ossick-windowshot OUTPUT.png [WIDTH | WIDTHxHEIGHT] [--scale=S] [id=value ...]\n";
        return 2;
    }
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int width = 0, height = 0;
    float scale = 1.0f;
    juce::StringPairArray settings;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.startsWith ("--scale="))
        {
            scale = arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            if (! (scale >= 1.0f && scale <= 4.0f))
            {
                std::cerr << "ossick-windowshot: the scale is from 1 to 4: " << argv[i] << "\n";
                return 2;
            }
        }
        else if (arg.contains ("="))
            settings.set (arg.upToFirstOccurrenceOf ("=", false, false), arg.fromFirstOccurrenceOf ("=", false, false));
        else
        {
            width = arg.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            height = arg.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    internWindowManagerAtoms();
    juce::Desktop::getInstance().setGlobalScaleFactor (scale);

    PedalPluginProcessor processor (makePedalDefinition());
    for (const auto& id : settings.getAllKeys())
    {
        auto* parameter = processor.apvts.getParameter (id);
        if (parameter == nullptr)
        {
            std::cerr << "ossick-windowshot: no parameter \"" << id << "\"\n";
            return 2;
        }
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (settings[id].getFloatValue()));
    }
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    if (width > 0)
        editor->setSize (width, height > 0 ? height : juce::roundToInt (width * 1195.0 / 1075.0));
    // In a host's view, as a plug-in window is: the editor takes the size it is given.
    juce::Component view;
    view.setSize (editor->getWidth(), editor->getHeight());
    view.addAndMakeVisible (*editor);
    view.setTopLeftPosition (0, 0);
    view.addToDesktop (0);
    view.setVisible (true);
    pumpMessages (600); // mapped, painted, and a few timer repaints

    auto* peer = view.getPeer();
    const auto device = (view.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    const auto shot = peer != nullptr ? captureWindow (peer->getNativeHandle(), device.getWidth(), device.getHeight()) : juce::Image();
    view.removeChildComponent (editor.get());
    if (! shot.isValid())
    {
        std::cerr << "ossick-windowshot: could not read the window from the X server\n";
        return 1;
    }

    const auto temporary = output.getSiblingFile (output.getFileName() + ".tmp");
    {
        juce::FileOutputStream stream (temporary);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (shot, stream))
        {
            std::cerr << "ossick-windowshot: cannot write " << temporary.getFullPathName() << "\n";
            return 1;
        }
    }
    temporary.moveFileTo (output);
    std::cout << "wrote " << output.getFullPathName() << " (" << shot.getWidth() << " x " << shot.getHeight() << ")\n";
    return 0;
}
