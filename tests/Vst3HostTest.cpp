// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads the built bundle through the VST3 interfaces, as a DAW does, and checks what a host sees.
#include "TailMeasure.h"
#include "Vst3Fixture.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/base/iplugincompatibility.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Steinberg;
using vst3host::MemoryStream;
using vst3host::Module;
using vst3host::Plugin;
using vst3host::toUtf8;
using namespace vst3test;

namespace
{
// Drives the built plug-in through its factory, controller, component, processor and view, and
// compares the answers with fixed values. The factory tests look at the class table and the
// objects made from it, while most later tests take an instance of their own from makePlugin, so a
// parameter moved in one test does not carry into the next. Audio tests call start before process,
// which works in place on the buffers it is given. State tests feed the bytes of saveState, or
// blocks built by hand, to loadState and read the parameters back through the controller. The last
// test opens the library directly and looks only at its exported names.
std::string hex (const TUID id)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i)
    {
        // High digit first: for byte 0xAB the shift gives 10, 'A', and the mask on the next line
        // gives 11, 'B'. Sixteen bytes become 32 characters in memory order, so the text shows the
        // platform's storage layout.
        s += digits[(static_cast<std::uint8_t> (id[i]) >> 4) & 15];
        s += digits[static_cast<std::uint8_t> (id[i]) & 15];
    }
    return s;
}

// The stored bytes of the class ids: Windows lays the first words out in the COM order,
// other platforms store the ids in the order of their text form.
#if COM_COMPATIBLE
const char* const audioModuleBytes = "01EFCDAB8291EBFA42726C634F73736B";
// In the COM order the first four bytes are reversed and the next two pairs are swapped: ABCDEF01
// 1234ABCD is stored as 01EFCDAB 3412CDAB. The last eight bytes are the same on both sides.
const char* const controllerBytes = "01EFCDAB3412CDAB42726C634F73736B";
const char* const compatibilityBytes = "01EFCDABDEC00DF042726C634F73736B";
#else
const char* const audioModuleBytes = "ABCDEF019182FAEB42726C634F73736B";
const char* const controllerBytes = "ABCDEF011234ABCD42726C634F73736B";
const char* const compatibilityBytes = "ABCDEF01C0DEF00D42726C634F73736B";
#endif
} // namespace

