// SPDX-License-Identifier: AGPL-3.0-or-later
#include "core/PedalPluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test its own processor, since GoogleTest builds a new fixture per test. Within one
// test the values carry over from load to load, so later checks may rest on what an earlier block
// set. Tests build a block with stateXml and blockOf, hand it to load, and read the outcome back
// through raw or allValues.
struct StateFixture : testing::Test
{
    PedalPluginProcessor processor { makePedalDefinition() };

    // Reads a parameter in its own units, so mode comes back as 0, 1 or 2. The id must be a
    // registered one, because the returned pointer is dereferenced unchecked.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Takes the value in the parameter's own units and normalises it first, as
    // setValueNotifyingHost expects 0 to 1.
    void setRaw (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // A snapshot in a fixed order of ids, so two of them can be compared with == to show that a
    // load changed no knob.
    std::vector<float> allValues()
    {
        std::vector<float> values;
        for (auto id : { "mass", "gravity", "orbit", "distance", "mix", "mode", "active" })
            values.push_back (raw (id));
        return values;
    }

    void load (const juce::MemoryBlock& block) { processor.setStateInformation (block.getData(), static_cast<int> (block.getSize())); }

    // Builds a block by hand: four magic bytes, the text length as four little-endian bytes, the
    // UTF-8 text and one zero byte. A text of n bytes thus gives a block of n + 9.
    static juce::MemoryBlock blockOf (const juce::String& xml)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto utf8 = xml.toRawUTF8();
        // Counts bytes, not characters; a two-byte letter adds 2.
        const auto length = static_cast<juce::uint32> (std::strlen (utf8));
        // Low byte first whatever the host's byte order: a length of 300 (0x12c) becomes 2c 01 00
        // 00.
        const juce::uint8 lengthBytes[] = { (juce::uint8) (length & 0xff), (juce::uint8) ((length >> 8) & 0xff), (juce::uint8) ((length >> 16) & 0xff), (juce::uint8) (length >> 24) };
        block.append (lengthBytes, 4);
        block.append (utf8, length);
        // The empty literal still holds its terminator, and that one zero byte is what gets
        // appended.
        block.append ("", 1);
        return block;
    }

    static juce::String stateXml (const juce::String& root, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
    }
};
} // namespace

TEST_F (StateFixture, SavedBlockLayout)
{
    juce::MemoryBlock block;
    // Saving must replace what the block held. If it appended instead, the first byte would be the
    // 'l' of "leftover" and the magic checks below would fail.
    block.append ("leftover bytes", 14);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // An assertion that stops the test, because the lines below index into the header and subtract
    // 9 from the size.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const auto n = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The 9 is the eight header bytes plus the closing zero; the length field counts neither.
    EXPECT_EQ (n, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String xml (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), n);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>"));
    EXPECT_FALSE (xml.containsAnyOf ("\r\n"));
    for (auto id : { "mass", "gravity", "orbit", "distance", "mix", "mode", "active" })
        EXPECT_TRUE (xml.contains ("id=\"" + juce::String (id) + "\"")) << id;
}

TEST_F (StateFixture, RoundTripsIntoAFreshInstance)
{
    juce::MemoryBlock defaults;
    processor.getStateInformation (defaults);
    PedalPluginProcessor fresh (makePedalDefinition());
    fresh.setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_EQ (fresh.apvts.getRawParameterValue ("mix")->load(), 0.5f);
    EXPECT_EQ (fresh.apvts.getRawParameterValue ("active")->load(), 1.0f);

    setRaw ("mix", 0.25f);
    setRaw ("mode", 2.0f);
    setRaw ("active", 0.0f);
    juce::MemoryBlock changed;
    processor.getStateInformation (changed);

    // Loaded into a new instance, so the changed values can only have come from the block; mass,
    // left alone, shows its default of 0.5.
    PedalPluginProcessor other (makePedalDefinition());
    other.setStateInformation (changed.getData(), (int) changed.getSize());
    EXPECT_EQ (other.apvts.getRawParameterValue ("mix")->load(), 0.25f);
    EXPECT_EQ (other.apvts.getRawParameterValue ("mode")->load(), 2.0f);
    EXPECT_EQ (other.apvts.getRawParameterValue ("active")->load(), 0.0f);
    EXPECT_EQ (other.apvts.getRawParameterValue ("mass")->load(), 0.5f);
}

