// SPDX-License-Identifier: AGPL-3.0-or-later
// Saves and loads the plug-in's state through the VST3 interfaces, as a host does with a project:
// the same program built for Linux and for Windows carries a state from one module to the other.
//   ossick-vst3state save BUNDLE FILE [Title=normalised ...]   the settings, then the component's state
//   ossick-vst3state load BUNDLE FILE                           the state, then every parameter as Title=value
//   ossick-vst3state presets BUNDLE FOLDER                      the factory presets as VST3 preset files
#include "Vst3Host.h"
#include "core/FactoryPresets.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Runs one of three commands on a plug-in that main() has loaded, created and started: save a
// state to a file, load one and print the parameters, or write the factory presets. For save and
// presets, a value is set on the controller and also sent to the processor with a block of
// silence, and the component's state is read after that block. Loading needs no audio, as the
// state goes straight to the component and the controller. Errors are reported through fail(),
// whose 1 becomes the exit code, while a malformed command line gives 2.
int fail (const std::string& message)
{
    std::fprintf (stderr, "ossick-vst3state: %s\n", message.c_str());
    return 1;
}

// Reads the settings from argv[4] on. An empty list is also the normal result when none are given,
// so the caller has to look at error to recognise a failure.
std::vector<std::pair<Steinberg::Vst::ParamID, double>> settingsFrom (vst3host::Plugin& plugin, int argc, char** argv, std::string& error)
{
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> changes;
    for (int i = 4; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        const auto equals = arg.find ('=');
        const auto index = equals == std::string::npos ? -1 : plugin.parameterIndex (arg.substr (0, equals));
        Steinberg::Vst::ParameterInfo info {};
        if (index < 0 || plugin.controller->getParameterInfo (index, info) != Steinberg::kResultOk)
        {
            error = "no parameter in '" + arg + "' (give Title=normalised value)";
            return {};
        }
        // The number starts just after the sign: in "Mix=0.5" equals is 3, the title is the first
        // three characters and atof reads from offset 4.
        const auto value = std::atof (arg.c_str() + equals + 1);
        changes.push_back ({ info.id, value });
        // This reaches the controller only; the processor gets the same value when the caller
        // passes the returned changes to process().
        plugin.controller->setParamNormalized (info.id, value);
    }
    return changes;
}
// Each factory preset through the controller and the processor, as a user's turn of the knobs
// would come, then the component's state in a preset file named after it, with its name in the
// file's metadata.
int writePresets (vst3host::Plugin& plugin, const std::string& folder)
{
    // One instance serves all the presets in turn. The first failure ends the run, and files
    // already written stay in the folder.
    for (const auto& preset : veltrane::factoryPresets)
    {
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> changes;
        const auto slots = preset.slotValues();
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            // The slots and the parameter table share their index, so both must keep the same
            // order.
            const auto& spec = veltrane::parameterTable[i];
            Steinberg::Vst::ParameterInfo info {};
            if (plugin.controller->getParameterInfo (plugin.parameterIndex (spec.name), info) != Steinberg::kResultOk)
                return fail (std::string ("the plug-in has no parameter ") + spec.name);
            // A choice of n is normalised over n - 1 steps; the knobs run from 0 to 1 already.
            const auto normalised = info.stepCount > 0 ? slots[i] / static_cast<double> (info.stepCount) : static_cast<double> (slots[i]);
            plugin.controller->setParamNormalized (info.id, normalised);
            changes.push_back ({ info.id, normalised });
        }
        // The vectors start out as zeros, so the block is silent and serves to deliver the
        // changes. Its 512 samples must not exceed the block size main() gave to start().
        std::vector<float> left (512), right (512);
        if (! plugin.process (left.data(), right.data(), 512, changes))
            return fail ("process failed");
        const auto state = plugin.saveState();
        // This stream works on the bytes of state without owning them, so state has to live until
        // savePreset is done; the const_cast is there because the constructor takes a non-const
        // pointer. The false makes the IPtr take over the reference that new created instead of
        // adding one, which would leak the stream.
        Steinberg::IPtr<Steinberg::MemoryStream> componentState (
            new Steinberg::MemoryStream (const_cast<std::uint8_t*> (state.data()), static_cast<Steinberg::TSize> (state.size())), false);

        const std::string metaInfo = std::string ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n"
                                                  "\t<Attr id=\"MediaType\" value=\"VstPreset\" type=\"string\" flags=\"writeProtected\"/>\n"
                                                  "\t<Attr id=\"PlugInName\" value=\"Ossick Veltrane\" type=\"string\" flags=\"writeProtected\"/>\n"
                                                  "\t<Attr id=\"PlugInCategory\" value=\"Fx|Reverb\" type=\"string\" flags=\"writeProtected\"/>\n"
                                                  "\t<Attr id=\"Name\" value=\"")
                                     + preset.name + "\" type=\"string\" flags=\"writeProtected\"/>\n</MetaInfo>\n";
        // Made without a buffer, this stream owns its memory and grows as the preset is written.
        Steinberg::IPtr<Steinberg::MemoryStream> file (new Steinberg::MemoryStream(), false);
        if (! Steinberg::Vst::PresetFile::savePreset (file, plugin.componentClass, componentState, nullptr, metaInfo.c_str(), static_cast<Steinberg::int32> (metaInfo.size())))
            return fail (std::string ("cannot make the preset file for ") + preset.name);

        // The preset's name becomes the file name, and an existing file of that name is
        // overwritten.
        const auto path = folder + "/" + preset.name + ".vstpreset";
        std::ofstream out (path, std::ios::binary);
        out.write (file->getData(), static_cast<std::streamsize> (file->getSize()));
        // Closing flushes what is still buffered, so the test after it also catches a write that
        // fails only at the end.
        out.close();
        if (! out)
            return fail ("cannot write " + path);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // Only save takes arguments after the file; load and presets need exactly four, counting the
    // program's name.
    if (argc < 4 || (command != "save" && command != "load" && command != "presets") || (command != "save" && argc != 4))
    {
        std::fprintf (stderr, "usage: ossick-vst3state save BUNDLE FILE [Title=value ...]\n"
                              "       ossick-vst3state load BUNDLE FILE\n"
                              "       ossick-vst3state presets BUNDLE FOLDER\n");
        return 2;
    }

    std::string error;
    // The module is declared before the plug-in and so is destroyed after it, which keeps the
    // library loaded while the instance is taken down. That holds for the early returns too, where
    // the Plugin destructor does the stopping.
    auto module = vst3host::Module::open (argv[2], error);
    if (module == nullptr)
        return fail (error);
    auto plugin = vst3host::Plugin::create (*module, error);
    if (plugin == nullptr)
        return fail (error);
    if (! plugin->start (48000.0, 512))
        return fail ("the plug-in did not start");

    if (command == "presets")
    {
        const auto result = writePresets (*plugin, argv[3]);
        plugin->stop();
        return result;
    }

    if (command == "save")
    {
        const auto changes = settingsFrom (*plugin, argc, argv, error);
        if (! error.empty())
            return fail (error);
        std::vector<float> left (512), right (512);
        // The settings travel with this silent block, so it has to run before saveState() for the
        // component's state to contain them.
        if (! plugin->process (left.data(), right.data(), 512, changes))
            return fail ("process failed");
        const auto state = plugin->saveState();
        if (state.empty())
            return fail ("the plug-in saved no state");
        std::ofstream file (argv[3], std::ios::binary);
        file.write (reinterpret_cast<const char*> (state.data()), static_cast<std::streamsize> (state.size()));
        file.close();
        if (! file)
            return fail (std::string ("cannot write ") + argv[3]);
        plugin->stop();
        return 0;
    }

    std::ifstream file (argv[3], std::ios::binary);
    if (! file)
        return fail (std::string ("cannot read ") + argv[3]);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> state ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    if (! plugin->loadState (state))
        return fail ("the plug-in refused the state");
    for (Steinberg::int32 i = 0; i < plugin->controller->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        plugin->controller->getParameterInfo (i, info);
        // The values come from the controller, which loadState() has just given the same state.
        // Nine significant digits are enough to tell any two floats apart, so printed lists can be
        // compared.
        std::printf ("%s=%.9g\n", vst3host::toUtf8 (info.title).c_str(), plugin->controller->getParamNormalized (info.id));
    }
    plugin->stop();
    return 0;
}
