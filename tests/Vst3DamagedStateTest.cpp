// SPDX-License-Identifier: AGPL-3.0-or-later
// Damaged VST3 streams through the module's IComponent::setState: never a crash, never a read
// outside the data, and a trailer that does not fit changes nothing.
#include "Vst3Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace vst3test;

namespace
{
constexpr size_t markerBytes = 15;
constexpr size_t sizeFieldBytes = 8;

void setPrivateSize (std::vector<std::uint8_t>& stream, std::uint64_t m)
{
    const auto at = stream.size() - markerBytes - sizeFieldBytes;
    for (size_t i = 0; i < sizeFieldBytes; ++i)
        stream[at + i] = static_cast<std::uint8_t> ((m >> (8 * i)) & 0xff);
}

std::vector<std::uint8_t> withTrailer (std::vector<std::uint8_t> block, const std::vector<std::uint8_t>& privateTree)
{
    block.insert (block.end(), sizeFieldBytes, 0); // separator
    block.insert (block.end(), privateTree.begin(), privateTree.end());
    block.insert (block.end(), sizeFieldBytes, 0);
    const char* marker = "JUCEPrivateData";
    block.insert (block.end(), marker, marker + markerBytes);
    setPrivateSize (block, privateTree.size());
    return block;
}

// The framework's compressed integer: a byte count with the sign in its top bit, then the bytes.
void appendCompressedInt (std::vector<std::uint8_t>& out, std::int32_t value)
{
    const auto magnitude = static_cast<std::uint32_t> (value < 0 ? -static_cast<std::int64_t> (value) : value);
    out.push_back (static_cast<std::uint8_t> (4 | (value < 0 ? 0x80 : 0)));
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<std::uint8_t> ((magnitude >> (8 * i)) & 0xff));
}

void appendText (std::vector<std::uint8_t>& out, const char* text)
{
    out.insert (out.end(), text, text + std::strlen (text) + 1);
}

// A private tree of the wrapper's type whose "Bypass" property holds the given encoded value
// (a var: its byte count, then its type code: 2 true, 5 string, 7 array, 8 binary).
std::vector<std::uint8_t> privateTreeWithValue (const std::vector<std::uint8_t>& encodedValue, std::int32_t numChildren = 0)
{
    std::vector<std::uint8_t> tree;
    appendText (tree, "JUCEPrivateData");
    appendCompressedInt (tree, 1);
    appendText (tree, "Bypass");
    tree.insert (tree.end(), encodedValue.begin(), encodedValue.end());
    appendCompressedInt (tree, numChildren);
    return tree;
}

struct Outcome
{
    std::vector<double> parameters; // the seven of the pedal
    double bypass;
};

Outcome outcomeOf (Plugin& plugin)
{
    auto values = parameterValues (plugin);
    const auto bypass = values.back();
    values.pop_back();
    return { values, bypass };
}

// The saved stream the cases damage: parameters away from their defaults, bypass on.
std::vector<std::uint8_t> savedStream (Outcome& intact)
{
    auto plugin = makePlugin();
    plugin->controller->setParamNormalized (parameterTable[4].id, 0.25); // mix
    plugin->controller->setParamNormalized (parameterTable[5].id, 1.0);  // mode: Principia
    plugin->controller->setParamNormalized (bypassId, 1.0);
    intact = outcomeOf (*plugin);
    return plugin->saveState();
}

enum class Expect
{
    intactOrUnchanged, // each of parameters and bypass is either what was saved or what it was
    unchanged,         // a damaged trailer: nothing moves
    intact,
};