TEST_F (StateFixture, RejectedBlocksChangeNothing)
{
    // 0.3 is neither the default 0.5 nor the 0.9 in the blocks below, so both a wrongful load and
    // a reset to defaults would show.
    setRaw ("mass", 0.3f);
    setRaw ("mode", 1.0f);
    const auto before = allValues();

    const auto good = blockOf (stateXml ("STATE", "<PARAM id=\"mass\" value=\"0.9\"/>"));
    // Copies the good block and overwrites only bytes 4 to 7, leaving the text intact. 0x80000010
    // is stored as 10 00 00 80, which is negative when read as a signed 32-bit number.
    auto withLength = [&] (juce::uint32 length) {
        auto block = good;
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<juce::uint8> ((length >> (8 * i)) & 0xff);
        return block;
    };
    auto withMagic = [&] (const char* magic) {
        auto block = good;
        std::memcpy (block.getData(), magic, 4);
        return block;
    };

    // Each entry departs from the good block in one respect, so a failure points at the check
    // concerned.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "another magic", withMagic ("VC1!") },
        { "zero length", withLength (0) },
        { "top bit set", withLength (0x80000010u) },
        { "not XML", blockOf ("<STATE><PARAM id=\"mass\" value=\"0.9\"") },
        { "another root", blockOf (stateXml ("PRESET", "<PARAM id=\"mass\" value=\"0.9\"/>")) },
    };
    for (const auto& [what, block] : cases)
    {
        load (block);
        EXPECT_EQ (allValues(), before) << what;
    }
    // A null pointer with a size is as short as it gets.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (allValues(), before);
}

TEST_F (StateFixture, LoadingRulesForEntries)
{
    // The root name is compared without regard to case.
    load (blockOf (stateXml ("state", "<PARAM id=\"mass\" value=\"0.9\"/>")));
    EXPECT_FLOAT_EQ (raw ("mass"), 0.9f);
    load (blockOf (stateXml ("State", "<PARAM id=\"mass\" value=\"0.8\"/>")));
    EXPECT_FLOAT_EQ (raw ("mass"), 0.8f);

    // Missing entries keep their values; the next save holds all seven again.
    setRaw ("gravity", 0.2f);
    load (blockOf (stateXml ("STATE", "<PARAM id=\"mix\" value=\"0.1\"/>")));
    EXPECT_FLOAT_EQ (raw ("mix"), 0.1f);
    EXPECT_FLOAT_EQ (raw ("gravity"), 0.2f);
    // The 0.8 is left from the "State" load above.
    EXPECT_FLOAT_EQ (raw ("mass"), 0.8f);

    // A value-less entry means the default; of two entries for one id the later wins.
    load (blockOf (stateXml ("STATE", "<PARAM id=\"mix\"/><PARAM id=\"orbit\" value=\"0.1\"/><PARAM id=\"orbit\" value=\"0.7\"/>")));
    // The mix was 0.1 after the previous load, so 0.5 shows a return to the default and not a
    // value left alone.
    EXPECT_FLOAT_EQ (raw ("mix"), 0.5f);
    EXPECT_FLOAT_EQ (raw ("orbit"), 0.7f);

    // Unknown entries and attributes survive the next save.
    load (blockOf (stateXml ("STATE", "<PARAM id=\"mass\" value=\"0.4\" note=\"kept\"/><PARAM id=\"futureknob\" value=\"0.3\"/><EXTRA a=\"1\"/>")));
    EXPECT_FLOAT_EQ (raw ("mass"), 0.4f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const juce::String xml (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8), saved.getSize() - 9);
    EXPECT_TRUE (xml.contains ("futureknob"));
    EXPECT_TRUE (xml.contains ("note=\"kept\""));
    EXPECT_TRUE (xml.contains ("<EXTRA a=\"1\"/>"));
    for (auto id : { "mass", "gravity", "orbit", "distance", "mix", "mode", "active" })
        EXPECT_TRUE (xml.contains ("id=\"" + juce::String (id) + "\"")) << id;

    // A value that is no finite number counts as no value: the default, never a NaN knob.
    load (blockOf (stateXml ("STATE", "<PARAM id=\"gravity\" value=\"nan\"/><PARAM id=\"orbit\" value=\"-inf\"/>")));
    // Before this load gravity was 0.2 and orbit 0.7, so 0.5 in both proves the reset. Clamping
    // -inf to the end of a range would not give it.
    EXPECT_FLOAT_EQ (raw ("gravity"), 0.5f);
    EXPECT_FLOAT_EQ (raw ("orbit"), 0.5f);

    // Text that is not UTF-8 (here a two-byte sequence cut short after its first byte) is
    // refused whole, although JUCE's reader would step over it and load the rest.
    const auto before = allValues();
    auto cut = blockOf (stateXml ("STATE", "<PARAM id=\"mass\" value=\"0.25\"/># x"));
    // The '#' is a one-byte placeholder, so swapping it keeps the length field right. The search
    // starts after the header, whose bytes could match by chance. 0xc3 opens a two-byte sequence,
    // but a space follows it.
    auto* text = static_cast<char*> (cut.getData());
    *std::find (text + 8, text + cut.getSize(), '#') = static_cast<char> (0xc3);
    load (cut);
    EXPECT_EQ (allValues(), before);

    // Well-formed text in any script loads: two-, three- and four-byte sequences.
    load (blockOf (stateXml ("STATE", juce::String (juce::CharPointer_UTF8 ("<PARAM id=\"mass\" value=\"0.3\" note=\"\xc3\xbc" "ber \xe2\x9c\x93 \xf0\x9d\x84\x9e\"/>")))));
    EXPECT_FLOAT_EQ (raw ("mass"), 0.3f);

    // A length field beyond the data is cut to the data.
    auto longer = blockOf (stateXml ("STATE", "<PARAM id=\"distance\" value=\"0.9\"/>"));
    auto* bytes = static_cast<juce::uint8*> (longer.getData());
    // Only the two low bytes change, so the field reads 65535: far more than the text, yet still
    // positive as a signed number.
    bytes[4] = 0xff;
    bytes[5] = 0xff;
    load (longer);
    EXPECT_FLOAT_EQ (raw ("distance"), 0.9f);
}