// A host may read the class table through any of three generations of record, so the same row is
// checked against all three and they have to agree.
TEST (Vst3Factory, FactoryRecordAndClassTable)
{
    auto factory = module().getFactory().get();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Brelloc Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
    // A null record must come back as an error code; a write through it would end the whole test
    // program.
    EXPECT_EQ (factory->getFactoryInfo (nullptr), kInvalidArgument);

    // A wrong count stops the test here, because the loop below walks the table by the fixed
    // indexes 0 to 2.
    ASSERT_EQ (factory->countClasses(), 3);

    // The newer interfaces are asked of the same factory object, and the cast gives null when it
    // does not offer one.
    auto factory2 = U::cast<IPluginFactory2> (factory);
    auto factory3 = U::cast<IPluginFactory3> (factory);
    ASSERT_NE (factory2, nullptr);
    ASSERT_NE (factory3, nullptr);

    struct Row
    {
        const char* category;
        const char* cidBytes;
        const char* subCategories;
    };
    // The order is part of what is checked: later tests fetch the controller class by index 1 and
    // the compatibility class by index 2.
    const Row rows[] = {
        { "Audio Module Class", audioModuleBytes, "Fx|Reverb" },
        { "Component Controller Class", controllerBytes, "Fx|Reverb" },
        { "Plugin Compatibility Class", compatibilityBytes, "" },
    };

    for (int32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = rows[i];

        PClassInfo legacy {};
        ASSERT_EQ (factory->getClassInfo (i, &legacy), kResultOk);
        EXPECT_STREQ (legacy.category, row.category);
        EXPECT_STREQ (legacy.name, "Ossick Veltrane");
        EXPECT_EQ (legacy.cardinality, PClassInfo::kManyInstances);
        // A class id is 16 raw bytes with no terminator, so it is compared as hex text, which also
        // makes a mismatch readable.
        EXPECT_EQ (hex (legacy.cid), row.cidBytes);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), kResultOk);
        EXPECT_STREQ (info2.category, row.category);
        EXPECT_STREQ (info2.name, "Ossick Veltrane");
        EXPECT_STREQ (info2.vendor, "Brelloc Audio");
        EXPECT_STREQ (info2.version, "0.3.0");
        EXPECT_STREQ (info2.sdkVersion, "VST 3.7.12");
        EXPECT_STREQ (info2.subCategories, row.subCategories);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_EQ (info2.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (hex (info2.cid), row.cidBytes);

        // In this record the name, vendor and versions are UTF-16 and need converting, while the
        // category and subcategories remain plain char text.
        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &infoW), kResultOk);
        EXPECT_STREQ (infoW.category, row.category);
        EXPECT_EQ (toUtf8 (infoW.name), "Ossick Veltrane");
        EXPECT_EQ (toUtf8 (infoW.vendor), "Brelloc Audio");
        EXPECT_EQ (toUtf8 (infoW.version), "0.3.0");
        EXPECT_EQ (toUtf8 (infoW.sdkVersion), "VST 3.7.12");
        EXPECT_STREQ (infoW.subCategories, row.subCategories);
        EXPECT_EQ (hex (infoW.cid), row.cidBytes);
    }

    // Outside the table, and null records, are refused without reading anything.
    for (int32 index : { 3, -1, 1000 })
    {
        PClassInfo legacy {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        // Index 3 is the first past the end and -1 the one before the start. Which error comes
        // back is left open here, as long as it is not success.
        EXPECT_NE (factory->getClassInfo (index, &legacy), kResultOk) << index;
        EXPECT_NE (factory2->getClassInfo2 (index, &info2), kResultOk) << index;
        EXPECT_NE (factory3->getClassInfoUnicode (index, &infoW), kResultOk) << index;
    }
    // Index 0 is valid, so the refusal can only be about the null record.
    EXPECT_EQ (factory->getClassInfo (0, nullptr), kInvalidArgument);
}

TEST (Vst3Factory, EveryCallMakesANewFactoryWithTheSameAnswers)
{
    auto first = freshFactory();
    auto second = freshFactory();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Both factories are still held here, so different addresses mean two objects, and an equal
    // address could not be explained by reused memory.
    EXPECT_NE (first.get(), second.get());

    ASSERT_EQ (first->countClasses(), second->countClasses());
    for (int32 i = 0; i < first->countClasses(); ++i)
    {
        // Both records start zeroed because memcmp looks at the whole struct, including bytes
        // after the end of a text that the factory may leave untouched.
        PClassInfo a {}, b {};
        first->getClassInfo (i, &a);
        second->getClassInfo (i, &b);
        EXPECT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << i;
    }
}

TEST (Vst3Factory, CreateInstanceRefusesWhatItCannotMake)
{
    auto factory = module().getFactory().get();
    PClassInfo controller {};
    ASSERT_EQ (factory->getClassInfo (1, &controller), kResultOk);

    // Starting from a non-null value proves that the factory itself clears the pointer on failure;
    // starting from null, the check below would pass even if it wrote nothing.
    void* object = reinterpret_cast<void*> (0x1);
    // The class exists but its object is a controller, so it is the requested interface that
    // cannot be supplied.
    EXPECT_EQ (factory->createInstance (controller.cid, Vst::IAudioProcessor::iid, &object), kNoInterface);
    EXPECT_EQ (object, nullptr);

    // Here it is the other way round: an interface a component does have, asked of a class id that
    // is not in the table.
    TUID unknown = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // Set again, since the refused call above has just cleared it.
    object = reinterpret_cast<void*> (0x1);
    EXPECT_EQ (factory->createInstance (unknown, Vst::IComponent::iid, &object), kNoInterface);
    EXPECT_EQ (object, nullptr);
}