// Loads the bytes into fresh instances, with the bypass off and then on before the load.
void checkLoad (const std::vector<std::uint8_t>& bytes, const Outcome& intact, Expect expect)
{
    for (const auto bypassBefore : { 0.0, 1.0 })
    {
        SCOPED_TRACE (bypassBefore > 0.5 ? "bypass on before" : "bypass off before");
        auto plugin = makePlugin();
        ASSERT_NE (plugin, nullptr);
        plugin->controller->setParamNormalized (bypassId, bypassBefore);
        const auto before = outcomeOf (*plugin);

        plugin->loadState (bytes);
        const auto after = outcomeOf (*plugin);

        switch (expect)
        {
            case Expect::unchanged:
                EXPECT_EQ (after.parameters, before.parameters);
                EXPECT_EQ (after.bypass, before.bypass);
                break;
            case Expect::intact:
                EXPECT_EQ (after.parameters, intact.parameters);
                EXPECT_EQ (after.bypass, intact.bypass);
                break;
            case Expect::intactOrUnchanged:
                EXPECT_TRUE (after.parameters == intact.parameters || after.parameters == before.parameters);
                EXPECT_TRUE (after.bypass == intact.bypass || after.bypass == before.bypass);
                break;
        }
    }
}
} // namespace

TEST (Vst3DamagedState, PrivateSizeFieldTable)
{
    Outcome intact;
    const auto saved = savedStream (intact);
    ASSERT_GT (saved.size(), 60u);
    const std::uint64_t length = saved.size();

    struct Case
    {
        const char* what;
        std::uint64_t m;
        Expect expect;
    };
    const Case cases[] = {
        { "0: no private tree, the rest to the processor", 0, Expect::intactOrUnchanged },
        { "1", 1, Expect::intactOrUnchanged },
        { "28", 28, Expect::intactOrUnchanged },
        { "29, the true size", 29, Expect::intact },
        { "30", 30, Expect::intactOrUnchanged },
        { "stream length - 31: everything before is the tree", length - 31, Expect::intactOrUnchanged },
        { "stream length - 30", length - 30, Expect::unchanged },
        { "stream length", length, Expect::unchanged },
        { "2^31 - 1", 0x7fffffffull, Expect::unchanged },
        { "2^31", 0x80000000ull, Expect::unchanged },
        { "2^63", 0x8000000000000000ull, Expect::unchanged },
        { "2^64 - 1", ~0ull, Expect::unchanged },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = saved;
        setPrivateSize (bytes, c.m);
        checkLoad (bytes, intact, c.expect);
    }
}

