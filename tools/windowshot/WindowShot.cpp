// Opens the pedal editor in a real window and saves what the X server shows of it as a PNG.
// Usage: ossick-windowshot OUTPUT.png [WIDTH] [id=value ...]   (under a display, e.g. xvfb-run)
// Values are in the parameters' own units: mode=2, active=0, mass=0.8.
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
        std::cerr << "usage: ossick-windowshot OUTPUT.png [WIDTH] [id=value ...]\n";
        return 2;
    }
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int width = 0;
    juce::StringPairArray settings;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg.contains ("="))
            settings.set (arg.upToFirstOccurrenceOf ("=", false, false), arg.fromFirstOccurrenceOf ("=", false, false));
        else
            width = arg.getIntValue();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    internWindowManagerAtoms();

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
        editor->setSize (width, juce::roundToInt (width * 1195.0 / 1075.0));
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (600); // mapped, painted, and a few timer repaints

    auto* peer = editor->getPeer();
    const auto shot = peer != nullptr ? captureWindow (peer->getNativeHandle(), editor->getWidth(), editor->getHeight()) : juce::Image();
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