TEST (Vst3Factory, CompatibilityObjectDeclaresNoOlderClasses)
{
    auto factory = module().getFactory().get();
    PClassInfo info {};
    ASSERT_EQ (factory->getClassInfo (2, &info), kResultOk);

    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (info.cid, IPluginCompatibility::iid, &object), kResultOk);
    // Takes over the reference createInstance handed out without adding another, and gives it back
    // at the end of the test.
    auto compatibility = owned (static_cast<IPluginCompatibility*> (object));

    auto* stream = new MemoryStream();
    ASSERT_EQ (compatibility->getCompatibilityJSON (stream), kResultOk);
    // The length is passed explicitly, so the comparison does not rely on the stream's data being
    // terminated. An empty JSON array names no class that this one replaces.
    EXPECT_EQ (std::string (stream->getData(), static_cast<size_t> (stream->getSize())), "[]");
    stream->release();
}

// The rows of parameterTable are in the host's index order, so a parameter that moves fails here
// even if its id is unchanged.
TEST (Vst3Controller, ParameterListAsHostsSeeIt)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    auto& controller = *plugin->controller;

    ASSERT_EQ (controller.getParameterCount(), 8);
    for (int32 i = 0; i < 8; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.title);
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (i, info), kResultOk);
        EXPECT_EQ (info.id, row.id);
        EXPECT_EQ (toUtf8 (info.title), row.title);
        // Short titles may have eight characters. "Distance" is exactly that long, so none of the
        // present titles is cut.
        EXPECT_EQ (toUtf8 (info.shortTitle), std::string (row.title).substr (0, 8));
        EXPECT_EQ (toUtf8 (info.units), "");
        // A step count of 0 is continuous, 1 is a switch, and Mode's 2 means three positions: 0,
        // 0.5 and 1.
        EXPECT_EQ (info.stepCount, row.stepCount);
        EXPECT_DOUBLE_EQ (info.defaultNormalizedValue, row.defaultValue);
        // The whole flag word is compared, so an extra flag fails as well as a missing one.
        EXPECT_EQ (info.flags, row.flags);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        EXPECT_NE (info.id, 0x70727374u); // the program list's id
    }

    // The one id whose raw hash has the top bit set.
    Vst::ParameterInfo active {};
    controller.getParameterInfo (6, active);
    EXPECT_EQ (active.id, 724532998u);
    EXPECT_NE (active.id, 2871016710u);
}

TEST (Vst3Controller, UnitProgramListAndNoMidiMapping)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);

    auto units = U::cast<Vst::IUnitInfo> (plugin->controller);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getUnitCount(), 1);
    Vst::UnitInfo unit {};
    ASSERT_EQ (units->getUnitInfo (0, unit), kResultOk);
    EXPECT_EQ (unit.id, Vst::kRootUnitId);
    EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (toUtf8 (unit.name), "Root Unit");
    // The unit refers to its program list by id, and the list read below has to carry the same
    // one.
    EXPECT_EQ (unit.programListId, 0x70727374);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, 0x70727374);
    EXPECT_EQ (toUtf8 (list.name), "Factory Presets");
    EXPECT_EQ (list.programCount, 1);
    Vst::String128 programName {};
    // Filled in beforehand so that an empty name shows the call wrote a terminator, not that the
    // buffer was empty already.
    programName[0] = 'x';
    units->getProgramName (list.id, 0, programName);
    EXPECT_EQ (toUtf8 (programName), "");

    // The mapping interface is optional: a controller without it passes, and one that has it must
    // decline every controller number.
    if (auto midi = U::cast<Vst::IMidiMapping> (plugin->controller))
    {
        for (int16 cc = 0; cc < Vst::kCountCtrlNumber; ++cc)
        {
            Vst::ParamID id = 0;
            ASSERT_EQ (midi->getMidiControllerAssignment (0, 0, cc, id), kResultFalse) << cc;
        }
    }
}