TEST_F (StateFixture, MutatedBlocksNeverBreakTheProcessor)
{
    // A deterministic mutation loop over real state blocks: flips, cuts, splices and length fields.
    setRaw ("mix", 0.3f);
    juce::MemoryBlock seed;
    processor.getStateInformation (seed);
    // The fixed seed makes every run produce the same blocks, so a reported iteration can be
    // reproduced.
    juce::Random random (20261216);
    const int iterations = 20000;

    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        // Starts again from the intact seed, so at most six mutations pile up in one block. The
        // processor is not renewed, and its state carries on from one iteration to the next.
        juce::MemoryBlock block (seed);
        const auto mutations = 1 + random.nextInt (6);
        for (int m = 0; m < mutations; ++m)
        {
            // Fetched anew for each mutation, as the previous one may have resized the block and
            // moved its storage, or left it empty.
            auto* data = static_cast<juce::uint8*> (block.getData());
            const auto size = static_cast<int> (block.getSize());
            switch (random.nextInt (6))
            {
                case 0:
                    if (size > 0)
                        data[random.nextInt (size)] ^= static_cast<juce::uint8> (1 << random.nextInt (8));
                    break;
                case 1:
                    if (size > 0)
                        data[random.nextInt (size)] = static_cast<juce::uint8> (random.nextInt (256));
                    break;
                case 2:
                    // Only ever shortens; the + 1 lets the draw reach the full size, which cuts
                    // nothing.
                    block.setSize (static_cast<size_t> (random.nextInt (size + 1)));
                    break;
                case 3:
                {
                    const char* pieces[] = { "<", ">", "\"", "&amp;", "<PARAM id=\"mode\" value=\"7\"/>", "\xff\xfe", "value=\"nan\"", "<!--", "]]>", "\0" };
                    // The bound must match the number of pieces above.
                    const auto* piece = pieces[random.nextInt (10)];
                    // The last piece has a strlen of 0, so the minimum of 1 makes it insert a
                    // single zero byte. The position may also be the very end.
                    block.insert (piece, std::max<size_t> (1, std::strlen (piece)), static_cast<size_t> (random.nextInt (size + 1)));
                    break;
                }
                case 4:
                    if (size >= 8)
                    {
                        // Drawn from the full 32-bit range, so negative lengths and huge ones both
                        // turn up.
                        const auto length = random.nextInt();
                        std::memcpy (data + 4, &length, 4);
                    }
                    break;
                default:
                    // Keeps the cut inside the block: with size 20 the start is at most 11 and the
                    // length at most 7, ending before byte 18.
                    if (size > 16)
                        block.removeSection (static_cast<size_t> (random.nextInt (size - 8)), static_cast<size_t> (random.nextInt (8)));
                    break;
            }
        }

        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        // Whatever was loaded, every parameter holds a legal value in its own units.
        for (auto* p : processor.getParameters())
        {
            const auto v = p->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << iteration;
        }
        // Checked in its own units because a normalised value within 0 to 1 could still lie
        // between two modes; one of the spliced pieces asks for mode 7.
        const auto mode = raw ("mode");
        ASSERT_TRUE (juce::exactlyEqual (mode, 0.0f) || juce::exactlyEqual (mode, 1.0f) || juce::exactlyEqual (mode, 2.0f)) << iteration;
    }
    std::printf ("state fuzz: %d mutated blocks loaded\n", iterations);
}