TEST (Vst3DamagedState, ShortAndPartialStreams)
{
    Outcome intact;
    const auto saved = savedStream (intact);
    const std::vector<std::uint8_t> trailerOnly (saved.end() - 60, saved.end());
    const std::vector<std::uint8_t> markerOnly (saved.end() - 15, saved.end());
    std::vector<std::uint8_t> partialMarker{ 'V', 'C', '2', '!', 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v' };

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Expect expect;
    };
    const Case cases[] = {
        { "only the marker", markerOnly, Expect::unchanged },
        { "shorter than 23 bytes, ending in a partial marker", partialMarker, Expect::unchanged },
        { "marker and size field, nothing else", std::vector<std::uint8_t> (saved.end() - 23, saved.end()), Expect::unchanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        checkLoad (c.bytes, intact, c.expect);
    }

    // Only the trailer: the bypass comes back, the parameters have no block to load from.
    for (const auto bypassBefore : { 0.0, 1.0 })
    {
        auto plugin = makePlugin();
        plugin->controller->setParamNormalized (bypassId, bypassBefore);
        const auto before = outcomeOf (*plugin);
        plugin->loadState (trailerOnly);
        const auto after = outcomeOf (*plugin);
        EXPECT_EQ (after.parameters, before.parameters);
        EXPECT_EQ (after.bypass, intact.bypass);
    }
}

TEST (Vst3DamagedState, DamagedPrivateTrees)
{
    Outcome intact;
    const auto saved = savedStream (intact);
    const auto block = std::vector<std::uint8_t> (saved.begin(), saved.end() - 60);

    auto garbled = saved;
    for (size_t i = 0; i < 29; ++i)
        garbled[saved.size() - 23 - 29 + i] ^= static_cast<std::uint8_t> (0x5a + 7 * i);

    // Values whose size or count fields claim far more than the data holds.
    std::vector<std::uint8_t> hugeBinary;
    appendCompressedInt (hugeBinary, 0x7fffffff);
    hugeBinary.push_back (8); // binary
    hugeBinary.insert (hugeBinary.end(), { 1, 2, 3 });

    std::vector<std::uint8_t> hugeArray;
    appendCompressedInt (hugeArray, 2);
    hugeArray.push_back (7); // array
    appendCompressedInt (hugeArray, 0x7fffffff);

    std::vector<std::uint8_t> hugeString;
    appendCompressedInt (hugeString, 0x7fffffff);
    hugeString.push_back (5); // string
    hugeString.insert (hugeString.end(), { 'o', 'n' });

    std::vector<std::uint8_t> manyProperties;
    appendText (manyProperties, "JUCEPrivateData");
    appendCompressedInt (manyProperties, 0x7fffffff); // properties, and no data for them

    std::vector<std::uint8_t> booleanTrue;
    appendCompressedInt (booleanTrue, 1);
    booleanTrue.push_back (2); // true

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        { "garbled tree bytes", garbled },
        { "binary value of 2^31 - 1 bytes", withTrailer (block, privateTreeWithValue (hugeBinary)) },
        { "array of 2^31 - 1 values", withTrailer (block, privateTreeWithValue (hugeArray)) },
        { "string of 2^31 - 1 bytes", withTrailer (block, privateTreeWithValue (hugeString)) },
        { "2^31 - 1 children", withTrailer (block, privateTreeWithValue (booleanTrue, 0x7fffffff)) },
        { "a negative child count", withTrailer (block, privateTreeWithValue (booleanTrue, -5)) },
        { "2^31 - 1 properties", withTrailer (block, manyProperties) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        checkLoad (c.bytes, intact, Expect::intactOrUnchanged);
    }

    // A well-formed tree built here loads its bypass, so the cases above reached the tree reader.
    checkLoad (withTrailer (block, privateTreeWithValue (booleanTrue)), intact, Expect::intact);
}

TEST (Vst3DamagedState, DeeplyNestedDataIsRefusedWithoutExhaustingTheStack)
{
    // A few megabytes of nesting ran the host's stack out before the readers bounded their depth.
    Outcome intact;
    const auto saved = savedStream (intact);
    const auto block = std::vector<std::uint8_t> (saved.begin(), saved.end() - 60);
    constexpr int depth = 200000;

    std::string nestedXml = R"(<?xml version="1.0" encoding="UTF-8"?> <STATE><PARAM id="mix" value="0.1"/>)";
    for (int i = 0; i < depth; ++i)
        nestedXml += "<a>";
    for (int i = 0; i < depth; ++i)
        nestedXml += "</a>";
    nestedXml += "</STATE>";

    std::vector<std::uint8_t> nestedTree;
    for (int i = 0; i < depth; ++i)
    {
        appendText (nestedTree, "JUCEPrivateData");
        nestedTree.push_back (0); // no properties
        appendCompressedInt (nestedTree, 1);
    }

    std::vector<std::uint8_t> nestedArrays;
    for (int i = 0; i < depth; ++i)
    {
        appendCompressedInt (nestedArrays, 10 * (depth - i));
        nestedArrays.push_back (7); // array
        appendCompressedInt (nestedArrays, 1);
    }

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        { "XML nested 200000 deep", processorBlock (nestedXml) },
        { "a private tree nested 200000 deep", withTrailer (block, nestedTree) },
        { "a bypass value of arrays nested 200000 deep", withTrailer (block, privateTreeWithValue (nestedArrays)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        checkLoad (c.bytes, intact, Expect::intactOrUnchanged);
    }
}

TEST (Vst3DamagedState, FuzzerFindings)
{
    // Inputs that scripts/fuzz.sh found reading past the end of the data (seen under AddressSanitizer),
    // overflowing an int (seen under UndefinedBehaviorSanitizer) or never finishing.
    auto fromHex = [] (const std::string& hex)
    {
        std::vector<std::uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back (static_cast<std::uint8_t> (std::stoi (hex.substr (i, 2), nullptr, 16)));
        return bytes;
    };
    Outcome intact;
    savedStream (intact);

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        { "a numeric entity cut off by the end of the text", processorBlock (R"(<?xml version="1.0"?> <STATE>&#xA)") },
        { "a processing instruction before text (read again for ever)", processorBlock (R"(<STATE><?x?>y</STATE>)") },
        { "a value whose exponent overflows an int", processorBlock (R"(<STATE><PARAM id="mix" value="01e30800059604644"/></STATE>)") },
        { "the first input the fuzzer found", fromHex (
                                                  "56433221ba0000003c3f786d6c2076657273696f6e3d22312e302220656e636f64696e673d225554462d38223f3e203c"
                                                  "53544154453e3c504152414d2069643d3c5041522e35222f3e3c504152414d2069643d22677261766974792220766122"
                                                  "2f3e3c502623784152414d2069643c504152414d2069643d2267726176697479222076616c7541522e35222f3e3c5041"
                                                  "52414d2069643d226772617669747922207661222f3e3c502623784152414d2069643c50554345507269766174654461"
                                                  "74610001014279cc61737300010103001d000000000000004a5543455072697661746544617461") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        checkLoad (c.bytes, intact, Expect::intactOrUnchanged);
    }
}

TEST (Vst3DamagedState, MutatedStreamsThroughTheModule)
{
    // Whole streams, mutated in the block and, more often, in the trailer where the framework reads.
    Outcome intact;
    const auto saved = savedStream (intact);
    auto plugin = makePlugin();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (20261216);
    const int iterations = 3000;
    auto below = [&] (size_t n)
    { return n == 0 ? size_t{ 0 } : static_cast<size_t> (random() % n); };

    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        auto bytes = saved;
        const auto mutations = 1 + below (4);
        for (size_t m = 0; m < mutations; ++m)
        {
            const auto size = bytes.size();
            const auto trailerStart = size > 60 ? size - 60 : 0;
            switch (below (7))
            {
                case 0: // a byte of the trailer
                    if (size > 0)
                        bytes[trailerStart + below (size - trailerStart)] = static_cast<std::uint8_t> (random());
                    break;
                case 1: // one byte of the size field
                    if (size >= 23)
                        bytes[size - 23 + below (8)] = static_cast<std::uint8_t> (random());
                    break;
                case 2: // a whole size field
                    if (size >= 23)
                        setPrivateSize (bytes, (static_cast<std::uint64_t> (random()) << 32) ^ random() >> below (64));
                    break;
                case 3: // a bit anywhere
                    if (size > 0)
                        bytes[below (size)] ^= static_cast<std::uint8_t> (1u << below (8));
                    break;
                case 4: // cut from the front, keeping the trailer
                    bytes.erase (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (below (size + 1)));
                    break;
                case 5: // cut from the back
                    bytes.resize (below (size + 1));
                    break;
                default: // bytes inserted before the trailer
                {
                    const auto at = static_cast<std::ptrdiff_t> (trailerStart);
                    bytes.insert (bytes.begin() + at, below (9), static_cast<std::uint8_t> (random()));
                    break;
                }
            }
        }

        plugin->loadState (bytes);

        for (const auto& row : parameterTable)
        {
            const auto v = plugin->controller->getParamNormalized (row.id);
            ASSERT_TRUE (v >= 0.0 && v <= 1.0) << iteration << " " << row.title;
        }
    }

    // After all that, the instance still saves and restores a whole state.
    ASSERT_TRUE (plugin->loadState (saved));
    EXPECT_EQ (outcomeOf (*plugin).parameters, intact.parameters);
    EXPECT_EQ (outcomeOf (*plugin).bypass, intact.bypass);
    std::printf ("stream fuzz: %d mutated streams loaded through the module\n", iterations);
}