TEST (Vst3Processor, BusesLatencyTailAndSampleSize)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    auto& component = *plugin->component;
    auto& processor = *plugin->processor;

    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    for (auto [direction, name] : { std::pair { Vst::kInput, "Input" }, std::pair { Vst::kOutput, "Output" } })
    {
        Vst::BusInfo bus {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
        EXPECT_EQ (toUtf8 (bus.name), name);
        EXPECT_EQ (bus.channelCount, 2);
        EXPECT_EQ (bus.busType, Vst::kMain);
        EXPECT_EQ (bus.flags, static_cast<uint32> (Vst::BusInfo::kDefaultActive));
    }

    struct Proposal
    {
        const char* what;
        Vst::SpeakerArrangement in, out;
    };
    const Proposal refused[] = {
        { "mono to mono", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono },
        { "mono to stereo", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo },
        { "stereo to mono", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono },
        { "5.1 to 5.1", Vst::SpeakerArr::k51, Vst::SpeakerArr::k51 },
    };
    // Copied by value because setBusArrangements takes pointers to non-const arrangements and the
    // table is const.
    for (auto p : refused)
    {
        EXPECT_EQ (processor.setBusArrangements (&p.in, 1, &p.out, 1), kResultFalse) << p.what;
        // Zeroed so that a query that writes nothing cannot pass as stereo. A refused proposal has
        // to leave the earlier arrangement in force.
        Vst::SpeakerArrangement in = 0, out = 0;
        processor.getBusArrangement (Vst::kInput, 0, in);
        processor.getBusArrangement (Vst::kOutput, 0, out);
        EXPECT_EQ (in, Vst::SpeakerArr::kStereo) << p.what;
        EXPECT_EQ (out, Vst::SpeakerArr::kStereo) << p.what;
    }
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    EXPECT_EQ (processor.setBusArrangements (&stereo, 1, &stereo, 1), kResultOk);

    EXPECT_EQ (processor.canProcessSampleSize (Vst::kSample32), kResultOk);
    EXPECT_EQ (processor.canProcessSampleSize (Vst::kSample64), kResultFalse);

    ASSERT_TRUE (plugin->start (48000.0, 512));
    EXPECT_EQ (processor.getLatencySamples(), 0u);
    // kNoTail is zero, which would let a host stop calling the plug-in as soon as its input falls
    // silent.
    EXPECT_NE (processor.getTailSamples(), Vst::kNoTail);
}

TEST (Vst3Processor, TailCoversTheRingOutAtTheCurrentSettings)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    ASSERT_TRUE (plugin->start (rate, blockSize));
    const auto massId = parameterTable[0].id, mixId = parameterTable[4].id;

    // A click through the module at the defaults, all wet so its dry copy sets no level.
    std::vector<float> interleaved;
    // Eight seconds at 48000 Hz are 384000 frames, exactly 750 blocks of 512.
    for (int done = 0; done < static_cast<int> (rate * 8.0); done += blockSize)
    {
        std::vector<float> left (blockSize), right (blockSize);
        // Only the first frame of the first block holds the click; all later input is silence, so
        // what is collected is the response to it.
        left[0] = right[0] = done == 0 ? 1.0f : 0.0f;
        // The buffers now hold the output, which the loop below interleaves for the measurement.
        ASSERT_TRUE (plugin->process (left.data(), right.data(), blockSize, { { mixId, 1.0 } }));
        for (int i = 0; i < blockSize; ++i)
            interleaved.insert (interleaved.end(), { left[static_cast<size_t> (i)], right[static_cast<size_t> (i)] });
    }
    const auto measured = measuredFallToMinus60 (interleaved, rate);
    // Samples divided by the rate give seconds, the unit of the measured fall.
    const auto tail = static_cast<double> (plugin->processor->getTailSamples()) / rate;
    EXPECT_GE (tail, measured);
    // The tail must cover the ring-out without greatly exceeding it: a measured 4 s allows 4 to 6
    // s. A shorter tail lets a host cut the reverb off, and an endless one would fail this bound.
    EXPECT_LE (tail, measured * 1.5);

    // A heavier mass rings longer, and the host reads it at once.
    std::vector<float> left (blockSize), right (blockSize);
    // The change travels with a single block, and the tail is read straight afterwards with no
    // restart in between.
    ASSERT_TRUE (plugin->process (left.data(), right.data(), blockSize, { { massId, 1.0 } }));
    EXPECT_GT (static_cast<double> (plugin->processor->getTailSamples()) / rate, tail * 2.0);
}

TEST (Vst3Processor, ProcessesThroughTheEngineAndBypassPassesAudioThrough)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->start (48000.0, 256));

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-0.5f, 0.5f);
    auto block = [&] (std::vector<float>& l, std::vector<float>& r) {
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = level (random);
            r[i] = level (random);
        }
    };

    // The engine is running: the output is not the input.
    std::vector<float> left (256), right (256);
    bool differs = false;
    for (int n = 0; n < 40; ++n)
    {
        block (left, right);
        // Copied before the call, since process overwrites the buffer with its output.
        const auto inLeft = left;
        ASSERT_TRUE (plugin->process (left.data(), right.data(), 256));
        // One differing block out of the forty is enough, so a start that happens to match the
        // input does not fail the test.
        differs = differs || left != inLeft;
    }
    EXPECT_TRUE (differs);

    // With the host's bypass on, every sample passes unchanged.
    for (int n = 0; n < 20; ++n)
    {
        block (left, right);
        const auto inLeft = left, inRight = right;
        // Equality is expected from the first bypassed block on, so neither a fade nor the reverb
        // still ringing from the forty blocks before may reach the output.
        ASSERT_TRUE (plugin->process (left.data(), right.data(), 256, { { bypassId, 1.0 } }));
        ASSERT_EQ (left, inLeft) << n;
        ASSERT_EQ (right, inRight) << n;
    }
}

TEST (Vst3State, StreamLayoutAndRoundTripWithBypass)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    // These three values differ from the defaults 0.5, 0.0 and 0.0, so a fresh instance cannot
    // match them unless the load worked.
    plugin->controller->setParamNormalized (parameterTable[4].id, 0.25); // mix
    plugin->controller->setParamNormalized (parameterTable[5].id, 1.0);  // mode: Principia
    plugin->controller->setParamNormalized (bypassId, 1.0);
    const auto saved = plugin->saveState();

    // 69 is the 60-byte trailer plus the block's 9 bytes around its XML, so anything larger holds
    // at least one character of text.
    ASSERT_GT (saved.size(), 69u);
    EXPECT_EQ (std::string (saved.begin(), saved.begin() + 4), "VC2!");
    // The length is stored lowest byte first and is put together by shifts, which gives the same
    // number whatever the machine's byte order.
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= static_cast<std::uint32_t> (saved[4 + (size_t) i]) << (8 * i);
    // The 60 bytes are 8 of separator, 29 of private tree, 8 of size field and 15 of marker.
    const auto blockSize = saved.size() - 60;
    // The field counts the XML alone, without the 4 magic bytes, the 4 length bytes and the
    // closing zero. A block of 440 bytes would hold 431.
    EXPECT_EQ (n, blockSize - 9);
    EXPECT_EQ (saved[blockSize - 1], 0);

    // Trailer: separator, private tree, its size 29, marker.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (saved[blockSize + i], 0) << i;
    std::int64_t privateSize = 0;
    // The size field starts 23 bytes from the end: its own 8 plus the marker's 15.
    for (int i = 0; i < 8; ++i)
        privateSize |= static_cast<std::int64_t> (saved[saved.size() - 23 + (size_t) i]) << (8 * i);
    EXPECT_EQ (privateSize, 29);
    EXPECT_EQ (std::string (saved.end() - 15, saved.end()), "JUCEPrivateData");

    auto fresh = makePlugin();
    ASSERT_TRUE (fresh->loadState (saved));
    // Covers all eight parameters, bypass included, and compares them exactly.
    EXPECT_EQ (parameterValues (*fresh), parameterValues (*plugin));
    EXPECT_DOUBLE_EQ (fresh->controller->getParamNormalized (parameterTable[4].id), 0.25);
    EXPECT_DOUBLE_EQ (fresh->controller->getParamNormalized (parameterTable[5].id), 1.0);
    EXPECT_DOUBLE_EQ (fresh->controller->getParamNormalized (bypassId), 1.0);

    // A processor block alone loads the parameters and leaves the bypass as it was.
    auto bypassed = makePlugin();
    // Bypass is off by default, so it is switched on first; otherwise a load that reset it could
    // not be told from one that left it alone.
    bypassed->controller->setParamNormalized (bypassId, 1.0);
    ASSERT_TRUE (bypassed->loadState (processorBlock (stateXml)));
    EXPECT_DOUBLE_EQ (bypassed->controller->getParamNormalized (bypassId), 1.0);
    EXPECT_NEAR (bypassed->controller->getParamNormalized (parameterTable[0].id), 0.125, 1e-6);
    EXPECT_NEAR (bypassed->controller->getParamNormalized (parameterTable[4].id), 0.75, 1e-6);
    // The XML holds Mode's plain value 1.0 on a scale of 0 to 2, which the controller reports as
    // 0.5. Mass and Mix already run from 0 to 1 and come back as written.
    EXPECT_NEAR (bypassed->controller->getParamNormalized (parameterTable[5].id), 0.5, 1e-6);
    EXPECT_NEAR (bypassed->controller->getParamNormalized (parameterTable[6].id), 0.0, 1e-6);
}

// The bodies that hold a state carry values other than the defaults, so a block accepted by
// mistake would show up as a moved parameter.
TEST (Vst3State, DamagedBlocksChangeNothing)
{
    const auto goodBody = stateXml;
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    auto truncated = processorBlock (goodBody);
    // Keeps only the magic and the length field, which still announces the full XML that is no
    // longer there.
    truncated.resize (8);
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", truncated },
        { "another magic", processorBlock (goodBody, (std::int32_t) goodBody.size(), "VC1!") },
        { "zero length", processorBlock (goodBody, 0) },
        { "negative length", processorBlock (goodBody, -5) },
        { "not XML", processorBlock ("this is not <xml") },
        { "another root", processorBlock (R"(<?xml version="1.0" encoding="UTF-8"?> <PRESET><PARAM id="mix" value="0.1"/></PRESET>)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh instance, so one that did change something could not affect the
        // next.
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        const auto before = parameterValues (*plugin);
        // The result of the call is left open; what counts is that the parameters stay put.
        plugin->loadState (c.bytes);
        EXPECT_EQ (parameterValues (*plugin), before);
    }
}

TEST (Vst3Editor, ControllerCreatesTheViewWithItsSizeRules)
{
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    auto view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);

    ViewRect size {};
    ASSERT_EQ (view->getSize (&size), kResultOk);
    EXPECT_EQ (size.getWidth(), 640);
    // The height follows the width by the ratio 1195 to 1075: 640 * 1195 / 1075 is 711.4, rounded
    // to 711.
    EXPECT_EQ (size.getHeight(), 711);
    EXPECT_EQ (view->canResize(), kResultTrue);

    struct Request
    {
        int width, height;
    };
    // The first two requests lie below and above the size limits; the other two are within the
    // width limits but too wide and too tall for the ratio.
    for (auto request : { Request { 100, 100 }, Request { 4000, 4000 }, Request { 900, 600 }, Request { 700, 1400 } })
    {
        ViewRect rect (0, 0, request.width, request.height);
        // The view corrects the rectangle in place, so the checks below read the corrected size
        // and not the request.
        view->checkSizeConstraint (&rect);
        SCOPED_TRACE (std::to_string (request.width) + " x " + std::to_string (request.height));
        EXPECT_GE (rect.getWidth(), 429);
        EXPECT_LE (rect.getWidth(), 1280);
        EXPECT_GE (rect.getHeight(), 477);
        EXPECT_LE (rect.getHeight(), 1423);
        // Width and height are whole pixels and cannot meet the ratio exactly, hence the tolerance
        // of 1.5. The limits agree with it: 429 gives 476.9 and 1280 gives 1422.9.
        EXPECT_NEAR (rect.getHeight(), rect.getWidth() * 1195.0 / 1075.0, 1.5);
    }
}

#if ! defined(_WIN32)
// A host finds these functions by name, so a renamed, hidden or C++-mangled one would make the
// bundle unloadable even though it still builds.
TEST (Vst3Module, ExportsTheLinuxEntryPoints)
{
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here with its
    // reason in dlerror and not later at a first call.
    auto* handle = dlopen (vst3host::binaryPath (vst3test::bundlePath()).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    for (const char* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (handle, name), nullptr) << name;
    // Gives back the reference taken by this dlopen; a copy already loaded elsewhere in the
    // process stays loaded.
    dlclose (handle);
}
#endif
