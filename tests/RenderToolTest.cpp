// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs the ossick-render program as a user would and checks its output and its refusals.
#include "core/FactoryPresets.h"
#include "core/PedalPluginProcessor.h"
#include "dsp/OssickVeltraneDSP.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_MAC
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if JUCE_LINUX
#include <sys/mount.h>
#include <sys/statvfs.h>
#endif
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace
{
struct Run
{
    // Stays -1 when the program could not be started, which no test here takes for success or for
    // a refusal.
    int exitCode = -1;
    juce::String output;
};

Run runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run run;
    // Both streams are gathered into one string, so a test can look for a message without knowing
    // which stream carried it.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // The output is drained before the wait. A child that fills its pipe blocks until someone
    // reads it, so waiting first could hang on a talkative run.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

Run runRenderer (const juce::StringArray& args)
{
    // The program's path is set by the build. The arguments stay a list with no shell between, so
    // spaces, quotes and dashes in them arrive as written.
    juce::StringArray command { OSSICK_RENDER_BINARY };
    command.addArray (args);
    return runCommand (command);
}

juce::AudioBuffer<float> testSignal (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    // Noise between -0.2 and 0.2 in the first half, then silence: 22050 samples hold 11025 of
    // noise. The channels are drawn one after the other, so they differ, and the same seed gives
    // the same signal again.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, i < samples / 2 ? (random.nextFloat() - 0.5f) * 0.4f : 0.0f);
    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 32)
{
    // A FileOutputStream on an existing file appends to it, so an earlier file of this name has to
    // go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // 32 bits makes this writer store floating point, which lets a test put NaN, infinity or
    // samples past full scale into a file. Lower depths store integers.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // Once created, the writer owns the stream, so the unique_ptr must let go or the stream would
    // be deleted twice. If creation failed, the assertion above has returned and the unique_ptr
    // still frees it.
    stream.release();
    // The writer completes the header when it is destroyed, so the file is whole only once this
    // function has returned.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Does the same as writeWav for a format object chosen by the caller, with no default depth since
// not each container takes 32 bits. The stream changes owner in the same way.
void writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// The plainest WAV header, for encodings no writer here makes: a format tag, then the data's size.
juce::MemoryBlock waveFile (int formatTag, int channels, int bits, int frames)
{
    juce::MemoryOutputStream wav;
    // For 4800 frames of 64-bit stereo: 4800 * 2 * 64 / 8 = 76800 bytes.
    const auto dataBytes = frames * channels * bits / 8;
    wav.write ("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's header make 36, and the audio comes on top.
    wav.writeInt (36 + dataBytes);
    wav.write ("WAVE", 4);
    wav.write ("fmt ", 4);
    wav.writeInt (16);
    wav.writeShort (static_cast<short> (formatTag));
    wav.writeShort (static_cast<short> (channels));
    wav.writeInt (48000);
    // Bytes per second, then the bytes of one frame: both must agree with the channels and bits,
    // so that the encoding is the only unusual thing about the file.
    wav.writeInt (48000 * channels * bits / 8);
    wav.writeShort (static_cast<short> (channels * bits / 8));
    wav.writeShort (static_cast<short> (bits));
    wav.write ("data", 4);
    wav.writeInt (dataBytes);
    // The sample bytes carry no meaning. The files built from this are expected to be refused, so
    // nothing compares their audio.
    wav.writeRepeatedByte (0x40, static_cast<size_t> (dataBytes));
    return wav.getMemoryBlock();
}

// An AIFF-C file in mu-law, which the AIFF reader does not decode.
juce::MemoryBlock muLawAifc (int frames)
{
    juce::MemoryOutputStream aiff;
    const char name[] = "\x0a" "mu-law 2:1"; // a Pascal string: its count, its text, and its closing zero as the pad to an even length
    aiff.write ("FORM", 4);
    // "AIFC" takes 4 bytes, the FVER chunk 12, the COMM chunk 42 and the SSND chunk 16 plus one
    // byte a frame. For 4800 frames that is 4 + 12 + 42 + 4816 = 4874.
    aiff.writeIntBigEndian (4 + (8 + 4) + (8 + 34) + (8 + 8 + frames));
    aiff.write ("AIFC", 4);
    aiff.write ("FVER", 4);
    aiff.writeIntBigEndian (4);
    aiff.writeIntBigEndian (static_cast<int> (0xA2805140));
    aiff.write ("COMM", 4);
    // 2 for the channels, 4 for the frames, 2 for the bits, 10 for the rate, 4 for the compression
    // type and 12 for its name make 34.
    aiff.writeIntBigEndian (34);
    aiff.writeShortBigEndian (1);
    aiff.writeIntBigEndian (frames);
    aiff.writeShortBigEndian (8);
    // An 80-bit extended float, high byte first. The exponent 0x400e less the bias 16383 is 15,
    // and the leading mantissa bits 0xbb80 read as an integer are 48000, so the value is exactly
    // 48000.
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    aiff.write (rate48k, 10);
    aiff.write ("ulaw", 4);
    aiff.write (name, 12);
    aiff.write ("SSND", 4);
    // The chunk begins with an offset and a block size of 4 bytes each, both zero here, hence the
    // 8. An odd number of frames would also need a pad byte, which is not written.
    aiff.writeIntBigEndian (8 + frames);
    aiff.writeIntBigEndian (0);
    aiff.writeIntBigEndian (0);
    aiff.writeRepeatedByte (0x7f, static_cast<size_t> (frames));
    return aiff.getMemoryBlock();
}

// The half-written files beside an output, whichever run made them: "out.wav.<tag>.partial", and
// "out.wav.partial" as earlier versions named it.
juce::StringArray partialsBeside (const juce::File& output)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (output.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        // The dot after the name keeps out the leftovers of other outputs, such as
        // "out2.wav.partial" when asked about "out.wav". Both naming schemes pass:
        // "out.wav.partial" begins with "out.wav." as well.
        if (name.startsWith (output.getFileName() + ".") && name.endsWith (".partial"))
            found.add (name);
    }
    // Directory order is not fixed, so the names are sorted, with case counting, to let a test
    // compare the list as a whole: "out.wav.5eed.partial" comes before "out.wav.partial" because
    // '5' sorts before 'p'.
    found.sort (false);
    return found;
}

// What readWav found. For a file the reader rejects it keeps these defaults, with no channels and
// no samples, so a test's check of the length fails instead of reading a missing buffer.
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0;
    int bits = 0;
    bool isFloat = false;
};

Decoded readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the last argument has the stream deleted if no reader
    // can be made of it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    Decoded d;
    if (reader == nullptr)
        return d;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Integer samples are converted to floats around -1 to 1, so 16-bit, 24-bit and float files
    // can be compared directly.
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    d.rate = reader->sampleRate;
    d.bits = (int) reader->bitsPerSample;
    d.isFloat = reader->usesFloatingPointData;
    return d;
}

// Gives each test an empty folder of its own. Files are named through file(), so tests running
// side by side do not meet, and TearDown removes whatever a test left, including links and pipes.
struct RenderToolFixture : testing::Test
{
    // Used only for its unique name in the temporary folder; a directory is created under that
    // name.
    juce::TemporaryFile folderFile;
    juce::File folder;

    void SetUp() override
    {
        folder = folderFile.getFile();
        // A fatal failure in SetUp keeps the test body from running without its folder.
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // Nothing half-written is ever left beside a refused output.
    void expectNoOutput (const juce::File& output)
    {
        // Checks both the output's own name and the names a render writes under before it is
        // finished. The list of leftovers is printed when there are some.
        EXPECT_FALSE (output.exists());
        EXPECT_TRUE (partialsBeside (output).isEmpty()) << partialsBeside (output).joinIntoString (", ");
    }
};
} // namespace

// Runs the program and the bare engine on the same input and demands equal samples, so the file
// handling, the parameter parsing, the block splitting and the tail are all covered by one
// comparison.
TEST_F (RenderToolFixture, MatchesTheEngineRunDirectly)
{
    const double rate = 44100.0;
    const auto input = testSignal (2, 22050, 1);
    writeWav (file ("in.wav"), input, rate);

    // --float keeps the engine's samples as they are, where the default 24 bits would round them.
    // --block 300 has to match the step of the reference loop below.
    const auto run = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "mass=0.7", "mode=Principia",
                                    "mix=0.8", "--tail", "0.5", "--float", "--block", "300", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto out = readWav (file ("out.wav"));
    EXPECT_EQ (out.rate, rate);
    EXPECT_TRUE (out.isFloat);
    ASSERT_EQ (out.audio.getNumChannels(), 2);
    // Half a second of input and the half second of tail asked for: 22050 samples each at 44100
    // Hz.
    ASSERT_EQ (out.audio.getNumSamples(), 22050 + 22050);

    // The same input through the engine in this process, with the values the parameters hold
    // once the host has set them (each knob snaps to its 0.001 grid).
    PedalPluginProcessor reference (makePedalDefinition());
    // Values here run from 0 to 1 whatever the parameter. For the mode, 1.0 is the last of the
    // three choices, Principia, as named on the command line.
    for (auto [id, normalised] : { std::pair { "mass", 0.7f }, std::pair { "mode", 1.0f }, std::pair { "mix", 0.8f } })
        reference.apvts.getParameter (id)->setValueNotifyingHost (normalised);
    float values[7];
    int slot = 0;
    // The order of these names is the engine's parameter index: mass is slot 0 and active is slot
    // 6. A change in the engine's order has to be made here too, or values reach the wrong
    // parameter.
    for (auto id : { "mass", "gravity", "orbit", "distance", "mix", "mode", "active" })
        values[slot++] = reference.apvts.getRawParameterValue (id)->load();
    veltrane::OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    juce::AudioBuffer<float> expected (2, 44100);
    // Only the first 22050 samples are overwritten with input. The cleared rest feeds the engine
    // silence while its tail rings.
    expected.clear();
    expected.copyFrom (0, 0, input, 0, 0, 22050);
    expected.copyFrom (1, 0, input, 1, 0, 22050);
    // Has to stay alive over the whole loop. A decaying tail reaches denormal values, and an
    // engine run that keeps them can differ from one that flushes them to zero.
    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < 44100; start += 300)
    {
        // The parameters are set again before each block, not just once, so the engine sees the
        // same sequence of calls for each 300 samples.
        for (int i = 0; i < 7; ++i)
            dsp.setParameter (i, values[i]);
        // 44100 / 300 is exactly 147 blocks, so the last one is full as well. The minimum matters
        // only if the lengths are changed.
        const auto n = std::min (300, 44100 - start);
        // This buffer refers to the samples of expected from start onwards and copies nothing, so
        // process() works in place and its result stays there.
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, n);
        dsp.process (block);
    }

    // Compared for exact equality, without a tolerance. The first difference ends the test and
    // names its channel and sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 44100; ++i)
            ASSERT_EQ (out.audio.getSample (ch, i), expected.getSample (ch, i)) << ch << ", " << i;
}

// Renders a one-channel 16-bit file with no --float and no --tail, so the defaults decide the
// depth and the length. Only the samples under the input are compared.
TEST_F (RenderToolFixture, MonoPlaysToBothSidesAndOutputIs24BitByDefault)
{
    writeWav (file ("mono.wav"), testSignal (1, 9600, 2), 96000.0, 16);
    const auto run = runRenderer ({ file ("mono.wav").getFullPathName(), file ("out.wav").getFullPathName(), "mix=0", "active=off", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto out = readWav (file ("out.wav"));
    EXPECT_EQ (out.rate, 96000.0);
    EXPECT_EQ (out.bits, 24);
    EXPECT_FALSE (out.isFloat);
    ASSERT_EQ (out.audio.getNumChannels(), 2);
    // Footswitch off: the dry path at unity on both sides.
    const auto in = readWav (file ("mono.wav"));
    // The comparison uses the input read back from its file, so the rounding to 16 bits is in both
    // sides and the tolerance only has to cover the way through the program. Each 37th sample is
    // enough to show a wrong gain or a shifted channel.
    for (int i = 0; i < 9600; i += 37)
    {
        EXPECT_NEAR (out.audio.getSample (0, i), in.audio.getSample (0, i), 2e-4f) << i;
        EXPECT_NEAR (out.audio.getSample (1, i), in.audio.getSample (0, i), 2e-4f) << i;
    }
}

TEST_F (RenderToolFixture, AutomationMovesTheFootswitch)
{
    writeWav (file ("in.wav"), testSignal (2, 48000, 3), 48000.0);
    const auto in = readWav (file ("in.wav"));

    // How much of the input is heard directly in 0.3 to 0.5 s: with mix at 1 only once the
    // footswitch is off, when the dry path comes back at unity.
    auto dryShare = [&] (const juce::StringArray& extra) {
        // --force is needed because both renders below write the same output file.
        juce::StringArray args { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "mix=1", "--float", "--quiet", "--force" };
        args.addArray (extra);
        const auto run = runRenderer (args);
        // A lambda that returns a value cannot use the ASSERT macros, so a failed run is reported
        // and the calculation still goes on.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto out = readWav (file ("out.wav"));
        double cross = 0.0, energy = 0.0;
        // 14400 to 24000 is 0.3 to 0.5 s. It begins 50 ms after the switch at 0.25 s, leaving time
        // for the change to settle, and ends where the test signal's noise stops.
        for (int i = 14400; i < 24000; ++i)
        {
            cross += out.audio.getSample (0, i) * in.audio.getSample (0, i);
            energy += in.audio.getSample (0, i) * in.audio.getSample (0, i);
        }
        // The projection of the output on the input. If the output is a times the input plus sound
        // unrelated to it, the products with the unrelated part nearly cancel and about a remains:
        // 1 for the dry path at unity, 0 for no dry sound.
        return cross / energy;
    };

    // The tolerance of 0.2 is there because the reverb is made from the same noise, and over a
    // short window its correlation with the input is not exactly zero.
    EXPECT_NEAR (dryShare ({ "--automate", "active:0=on,0.25=off" }), 1.0, 0.2);
    EXPECT_NEAR (dryShare ({}), 0.0, 0.2);
}

#if JUCE_LINUX || JUCE_MAC
// Renders a preset by name and again by its separate values, then compares whole files byte for
// byte. Going by the bytes also covers the header and the length.
TEST_F (RenderToolFixture, APresetRendersAsItsValuesGivenOneByOneAndTheCommandLineWins)
{
    writeWav (file ("in.wav"), testSignal (2, 9600, 6), 48000.0);
    auto render = [&] (const char* output, const juce::StringArray& extra) {
        // A fixed tail gives the renders the same length, so they can differ only in what the
        // parameters do to the sound.
        juce::StringArray args { file ("in.wav").getFullPathName(), file (output).getFullPathName(), "--tail", "1", "--float", "--quiet", "--force" };
        args.addArray (extra);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        juce::MemoryBlock bytes;
        file (output).loadFileAsData (bytes);
        return bytes;
    };
    // Indexed by a preset's mode number, so this order must be that of the mode parameter's
    // choices.
    const char* const modes[] = { "Apple", "Orbital", "Principia" };
    for (const auto* name : { "Stone Chapel", "Comet", "Deep Space" })
    {
        SCOPED_TRACE (name);
        // The three names have to exist in the factory list, as the pointer the lookup returns is
        // dereferenced at once.
        const auto& preset = *veltrane::findFactoryPreset (name);
        const auto byName = render ("preset.wav", { "--preset", name });
        // Nine decimals let the value survive the way through text closely enough to land on the
        // same parameter value as the preset does. Fewer could shift a knob and change the bytes.
        const auto byValues = render ("values.wav", { "mass=" + juce::String (preset.mass, 9), "gravity=" + juce::String (preset.gravity, 9),
                                                      "orbit=" + juce::String (preset.orbit, 9), "distance=" + juce::String (preset.distance, 9),
                                                      "mix=" + juce::String (preset.mix, 9), juce::String ("mode=") + modes[preset.mode] });
        // More than the 44 bytes of a plain WAV header. Without this, two empty files would pass
        // as equal on the next line.
        EXPECT_GT (byName.getSize(), 44u);
        EXPECT_EQ (byName, byValues);
        // A value on the command line replaces the preset's, wherever it stands.
        EXPECT_NE (render ("wet.wav", { "mix=1", "--preset", name }), byName);
        // Both orders must give the same file, so the preset cannot simply be applied where it
        // stands on the command line.
        EXPECT_EQ (render ("wet.wav", { "mix=1", "--preset", name }), render ("wet2.wav", { "--preset", name, "mix=1" }));
    }

    const auto list = runRenderer ({ "--list-presets" });
    EXPECT_EQ (list.exitCode, 0);
    // Each entry of the factory list must be printed as name, mode in brackets and description, so
    // a new preset is covered without a change here.
    for (const auto& preset : veltrane::factoryPresets)
        EXPECT_TRUE (list.output.contains (juce::String (preset.name) + " (" + modes[preset.mode] + "): " + preset.description)) << list.output;
    // Exit code 2 is what these tests expect for a request that is refused, as against 1 for a
    // write that fails midway.
    const auto unknown = runRenderer ({ file ("in.wav").getFullPathName(), file ("x.wav").getFullPathName(), "--preset", "Moon Base" });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.output.contains ("no factory preset is called \"Moon Base\"")) << unknown.output;
    EXPECT_FALSE (file ("x.wav").exists());
}

TEST_F (RenderToolFixture, NeverReplacesItsInputOrWhatIsNotAFile)
{
    // Even with --force: the input reached through a link, and a pipe standing where the output goes.
    writeWav (file ("take.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto take = file ("take.wav");
    juce::MemoryBlock original;
    // The bytes are kept from before the first run, to show after each case that the input has not
    // been touched.
    ASSERT_TRUE (take.loadFileAsData (original));
    ASSERT_TRUE (take.createSymbolicLink (file ("link.wav"), false));
    ASSERT_TRUE (file ("folder").createDirectory());
    // A link in another folder: comparing the folders or the names of INPUT and OUTPUT would not
    // reveal that both lead to take.wav.
    ASSERT_TRUE (take.createSymbolicLink (file ("folder/alias.wav"), false));
    // Opening a pipe for writing waits for a reader, and there is none here. The refusal therefore
    // has to come before the output is opened.
    ASSERT_EQ (mkfifo (file ("pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (file ("other.wav").replaceWithText ("another take"));
    ASSERT_TRUE (file ("other.wav").createSymbolicLink (file ("other-link.wav"), false));
    // gone.wav is never created, so this link leads nowhere. Writing through it would create
    // gone.wav, which is looked for after each case.
    ASSERT_TRUE (file ("gone.wav").createSymbolicLink (file ("dangling.wav"), false));

    struct Case
    {
        const char* what;
        juce::File input, output;
        juce::String message;
    };
    // The first three rows reach one file by two names, in either direction and by two links. The
    // others have an ordinary input and an output that is not a plain file; for a link the message
    // also says where it leads.
    const Case cases[] = {
        { "input is a link to the output", file ("link.wav"), take, "must not be the INPUT" },
        { "output is a link to the input", take, file ("link.wav"), "must not be the INPUT" },
        { "output is a link elsewhere to the input", file ("link.wav"), file ("folder/alias.wav"), "must not be the INPUT" },
        { "output is a pipe", take, file ("pipe.wav"), "not a regular file" },
        { "output is a link to another file", take, file ("other-link.wav"), "it is a symbolic link (to " + file ("other.wav").getFullPathName() },
        { "output is a link to nothing", take, file ("dangling.wav"), "it is a symbolic link" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runRenderer ({ c.input.getFullPathName(), c.output.getFullPathName(), "--force", "--quiet" });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        juce::MemoryBlock now;
        // The cases share their files, so the whole scene is checked after each one and the row
        // that did damage is the one reported.
        EXPECT_TRUE (take.loadFileAsData (now) && now == original);
        // Moving a finished file onto a link's name would replace the link by a file, leaving its
        // target unharmed, so the links themselves are checked as well as what they lead to.
        for (auto link : { "link.wav", "other-link.wav", "dangling.wav" })
            EXPECT_TRUE (file (link).isSymbolicLink()) << link;
        EXPECT_EQ (file ("other.wav").loadFileAsString(), "another take");
        EXPECT_FALSE (file ("gone.wav").exists());
        EXPECT_TRUE (partialsBeside (c.output).isEmpty());
    }
    // A zeroed variable of the system's struct stat. The keyword struct is needed because a
    // function has the same name.
    struct stat info
    {
    };
    EXPECT_EQ (stat (file ("pipe.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

// Starts the program with fork and execv rather than through runRenderer, because the test needs
// the process id to send a signal and the raw status to see how the process ended.
TEST_F (RenderToolFixture, AnInterruptedRenderLeavesNothingHalfWritten)
{
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto out = file ("out.wav");
    // These strings own the text argv points to, so they have to outlive the fork. They are built
    // before it, which leaves the child nothing to allocate before execv.
    const std::string binary = OSSICK_RENDER_BINARY, in = file ("in.wav").getFullPathName().toStdString(), outPath = out.getFullPathName().toStdString();

    // One render for each signal. They can share the output name without --force because the
    // render before must have left nothing behind, as the end of each round checks.
    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
    {
        SCOPED_TRACE (signalNumber);
        // A ten-minute tail: the render is still running when the signal comes.
        const char* argv[] = { binary.c_str(), in.c_str(), outPath.c_str(), "--tail", "600", "--quiet", nullptr };
        const auto pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            execv (argv[0], const_cast<char* const*> (argv));
            // Reached only if execv failed. _exit leaves at once, where exit would run the test
            // program's own cleanup a second time in the child.
            _exit (127);
        }
        // Waits up to 1000 times 10 ms, ten seconds in all, for the half-written file to appear. A
        // signal sent before that would only show that a program with nothing to clean up leaves
        // nothing.
        for (int waited = 0; waited < 1000 && partialsBeside (out).isEmpty(); ++waited)
            juce::Thread::sleep (10);
        EXPECT_EQ (partialsBeside (out).size(), 1);
        kill (pid, signalNumber);
        int status = 0;
        // Also collects the ended child, so no zombie process stays behind for the next round.
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // The program must die of the signal itself and not exit with a code of its own, so that a
        // shell or script that started it can tell it was interrupted.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        EXPECT_TRUE (partialsBeside (out).isEmpty()) << partialsBeside (out).joinIntoString (", ");
        EXPECT_FALSE (out.exists());
    }

    // What a killed or crashed run left (kill -9, a power cut; this version's name and the one
    // earlier versions used) blocks nothing: the next run renders, names the leftovers so the
    // user can delete them, and leaves them as they are.
    const auto earlier = file ("out.wav.partial"), killed = file ("out.wav.5eed.partial");
    // Two leftovers under the two naming schemes, with known text, so that a later change to
    // either would show.
    earlier.replaceWithText ("an earlier version's remains");
    killed.replaceWithText ("a killed render's remains");
    const auto run = runRenderer ({ file ("in.wav").getFullPathName(), out.getFullPathName(), "--quiet", "--tail", "0" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("half-written files of earlier renders") && run.output.contains ("out.wav.partial")
                 && run.output.contains ("out.wav.5eed.partial"))
        << run.output;
    // With --tail 0 the output is exactly as long as the 4800 samples of input.
    EXPECT_EQ (readWav (out).audio.getNumSamples(), 4800);
    EXPECT_EQ (earlier.loadFileAsString(), "an earlier version's remains");
    EXPECT_EQ (killed.loadFileAsString(), "a killed render's remains");
    // Exactly the two old files, in the sorted order partialsBeside gives. The new render's own
    // half-written file must be gone as well.
    EXPECT_EQ (partialsBeside (out), juce::StringArray ({ "out.wav.5eed.partial", "out.wav.partial" }));
}

TEST_F (RenderToolFixture, AClosedPipeOnStandardErrorOnlyStopsTheMessages)
{
    // As in "ossick-render in.wav out.wav 2>&1 | head -2": the reader of its messages goes after
    // two lines; the render itself goes on to the end and succeeds.
    writeWav (file ("in.wav"), testSignal (2, 48000, 4), 48000.0);
    const auto out = file ("out.wav");
    const std::string binary = OSSICK_RENDER_BINARY, in = file ("in.wav").getFullPathName().toStdString(), outPath = out.getFullPathName().toStdString();
    int pipeEnds[2];
    ASSERT_EQ (pipe (pipeEnds), 0);
    // There is no --quiet, since the messages are the point, and the two-minute tail makes it
    // likely that the render is still at work when the pipe closes.
    const char* argv[] = { binary.c_str(), in.c_str(), outPath.c_str(), "--tail", "120", nullptr };
    const auto pid = fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        // Both output streams go into the pipe, as 2>&1 does in a shell. The descriptors 1 and 2
        // then stand for its write end.
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        // If the child kept this read end open, the pipe would still have a reader after the
        // parent closes its own, and the child's writes would never fail.
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        execv (argv[0], const_cast<char* const*> (argv));
        _exit (127);
    }
    // With the parent's copy of the write end closed, read() returns 0 if the child ends early, so
    // the loop below cannot wait for ever.
    close (pipeEnds[1]);
    int lines = 0;
    char c = 0;
    // One byte at a time, so that reading stops right after the second newline and takes nothing
    // more from the pipe.
    while (lines < 2 && read (pipeEnds[0], &c, 1) == 1)
        lines += c == '\n' ? 1 : 0;
    // This closes the last read end. Whatever the child writes from here on fails with a broken
    // pipe, which by default would kill it with SIGPIPE.
    close (pipeEnds[0]);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    EXPECT_EQ (lines, 2);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    // One second of input and 120 seconds of tail: 48000 + 5760000 = 5808000 samples, so the
    // render did not stop when its messages had nowhere to go.
    EXPECT_EQ (readWav (out).audio.getNumSamples(), 48000 + 120 * 48000);
    EXPECT_TRUE (partialsBeside (out).isEmpty());
}
#endif

TEST_F (RenderToolFixture, RendersWhatAFileHoldsWhateverItsHeaderSays)
{
    // One second of 16-bit stereo at 48 kHz with the plainest header, whose data-size field
    // (bytes 40 to 43) each case rewrites.
    juce::MemoryOutputStream wav;
    // Writes a chunk's four-letter name and its size, low byte first, as RIFF wants them. The
    // caller writes the contents.
    const auto chunk = [&wav] (const char* id, juce::uint32 size)
    {
        wav.write (id, 4);
        wav.writeInt (static_cast<int> (size));
    };
    chunk ("RIFF", 36 + 48000 * 4);
    wav.write ("WAVE", 4);
    chunk ("fmt ", 16);
    wav.writeShort (1); // PCM
    wav.writeShort (2);
    wav.writeInt (48000);
    wav.writeInt (48000 * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    chunk ("data", 48000 * 4);
    // 96000 values make 48000 stereo frames, left and right in turn. They are a tone of about a
    // quarter of full scale, so the file holds real sound and not silence.
    for (int i = 0; i < 48000 * 2; ++i)
        wav.writeShort (static_cast<short> (std::lround (8000.0 * std::sin (0.05 * i))));
    const auto bytes = wav.getMemoryBlock();
    const auto fullSize = static_cast<int> (bytes.getSize());

    struct Case
    {
        const char* what;
        juce::uint32 dataSize;
        // The cut-short row keeps 44 + 16800 * 4 = 67244 bytes: the header and 0.35 s of audio,
        // under a header that claims 2 s, or 384000 bytes.
        int keepBytes; // of the file, from its start
        int expectedSamples; // -1: refused
        bool warns;
    };
    // What the file really holds decides the length, and the warning is expected whenever the
    // header disagrees with it. A file with a header alone is refused, since there is nothing to
    // render.
    const Case cases[] = {
        { "size from a pipe, all ones", 0xffffffffu, fullSize, 48000, true },
        { "size from a pipe, zero", 0u, fullSize, 48000, true },
        { "cut short: says 2 s, holds 0.35 s", 2u * 48000u * 4u, 44 + 16800 * 4, 16800, true },
        { "header only", 48000u * 4u, 44, -1, false },
        { "honest", 48000u * 4u, fullSize, 48000, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a fresh copy of the good file, so no damage carries over to the
        // next.
        auto damaged = bytes;
        damaged.setSize (static_cast<size_t> (c.keepBytes));
        // The data size stands after the 12 bytes of the RIFF header, the 24 of the fmt chunk and
        // the 4 of the name "data". The shortest case keeps 44 bytes, so these four are there in
        // each of them.
        auto* size = static_cast<juce::uint8*> (damaged.getData()) + 40;
        // Low byte first: 192000 is 0x0002EE00 and becomes 00 EE 02 00.
        for (int b = 0; b < 4; ++b)
            size[b] = static_cast<juce::uint8> (c.dataSize >> (8 * b));
        const auto in = file ("in.wav");
        ASSERT_TRUE (in.replaceWithData (damaged.getData(), damaged.getSize()));
        const auto out = file ("out.wav");
        // No --force is given, so the last case's output has to be removed or this run would be
        // refused because of it.
        out.deleteFile();

        const auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--tail", "0", "--quiet" });
        if (c.expectedSamples < 0)
        {
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_TRUE (run.output.contains ("holds no audio")) << run.output;
            expectNoOutput (out);
            continue;
        }
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readWav (out).audio.getNumSamples(), c.expectedSamples);
        // Compared in both directions: a missing warning fails, and so does one about an honest
        // file.
        EXPECT_EQ (run.output.contains ("warning"), c.warns) << run.output;
    }
}

TEST_F (RenderToolFixture, ByDefaultRendersUntilTheReverbHasRungOut)
{
    // A tenth of a second of noise, all wet, so what follows it is the reverb alone; and two
    // seconds of a loud tone at the resonators' lowest pitch at noon (220 Hz), which rings on
    // past the tail the plug-in estimates from a click.
    constexpr double rate = 48000.0;
    writeWav (file ("noise.wav"), testSignal (2, 9600, 5), rate);
    juce::AudioBuffer<float> tone (2, 96000);
    // The tone lasts to the very end of its two seconds, unlike the noise, which is followed by
    // silence. The resonators are therefore still being driven when the input stops.
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)));
    writeWav (file ("tone.wav"), tone, rate);

    struct Case
    {
        const char* what;
        const char* input;
        juce::StringArray args;
        // Bounds on the output's length beyond the input's. For the noise file the count starts
        // after its 0.2 s, so the 0.1 s of silence at its end does not belong to the tail.
        double minSeconds, maxSeconds; // of the output after the input
        bool plugInDecides;             // no --tail: rendered until it has rung out
    };
    // Wide ranges where the program decides and a single value where the caller does: with --tail
    // 0.5 both bounds are 0.5 s. The raised mass has to ring for at least 12 s, longer than the 8
    // s allowed at noon.
    const Case cases[] = {
        { "at noon", "noise.wav", { "mix=1" }, 4.0, 8.0, true },
        // The tail the input ends with counts: a mass raised during the input rings longer.
        { "mass raised while playing", "noise.wav", { "mix=1", "--automate", "mass:0=0,0.05=1" }, 12.0, 30.0, true },
        { "a held tone at a resonator's pitch", "tone.wav", { "mode=Apple" }, 1.0, 60.0, true },
        { "as long as asked", "noise.wav", { "mix=1", "--tail", "0.5" }, 0.5, 0.5, false },
        // Nothing enters the reverb: no seconds of silence waiting for a tail there is not.
        { "the footswitch off throughout", "noise.wav", { "active=off" }, 0.0, 0.11, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // --verbose brings the line with "rings for", from which the plug-in's own estimate is
        // read below.
        juce::StringArray args { file (c.input).getFullPathName(), file ("out.wav").getFullPathName(), "--float", "--force", "--verbose" };
        args.addArray (c.args);
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto out = readWav (file ("out.wav")).audio;
        const auto inputSamples = readWav (file (c.input)).audio.getNumSamples();
        const auto tailSeconds = static_cast<double> (out.getNumSamples() - inputSamples) / rate;
        // The small margin covers only the rounding of the division; a single missing sample would
        // be about 2e-5 s and still fail.
        EXPECT_GE (tailSeconds, c.minSeconds - 1.0e-6);
        EXPECT_LE (tailSeconds, c.maxSeconds + 1.0e-6);
        if (c.plugInDecides)
        {
            // It has rung out: the last tenth of a second lies 60 dB below the loudest sample,
            // and never before the tail the plug-in reports.
            EXPECT_TRUE (run.output.contains ("rings for")) << run.output;
            // Takes the number that follows "rings for " and ignores the text after it.
            const auto reported = run.output.fromFirstOccurrenceOf ("rings for ", false, false).getDoubleValue();
            // The estimate is a lower bound with 10 ms of slack. A render may go on for longer, as
            // the held tone does, but may not stop before it.
            EXPECT_GE (tailSeconds, reported - 0.01);
            // A tenth of a second, 4800 samples at this rate. The output has to be at least that
            // long, which even the shortest input, with 9600 samples, guarantees.
            const auto window = static_cast<int> (rate / 10);
            const auto last = out.getNumSamples() - window;
            const auto peak = std::max (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples()));
            // A factor of 1.0e-3 is 60 dB, as 20 * log10 (0.001) = -60. Both channels are
            // measured, so one that still rings is enough to fail.
            EXPECT_LE (std::max (out.getMagnitude (0, last, window), out.getMagnitude (1, last, window)), peak * 1.0e-3f);
        }
    }
}

TEST_F (RenderToolFixture, SaysWhenTheOutputPassesFullScaleOrTheInputIsNotANumber)
{
    // Full-scale noise with half the mix: the wet signal lifts the sum past full scale.
    juce::AudioBuffer<float> loud (2, 48000);
    juce::Random random (11);
    // Each sample is 0.98 or -0.98 at random, so the dry sound has hardly any room left and what
    // the reverb adds pushes some samples past 1.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (ch, i, random.nextBool() ? 0.98f : -0.98f);
    writeWav (file ("loud.wav"), loud, 48000.0);
    writeWav (file ("quiet.wav"), testSignal (2, 48000, 3), 48000.0);
    auto broken = testSignal (2, 48000, 3);
    // One NaN on the left and two infinities on the right, three samples in all, which is the
    // number the messages must give. The 32-bit float file keeps them as they are.
    broken.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    broken.setSample (1, 2000, std::numeric_limits<float>::infinity());
    broken.setSample (1, 2001, -std::numeric_limits<float>::infinity());
    writeWav (file ("broken.wav"), broken, 48000.0);
    auto huge = testSignal (2, 48000, 3);
    // Just below the largest float, about 3.4e38. It is still a finite number, so it must not be
    // counted with the broken ones.
    huge.setSample (0, 100, 3.0e38f);
    writeWav (file ("huge.wav"), huge, 48000.0);

    struct Case
    {
        const char* what;
        const char* input;
        bool floatOutput;
        const char* warning; // nullptr: none
    };
    // Each row looks for one message, so the broken file is rendered twice with the same
    // arguments: once for the warning about the input and once for that about the output.
    const Case cases[] = {
        { "24-bit, loud", "loud.wav", false, "samples clipped at full scale (peak +" },
        { "float, loud", "loud.wav", true, "above full scale: the float file keeps it, but a device or a host after it may clip" },
        { "24-bit, quiet", "quiet.wav", false, nullptr },
        { "float, quiet", "quiet.wav", true, nullptr },
        { "NaN and infinite input", "broken.wav", true, "the input holds 3 samples that are not finite numbers (NaN or infinity)" },
        { "NaN and infinite input, passed on by the dry sound", "broken.wav", true, "the output holds 3 samples that are not finite numbers (NaN or infinity), where the input had them" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // --quiet is given throughout, so the warnings must come through it.
        juce::StringArray args { file (c.input).getFullPathName(), file ("out.wav").getFullPathName(), "mix=0.5", "--force", "--quiet" };
        if (c.floatOutput)
            args.add ("--float");
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE (run.output.contains (c.warning)) << run.output;
        }
        else
        {
            // No warning of any kind, not merely the absence of the two about loudness.
            EXPECT_FALSE (run.output.contains ("warning")) << run.output;
        }
    }

    // One sample of 3e38, finite but far past any audio: the dry sound carries it, the reverb
    // takes it as silence, and nothing after it is poisoned.
    const auto run = runRenderer ({ file ("huge.wav").getFullPathName(), file ("out.wav").getFullPathName(), "mix=0.5", "--float", "--force", "--quiet" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("not finite")) << run.output;
    const auto out = readWav (file ("out.wav")).audio;
    // Non-finite samples are counted over both channels and the whole length, tail included. One
    // overflow inside a reverb's feedback would otherwise keep coming back for the rest of the
    // file.
    int nonFinite = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            nonFinite += std::isfinite (out.getSample (ch, i)) ? 0 : 1;
    EXPECT_EQ (nonFinite, 0);
    // Longer than the one-second input, so a tail was still rendered after the huge sample.
    EXPECT_GT (out.getNumSamples(), 48000);
}

TEST_F (RenderToolFixture, AnInstalledCopyLoadsTheInstalledPlugin)
{
    // The program copied out of its build folder, as an installer or a package does, with a home of
    // its own: it never falls back on the build it came from.
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    struct Case
    {
        const char* layout;
        const char* program;  // where the program is copied, under the case's folder
        bool packagedBundle;  // the bundle in ../lib/vst3 from the program's folder, as Debian installs it
        bool homeBundle;      // the bundle in ~/.vst3
        bool foundOnPath;     // run by its bare name, through PATH, as a shell runs it
        const char* expected; // the bundle it must load, or where it says it looked
    };
    // The rows with both bundles settle the order of search, since only the path named in the
    // message tells the two apart: both lead to the same built plug-in.
    const Case cases[] = {
        { "nothing installed", "bin/ossick-render", false, false, false, "home/.vst3/Ossick Veltrane.vst3" },
        { "installed in ~/.vst3", "bin/ossick-render", false, true, false, "home/.vst3/Ossick Veltrane.vst3" },
        { "a package's bundle before ~/.vst3", "usr/bin/ossick-render", true, true, false, "usr/lib/vst3/Ossick Veltrane.vst3" },
        { "a package's program run through PATH", "usr/bin/ossick-render", true, true, true, "usr/lib/vst3/Ossick Veltrane.vst3" },
    };
    int caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        // A separate folder for each case, so a bundle installed for one row cannot be found by
        // the next.
        const auto root = folder.getChildFile ("case" + juce::String (++caseNumber));
        const auto program = root.getChildFile (c.program);
        ASSERT_TRUE (program.getParentDirectory().createDirectory());
        // A copy and not a link: a program that asks the system for its own path would be led by a
        // link back into the build folder, where it must not look.
        ASSERT_TRUE (juce::File (OSSICK_RENDER_BINARY).copyFileTo (program));
        ASSERT_TRUE (program.setExecutePermission (true));
        const auto home = root.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const juce::File built (OSSICK_DEFAULT_BUNDLE_FOR_TESTS);
        // Puts the built bundle at the given place under the case's folder, as a link and so
        // without copying it, and creates the folders above it. It returns false if either step
        // fails.
        const auto install = [&] (const char* where)
        {
            const auto bundle = root.getChildFile (where);
            return bundle.getParentDirectory().createDirectory() && built.createSymbolicLink (bundle, false);
        };
        if (c.packagedBundle)
        {
            ASSERT_TRUE (install ("usr/lib/vst3/Ossick Veltrane.vst3"));
        }
        if (c.homeBundle)
        {
            ASSERT_TRUE (install ("home/.vst3/Ossick Veltrane.vst3"));
        }

        // env sets HOME for this one run. The test's own environment, and with it the user's real
        // ~/.vst3, stays out of play.
        juce::StringArray command { "env", "HOME=" + home.getFullPathName() };
        // PATH holds only the program's folder, and the program is started by its bare name. Its
        // first argument then has no folder in it, so it must find its place, and from that
        // ../lib/vst3, in some other way.
        if (c.foundOnPath)
            command.addArray ({ "PATH=" + program.getParentDirectory().getFullPathName(), program.getFileName() });
        else
            command.add (program.getFullPathName());
        command.addArray ({ file ("in.wav").getFullPathName(), root.getChildFile ("out.wav").getFullPathName(), "--tail", "0", "--verbose" });
        const auto run = runCommand (command);

        const auto expected = root.getChildFile (c.expected).getFullPathName();
        if (c.packagedBundle || c.homeBundle)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            // The message must name the place of the link, not the built bundle it leads to.
            EXPECT_TRUE (run.output.contains ("using the plug-in at " + expected)) << run.output;
            EXPECT_EQ (readWav (root.getChildFile ("out.wav")).audio.getNumSamples(), 4800);
        }
        else
        {
            // It says where it looked.
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_TRUE (run.output.contains ("no bundle at " + expected)) << run.output;
        }
    }
}

TEST_F (RenderToolFixture, WritesTheContainerItsOutputNameSays)
{
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case
    {
        const char* name;
        const char* format;
    };
    // Here the second field is the name JUCE gives the format. The upper-case "out.AIF" shows that
    // the case of the ending does not matter.
    const Case written[] = { { "out.flac", "FLAC file" }, { "out.aiff", "AIFF file" }, { "out.AIF", "AIFF file" }, { "out.wav", "WAV file" } };
    for (const auto& c : written)
    {
        SCOPED_TRACE (c.name);
        const auto run = runRenderer ({ file ("in.wav").getFullPathName(), file (c.name).getFullPathName(), "--tail", "0", "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Each reader accepts only its own container's bytes.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.findFormatForFileExtension (file (c.name).getFileExtension())
                                                            ->createReaderFor (file (c.name).createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), juce::String (c.format));
        EXPECT_EQ (reader->lengthInSamples, 4800);
        // The default depth of 24 bits holds for each of the containers, not only for WAV.
        EXPECT_EQ (reader->bitsPerSample, 24u);
    }

    // The same struct serves again, but now its second field is part of the expected message.
    const Case refused[] = { { "out.mp3", "must end in .wav, .flac, .aif or .aiff" }, { "out", "must end in" }, { "float.flac", "--float writes WAV only" } };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray args { file ("in.wav").getFullPathName(), file (c.name).getFullPathName(), "--quiet" };
        // Only the row named float.flac gets --float, so it is refused for the depth FLAC cannot
        // take. The other two are refused for their names alone.
        if (juce::String (c.name).startsWith ("float"))
            args.add ("--float");
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.format)) << run.output;
        expectNoOutput (file (c.name));
    }
}

TEST_F (RenderToolFixture, RefusesWhatItCannotDoAndLeavesNothingBehind)
{
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    writeWav (file ("six.wav"), testSignal (6, 4800, 5), 48000.0);
    file ("garbage.wav").replaceWithText ("this is not audio at all");
    const auto writeBytes = [this] (const char* name, const juce::MemoryBlock& bytes) { return file (name).replaceWithData (bytes.getData(), bytes.getSize()); };
    // The format tags 3, 7 and 6 are the standard ones for floating point, mu-law and A-law. With
    // tag 3 it is the depth of 64 bits that makes the file one to refuse.
    ASSERT_TRUE (writeBytes ("double.wav", waveFile (3, 2, 64, 4800)));
    ASSERT_TRUE (writeBytes ("mulaw.wav", waveFile (7, 1, 8, 4800)));
    ASSERT_TRUE (writeBytes ("alaw.wav", waveFile (6, 1, 8, 4800)));
    ASSERT_TRUE (writeBytes ("mulaw.aifc", muLawAifc (4800)));
    {
        // A LIST chunk before the audio that claims 0xF0000000 bytes, far more than the file holds.
        const auto plain = waveFile (1, 2, 16, 4800);
        juce::MemoryOutputStream damaged;
        // The first 36 bytes are the 12 of the RIFF header and the 24 of the fmt chunk, so the
        // LIST chunk begins at byte 36, the position its error message has to give.
        damaged.write (plain.getData(), 36); // RIFF header and fmt chunk
        damaged.write ("LIST", 4);
        // 0xF0000000 is 4026531840, the number in the expected message. Taken as a signed 32-bit
        // size it would be negative, so the message also shows that it was read as unsigned.
        damaged.writeInt (static_cast<int> (0xF0000000u));
        damaged.write ("INFO", 4);
        // The good file's data chunk follows complete, so the audio is there and only the LIST
        // chunk's claim stands in front of it.
        damaged.write (static_cast<const char*> (plain.getData()) + 36, plain.getSize() - 36);
        ASSERT_TRUE (writeBytes ("overlong-list.wav", damaged.getMemoryBlock()));
    }
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::String message;
    };
    // Each row is the full list of arguments and a part of the message expected. Except where the
    // output is what is wrong, they name the same out.wav, which must not exist before or after
    // any row.
    const Case cases[] = {
        { "parameter given twice", { in, out.getFullPathName(), "mix=0.2", "mix=0.9" }, "mix is given more than once" },
        { "value and automation", { in, out.getFullPathName(), "mix=0.2", "--automate", "mix:0=0,1=1" }, "mix is given more than once (with --automate)" },
        { "output where nothing can be written", { in, "/proc/ossick-render-test.wav" }, "cannot write /proc/ossick-render-test.wav: " },
        { "unknown parameter", { in, out.getFullPathName(), "volume=1" }, "unknown parameter \"volume\"; the parameters are" },
        { "parameter mistyped", { in, out.getFullPathName(), "gravty=0.3" }, "unknown parameter \"gravty\" (did you mean gravity?)" },
        { "preset given twice", { in, out.getFullPathName(), "--preset", "Comet", "--preset", "Far Canyon" }, "--preset is given more than once" },
        { "preset mistyped", { in, out.getFullPathName(), "--preset", "stone chappel" }, "no factory preset is called \"stone chappel\"; did you mean \"Stone Chapel\"?" },
        { "unknown preset", { in, out.getFullPathName(), "--preset", "Nebula" }, "no factory preset is called \"Nebula\" (--list-presets" },
        { "knob out of range", { in, out.getFullPathName(), "mix=1.5" }, "out of range" },
        { "knob not a number", { in, out.getFullPathName(), "mass=lots" }, "takes a number from 0 to 1" },
        { "unknown mode", { in, out.getFullPathName(), "mode=Kepler" }, "Apple, Orbital, Principia" },
        { "mode index too big", { in, out.getFullPathName(), "mode=3" }, "out of range" },
        { "missing input", { file ("none.wav").getFullPathName(), out.getFullPathName() }, "cannot read " + file ("none.wav").getFullPathName() + ": No such file or directory" },
        { "input is a folder", { folder.getFullPathName(), out.getFullPathName() }, "cannot read " + folder.getFullPathName() + ": it is a directory" },
        { "input is not audio", { file ("garbage.wav").getFullPathName(), out.getFullPathName() }, "not a WAV, FLAC or AIFF file this tool can decode" },
        { "64-bit float WAV", { file ("double.wav").getFullPathName(), out.getFullPathName() }, "unsupported encoding: 64-bit float WAV" },
        { "mu-law WAV", { file ("mulaw.wav").getFullPathName(), out.getFullPathName() }, "unsupported encoding: mu-law WAV" },
        { "A-law WAV", { file ("alaw.wav").getFullPathName(), out.getFullPathName() }, "unsupported encoding: A-law WAV" },
        { "AIFF-C in mu-law", { file ("mulaw.aifc").getFullPathName(), out.getFullPathName() }, "unsupported encoding: AIFF-C compressed as 'ulaw' (mu-law 2:1)" },
        { "six channels", { file ("six.wav").getFullPathName(), out.getFullPathName() }, "has 6 channels" },
        { "a chunk longer than the file", { file ("overlong-list.wav").getFullPathName(), out.getFullPathName() },
          "cannot read " + file ("overlong-list.wav").getFullPathName() + ": damaged: its LIST chunk at byte 36 claims 4026531840 bytes, more than the file holds" },
        { "bad block size", { in, out.getFullPathName(), "--block", "0" }, "--block" },
        { "bad tail", { in, out.getFullPathName(), "--tail", "-1" }, "--tail" },
        { "bad automation", { in, out.getFullPathName(), "--automate", "mix=1" }, "--automate" },
        { "automation out of range", { in, out.getFullPathName(), "--automate", "mix:0=0,1=2" }, "out of range" },
        { "unknown option", { in, out.getFullPathName(), "--loud" }, "unknown option" },
        { "no output", { in }, "needs an INPUT and an OUTPUT" },
        { "output folder missing", { in, file ("nowhere/out.wav").getFullPathName() }, "folder does not exist" },
        { "missing plug-in", { in, out.getFullPathName(), "--plugin", file ("missing.vst3").getFullPathName() },
          "cannot load the plug-in: there is no bundle at " + file ("missing.vst3").getFullPathName() + "\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runRenderer (c.args);
        // Any code but 0 will do here, as one row fails on writing and the others on what was
        // asked. The message tells them apart.
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        expectNoOutput (out);
        // The shared check above looks only at out.wav, so the row with the missing folder needs
        // one for its own output. It also shows that the folder's absence left nothing there.
        if (c.args.size() > 1 && c.args[1].contains ("nowhere"))
            expectNoOutput (file ("nowhere/out.wav"));
    }

    // A mistyped name is answered with the nearest name, not the whole usage; a knob's name in
    // any case is the knob, as preset names and mode values are.
    EXPECT_FALSE (runRenderer ({ in, out.getFullPathName(), "--preset", "Comett" }).output.contains ("usage:"));
    // The parameter names are in mixed and upper case and the mode's value in lower case, and the
    // run must succeed with all of them.
    const auto upper = runRenderer ({ in, out.getFullPathName(), "Mass=0.7", "MODE=orbital", "--tail", "0", "--quiet" });
    EXPECT_EQ (upper.exitCode, 0) << upper.output;
    out.deleteFile();

    // Empty names, through a shell, since a child process here drops empty arguments.
    for (const auto& [script, message] : { std::pair { "exec \"$0\" \"$1\" \"\"", "OUTPUT is an empty name" },
                                           std::pair { "exec \"$0\" \"\" \"$1\"", "INPUT is an empty name" } })
    {
        SCOPED_TRACE (message);
        // After the script, sh takes the program as $0 and the input as $1. exec replaces the
        // shell, so the exit code is the renderer's own.
        const auto run = runCommand ({ "sh", "-c", script, OSSICK_RENDER_BINARY, in });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (message)) << run.output;
    }

    // An existing output is kept unless --force says otherwise.
    out.replaceWithText ("precious");
    // No --force here, so the refusal must leave the text in place. The run after it differs in
    // having --force, and then the file becomes a real WAV.
    auto run = runRenderer ({ in, out.getFullPathName(), "--quiet" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("--force"));
    EXPECT_EQ (out.loadFileAsString(), "precious");
    run = runRenderer ({ in, out.getFullPathName(), "--tail", "0", "--force", "--quiet" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (out).audio.getNumSamples(), 4800);
}

TEST_F (RenderToolFixture, ANumberIsTheWholeTextOrItIsRefused)
{
    // Typing slips that a reader of numbers stopping at the first odd character would take for
    // another number: each is refused with the text it could not read, wherever a number is read.
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav");
    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    // Each message repeats the text as typed, so the user sees what was read. mode=1e has a
    // different message because the mode also takes a name or an index, and automation names the
    // whole point that failed.
    const Case refused[] = {
        { { "mix=." }, "mix takes a number from 0 to 1, not \".\"" },
        { { "mix=-" }, "mix takes a number from 0 to 1, not \"-\"" },
        { { "mix=e" }, "mix takes a number from 0 to 1, not \"e\"" },
        { { "mix=0.5.5" }, "mix takes a number from 0 to 1, not \"0.5.5\"" },
        { { "mix=1-2" }, "mix takes a number from 0 to 1, not \"1-2\"" },
        { { "mix=1e" }, "mix takes a number from 0 to 1, not \"1e\"" },
        { { "mix=++1" }, "mix takes a number from 0 to 1, not \"++1\"" },
        { { "mode=1e" }, "mode=1e is out of range" },
        { { "--tail", "1-2" }, "--tail takes seconds from 0 to 3600, not \"1-2\"" },
        { { "--tail", "." }, "--tail takes seconds from 0 to 3600, not \".\"" },
        { { "--block", "6.4.1" }, "--block takes a whole number of samples from 1 to 8192, not \"6.4.1\"" },
        { { "--automate", "mix:.=1" }, "--automate mix: \".=1\" is not TIME=VALUE" },
        { { "--automate", "mix:0=0,1e=1" }, "--automate mix: \"1e=1\" is not TIME=VALUE" },
        { { "--automate", "mix:0=0.5.5" }, "mix takes a number from 0 to 1, not \"0.5.5\"" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // The row's arguments are added after these, so the slip always stands last on the command
        // line.
        auto args = juce::StringArray { in, out.getFullPathName(), "--quiet" };
        args.addArray (c.args);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        expectNoOutput (out);
    }

    // Whole numbers in every form a person writes them still read.
    const Case taken[] = { { { "mix=.5" }, {} }, { { "mix=+0.25" }, {} }, { { "mix=5e-1" }, {} }, { { "--tail", "1e-1" }, {} }, { { "mix= 0.5 " }, {} } };
    for (const auto& c : taken)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = juce::StringArray { in, out.getFullPathName(), "--quiet", "--force", "--tail", "0" };
        // Positions 4 and 5 are "--tail" and "0". They are taken out for the row that brings its
        // own --tail, so the option is given only once.
        if (c.args[0] == "--tail")
            args.removeRange (4, 2);
        args.addArray (c.args);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
    }
}

#if JUCE_LINUX
namespace
{
// A small file system of its own, so that a test can fill it; gone with the object.
struct SmallFileSystem
{
    juce::File folder;
    // Set only when mount succeeded, so the destructor does not unmount something it never
    // mounted, and a test can tell that it has no small disk.
    bool mounted = false;

    SmallFileSystem (const juce::File& where, int kilobytes) : folder (where)
    {
        folder.createDirectory();
        const auto options = "size=" + juce::String (kilobytes) + "k";
        // A tmpfs lives in memory and refuses writes past its size option, so a full disk can be
        // had in a few kilobytes. mount returns 0 on success.
        mounted = mount ("ossick-test", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.toRawUTF8()) == 0;
    }
    ~SmallFileSystem()
    {
        // MNT_DETACH takes the file system out of the folder tree at once even if something still
        // has a file open there, so the fixture can then delete the folder.
        if (mounted)
            umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    juce::int64 freeBytes() const
    {
        // Zeroed first, so if statvfs fails the result is 0 bytes free. As with stat, the keyword
        // is needed because a function shares the name.
        struct statvfs info
        {
        };
        statvfs (folder.getFullPathName().toRawUTF8(), &info);
        // Blocks free to ordinary users times the size of a block. The factors are widened before
        // the product so that it cannot overflow a 32-bit integer.
        return static_cast<juce::int64> (info.f_bavail) * static_cast<juce::int64> (info.f_frsize);
    }

    // Fills it with a file of zeros until about bytes are left.
    bool leaveFree (juce::int64 bytes)
    {
        const auto filler = folder.getChildFile ("filler");
        // The old filler goes before the free space is measured, since its bytes would otherwise
        // count as taken and the new one would come out too small.
        filler.deleteFile();
        // With 1000000 bytes free and 284000 to leave, 716000 are filled. Zero means there is
        // nothing to do and counts as success; less than zero means more was asked for than the
        // disk has free.
        const auto fill = freeBytes() - bytes;
        if (fill <= 0)
            return fill == 0;
        juce::FileOutputStream out (filler);
        // Writes are buffered, so the file is flushed before its status is read. Otherwise a
        // failure in the last stretch would go unnoticed and the disk would have more room than
        // the test believes.
        return out.openedOk() && out.writeRepeatedByte (0, static_cast<size_t> (fill)) && (out.flush(), out.getStatus().wasOk());
    }
};
} // namespace

TEST_F (RenderToolFixture, AFullDiskIsAFailureThatKeepsWhatWasThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system to fill needs root";
    writeWav (file ("in.wav"), testSignal (2, 48000, 6), 48000.0);
    // With --tail 0 and the same input each time, the output has the same size wherever it is
    // written, which the comparison of sizes below depends on.
    const auto render = [&] (const juce::File& output)
    { return runRenderer ({ file ("in.wav").getFullPathName(), output.getFullPathName(), "--tail", "0", "--force", "--quiet" }); };

    // The room left is the output's size times shareThatFits, less shortBytes. A full share with
    // 4096 is 4 KB too little, 0.33 with 0 stops about a third of the way, and a negative
    // shortBytes leaves that much to spare.
    struct Case
    {
        const char* what;
        const char* name;
        double shareThatFits; // of the output, less shortBytes
        int shortBytes;
        bool existing; // a good earlier output stands where this one goes
        bool fails;
    };
    // Running out only in the last 4 KB is the hardest case to notice, as the failure may show up
    // only when the buffers are flushed or the file is closed. The last row is the control: the
    // same setting with 64 KB to spare must succeed.
    const Case cases[] = {
        { "WAV: all but its last 4 KB fit", "out.wav", 1.0, 4096, false, true },
        { "WAV over a good file: all but its last 4 KB fit", "out.wav", 1.0, 4096, true, true },
        { "WAV over a good file: a third fits", "out.wav", 0.33, 0, true, true },
        { "FLAC over a good file: all but its last 4 KB fit", "out.flac", 1.0, 4096, true, true },
        { "AIFF: all but its last 4 KB fit", "out.aiff", 1.0, 4096, false, true },
        { "WAV over a good file, with room to spare", "out.wav", 1.0, -65536, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // How big the whole output is, written where there is room.
        const auto roomy = file ("roomy").getChildFile (c.name);
        roomy.getParentDirectory().createDirectory();
        // This run on the ordinary disk measures the output's real size. For FLAC it depends on
        // how well the audio packs, so it could not be worked out beforehand.
        ASSERT_EQ (render (roomy).exitCode, 0);
        const auto outputBytes = roomy.getSize();

        // Declared inside the loop, so each case gets an empty disk of 1 MB and the last one is
        // unmounted first. A WAV of 48000 stereo frames at 24 bits takes about 288000 bytes, which
        // fits well.
        SmallFileSystem disk (file ("disk"), 1024);
        ASSERT_TRUE (disk.mounted) << "could not mount a tmpfs";
        const auto out = disk.folder.getChildFile (c.name);
        const juce::String earlier ("an earlier render the user keeps");
        if (c.existing)
        {
            // Written before the disk is filled, so the space it takes is already counted when the
            // room for the new output is set.
            ASSERT_TRUE (out.replaceWithText (earlier));
        }
        ASSERT_TRUE (disk.leaveFree (static_cast<juce::int64> (static_cast<double> (outputBytes) * c.shareThatFits) - c.shortBytes));

        const auto run = render (out);
        if (c.fails)
        {
            // 1 and not 2: the request was in order and the work failed midway.
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.contains ("cannot write " + out.getFullPathName() + ": No space left on device")) << run.output;
            // The program must not claim success and then fail.
            EXPECT_FALSE (run.output.contains ("wrote")) << run.output;
            if (c.existing)
            {
                // The old file has to be intact, so the new one cannot be written over it
                // directly; it may take the name only once it is complete.
                EXPECT_EQ (out.loadFileAsString(), earlier);
            }
            else
            {
                EXPECT_FALSE (out.exists());
            }
        }
        else
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            // The same size as on the roomy disk, so the success is a whole file and not one cut
            // off without a word.
            EXPECT_EQ (out.getSize(), outputBytes);
        }
        EXPECT_TRUE (partialsBeside (out).isEmpty());
    }
}

TEST_F (RenderToolFixture, AFileSizeLimitIsAFailureThatLeavesNothing)
{
    // A limit on the size of any one file, as a shell's ulimit sets, stops the writes midway.
    writeWav (file ("in.wav"), testSignal (2, 48000, 6), 48000.0);
    const auto out = file ("out.wav");
    // prlimit sets the limit on itself and then runs the program, which inherits it. 100000 bytes
    // is about a third of the 288000 the output needs. Going past the limit raises SIGXFSZ, which
    // kills a process by default, so the message below can come only from one that outlives the
    // signal.
    const auto run = runCommand ({ "prlimit", "--fsize=100000", "--", OSSICK_RENDER_BINARY, file ("in.wav").getFullPathName(), out.getFullPathName(), "--tail", "0", "--quiet" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("cannot write " + out.getFullPathName() + ": File too large")) << run.output;
    expectNoOutput (out);
}

TEST_F (RenderToolFixture, ReadsAPipeAndSaysWhyAFileCannotBeRead)
{
    writeWav (file ("in.wav"), testSignal (2, 9600, 7), 48000.0);
    const auto render = [&] (const juce::File& input, const juce::File& output, const juce::StringArray& before = {})
    {
        juce::StringArray command (before);
        // before is a command put in front of the renderer, such as one that changes the user.
        // Empty, it leaves the renderer itself as the command.
        command.addArray ({ OSSICK_RENDER_BINARY, input.getFullPathName(), output.getFullPathName(), "mix=0.6", "--tail", "0.2", "--quiet" });
        return runCommand (command);
    };

    // A WAV through a pipe renders as the same WAV from a file does.
    ASSERT_EQ (render (file ("in.wav"), file ("from-file.wav")).exitCode, 0);
    ASSERT_EQ (mkfifo (file ("pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);
    juce::ChildProcess writer;
    // Started in the background before the renderer. Opening a pipe waits for the other end, so
    // the shell stands still until the renderer opens it for reading, and it does not matter which
    // of the two gets there first.
    ASSERT_TRUE (writer.start (juce::StringArray { "sh", "-c", "cat \"$0\" > \"$1\"", file ("in.wav").getFullPathName(), file ("pipe.wav").getFullPathName() }, 0));
    const auto piped = render (file ("pipe.wav"), file ("from-pipe.wav"));
    // cat must also have come to its end, so the renderer took the whole file and did not leave
    // the writer stuck.
    EXPECT_TRUE (writer.waitForProcessToFinish (10000));
    ASSERT_EQ (piped.exitCode, 0) << piped.output;
    juce::MemoryBlock fromFile, fromPipe;
    ASSERT_TRUE (file ("from-file.wav").loadFileAsData (fromFile) && file ("from-pipe.wav").loadFileAsData (fromPipe));
    // Byte for byte equal, though a pipe cannot be rewound or asked for its length as a file can.
    EXPECT_TRUE (fromFile == fromPipe);

    // "-" is standard input, from a pipe or a file; standard output is refused with the reason,
    // as "-" or as its device.
    const auto shell = [&] (const juce::String& script, const juce::StringArray& args = {})
    {
        // The program becomes $0 in the script and args begin at $1. The quotes around them in the
        // scripts keep paths with spaces in one piece.
        juce::StringArray command { "sh", "-c", script, OSSICK_RENDER_BINARY };
        command.addArray (args);
        return runCommand (command);
    };
    const auto dashPiped = shell ("cat \"$1\" | \"$0\" - \"$2\" mix=0.6 --tail 0.2 --quiet", { file ("in.wav").getFullPathName(), file ("from-dash.wav").getFullPathName() });
    ASSERT_EQ (dashPiped.exitCode, 0) << dashPiped.output;
    juce::MemoryBlock fromDash;
    ASSERT_TRUE (file ("from-dash.wav").loadFileAsData (fromDash));
    EXPECT_TRUE (fromDash == fromFile);
    // Here standard input is the file itself, redirected by the shell, not a pipe, so the same "-"
    // is met with an input that does have a length.
    const auto dashFile = shell ("\"$0\" - \"$2\" mix=0.6 --tail 0.2 --quiet < \"$1\"", { file ("in.wav").getFullPathName(), file ("from-dash-file.wav").getFullPathName() });
    ASSERT_EQ (dashFile.exitCode, 0) << dashFile.output;
    for (const auto* name : { "-", "/dev/stdout" })
    {
        SCOPED_TRACE (name);
        const auto run = runRenderer ({ file ("in.wav").getFullPathName(), name });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains ("cannot write to standard output: OUTPUT must be a file ending in .wav")) << run.output;
    }

    // Endless bytes that are not audio through a pipe: refused from the first bytes, not after
    // gigabytes (the watchdog would stop a renderer that read on, and fail the case).
    for (const auto* source : { "cat /dev/zero", "yes" })
    {
        SCOPED_TRACE (source);
        // A pipeline's exit code is that of its last command, here timeout, which passes on the
        // renderer's own code. Had it needed to stop the renderer it would return 124, and the
        // check for 2 would fail.
        const auto endless = shell (juce::String (source) + " | timeout 60 \"$0\" /dev/stdin \"$1\" --quiet", { file ("zero.wav").getFullPathName() });
        EXPECT_EQ (endless.exitCode, 2);
        EXPECT_TRUE (endless.output.contains ("cannot read /dev/stdin: not a WAV, FLAC or AIFF file this tool can decode")) << endless.output;
        expectNoOutput (file ("zero.wav"));
    }

    // A file the user may not read: as root, the renderer runs as nobody to see it so.
    ASSERT_TRUE (file ("in.wav").copyFileTo (file ("locked.wav")));
    // No one has permission to read the file now, but root is not held to permissions, which is
    // why the renderer must run as another user in that case.
    ASSERT_EQ (chmod (file ("locked.wav").getFullPathName().toRawUTF8(), 0), 0);
    const auto asUser = geteuid() == 0 ? juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" } : juce::StringArray();
    // The other user must be able to enter and write to the folder, or the run could fail over the
    // output and not over the locked input.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto locked = render (file ("locked.wav"), file ("out.wav"), asUser);
    EXPECT_EQ (locked.exitCode, 2);
    EXPECT_TRUE (locked.output.contains ("cannot read " + file ("locked.wav").getFullPathName() + ": Permission denied")) << locked.output;
    expectNoOutput (file ("out.wav"));
}
#endif

namespace
{
// The STREAMINFO of a FLAC file starts at byte 8; its bytes 10 to 17 pack the rate (20 bits),
// channels less one (3), bits per sample less one (5) and the total samples (36).
constexpr size_t flacPackedField = 8 + 10;

// Reads the eight bytes as one number, high byte first, as FLAC stores them. The total samples are
// then bits 0 to 35, the depth less one bits 36 to 40, the channels less one bits 41 to 43 and the
// rate the top 20.
juce::uint64 readPacked (const juce::MemoryBlock& flac)
{
    juce::uint64 packed = 0;
    // The cast to an unsigned byte matters: a plain char of 0x80 or more could be negative and
    // would set the bits above it when combined.
    for (size_t i = 0; i < 8; ++i)
        packed = (packed << 8) | static_cast<juce::uint8> (flac[flacPackedField + i]);
    return packed;
}

void writePacked (juce::MemoryBlock& flac, juce::uint64 packed)
{
    // The reverse of readPacked: the first byte takes the top eight bits, with a shift of 56, and
    // the last takes the lowest, with a shift of 0.
    for (size_t i = 0; i < 8; ++i)
        flac[flacPackedField + i] = static_cast<char> (packed >> (56 - 8 * i));
}
} // namespace

TEST_F (RenderToolFixture, RendersWhatAFlacHoldsAndRefusesAHeaderThatCannotBeTrue)
{
    // Two seconds of 16-bit stereo noise as FLAC; with the footswitch off the output is the input.
    constexpr int frames = 96000;
    juce::AudioBuffer<float> noise (2, frames);
    juce::Random random (8);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            noise.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
    juce::FlacAudioFormat flac;
    // 16 bits, so each sample is rounded by less than 1/32768, about 3e-5. The comparison at the
    // end allows 1.0e-4 for it.
    writeWith (flac, file ("take.flac"), noise, 48000.0, 16);
    juce::MemoryBlock original;
    ASSERT_TRUE (file ("take.flac").loadFileAsData (original));
    const auto packed = readPacked (original);
    // Shows that the packed field is where flacPackedField says, before the cases rewrite it. Nine
    // hex digits of f are the 36 bits of the total.
    ASSERT_EQ (packed & 0xfffffffffull, static_cast<juce::uint64> (frames));
    // Clears the low 36 bits and puts in a new total, leaving the rate, channels and depth alone.
    // The total must itself fit in 36 bits.
    const auto withTotal = [&] (juce::uint64 total) { return (packed & ~0xfffffffffull) | total; };
    // The field holds the depth less one: 16 bits are stored as 15, and withBits (2) stores 1.
    const auto withBits = [&] (juce::uint64 bits) { return (packed & ~(0x1full << 36)) | ((bits - 1) << 36); };

    struct Case
    {
        const char* what;
        juce::uint64 packedField;
        double shareKept; // of the file's bytes
        int fewestFrames, mostFrames; // rendered; 0: refused
        juce::String says;
    };
    // A wrong length is corrected from the frames really there. The file is refused only if the
    // claim cannot be true: 0xfffffffff samples at 48 kHz would be over 16 days. For the cut file,
    // 14784 to 24000 frames are allowed, since bytes and frames do not match exactly and the last
    // frame is incomplete.
    const Case cases[] = {
        { "honest", packed, 1.0, frames, frames, "wrote" },
        { "length unknown to the encoder", withTotal (0), 1.0, frames, frames, "wrote" },
        { "cut to a quarter", packed, 0.25, frames / 4 - 9216, frames / 4, "says 2.00 s but the file holds" },
        { "claims a minute", withTotal (48000 * 60), 1.0, frames, frames, "says 60.00 s but the file holds 2.00 s" },
        { "claims one second", withTotal (48000), 1.0, frames, frames, "says 1.00 s but the file holds 2.00 s" },
        { "claims days in a few hundred kilobytes", withTotal (0xfffffffffull), 1.0, 0, 0, "samples, more than a file of" },
        { "claims 2 bits per sample", withBits (2), 1.0, 0, 0, "claims 2 bits per sample" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto damaged = original;
        writePacked (damaged, c.packedField);
        // Cut after the header is patched. Even a quarter of the file is far longer than the
        // header, so the patched field is still in it.
        damaged.setSize (static_cast<size_t> (static_cast<double> (damaged.getSize()) * c.shareKept));
        ASSERT_TRUE (file ("in.flac").replaceWithData (damaged.getData(), damaged.getSize()));
        const auto out = file ("out.wav");
        out.deleteFile();

        const auto run = runRenderer ({ file ("in.flac").getFullPathName(), out.getFullPathName(), "active=off", "--tail", "0", "--float" });
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        // Zero as the upper bound marks a row that must be refused.
        if (c.mostFrames == 0)
        {
            EXPECT_EQ (run.exitCode, 2);
            EXPECT_TRUE (run.output.contains ("is damaged")) << run.output;
            expectNoOutput (out);
            continue;
        }
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto rendered = readWav (out).audio;
        // For the rows that are not cut both bounds are 96000, so the length has to be exact
        // whatever the header claims.
        EXPECT_GE (rendered.getNumSamples(), c.fewestFrames);
        EXPECT_LE (rendered.getNumSamples(), c.mostFrames);
        // Real audio all the way, not silence made up to fill a length.
        for (int i = 0; i < rendered.getNumSamples(); i += 101)
            ASSERT_NEAR (rendered.getSample (0, i), noise.getSample (0, i), 1.0e-4f) << i;
    }
}

TEST_F (RenderToolFixture, DamagedFilesOfEveryContainerNeitherCrashItNorRunAway)
{
    // Whole files with bytes changed and ends cut, through the program as a user would give them.
    juce::AudioBuffer<float> noise (2, 12000);
    juce::Random random (9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Container
    {
        // A reference, so the format objects above have to outlive the list.
        juce::AudioFormat& format;
        const char* name;
        int bits;
    };
    const Container containers[] = { { wav, "in.wav", 24 }, { aiff, "in.aiff", 16 }, { flac, "in.flac", 16 } };
    // Forty files for each of three containers makes 120 runs of the program, a balance between
    // how much is tried and how long the test takes.
    constexpr int mutantsEach = 40;

    for (const auto& container : containers)
    {
        SCOPED_TRACE (container.name);
        // The undamaged file is written once under another name, then kept in memory as the source
        // of the mutants.
        writeWith (container.format, file ("good").withFileExtension (juce::File (container.name).getFileExtension()), noise, 48000.0, container.bits);
        juce::MemoryBlock good;
        ASSERT_TRUE (file ("good").withFileExtension (juce::File (container.name).getFileExtension()).loadFileAsData (good));
        int rendered = 0;
        for (int seed = 0; seed < mutantsEach; ++seed)
        {
            SCOPED_TRACE (seed);
            // Each mutant has a generator with its own seed, from 1000 to 1039, so the seed shown
            // in a failure's trace is enough to make the same file again.
            juce::Random mutation (1000 + seed);
            auto mutant = good;
            // Most changes in the header, where the claims are; some anywhere; a cut end now and then.
            for (int changes = 1 + mutation.nextInt (6); --changes >= 0;)
            {
                // Three changes in four fall in the first 96 bytes and the rest anywhere in the
                // file. The cut comes after the changes, so these positions are still inside the
                // data.
                const auto where = mutation.nextInt (4) == 0 ? mutation.nextInt (static_cast<int> (mutant.getSize())) : mutation.nextInt (96);
                // One time in four the byte becomes 0xff, which gives sizes and counts near their
                // largest value. Otherwise it is random, and may happen to equal the old one.
                mutant[static_cast<size_t> (where)] = static_cast<char> (mutation.nextInt (4) == 0 ? 0xff : mutation.nextInt (256));
            }
            // About one mutant in four is cut, at any length from 0 to one byte short of the
            // whole, so an empty file can come up too.
            if (mutation.nextInt (4) == 0)
                mutant.setSize (static_cast<size_t> (mutation.nextInt (static_cast<int> (mutant.getSize()))));
            const auto in = file (container.name);
            ASSERT_TRUE (in.replaceWithData (mutant.getData(), mutant.getSize()));
            const auto out = file ("out.wav");
            out.deleteFile();

            const auto run = runRenderer ({ in.getFullPathName(), out.getFullPathName(), "--tail", "0", "--quiet" });
            // Damage must end in a finished render or in a refusal. Code 1, for a failed write,
            // would be wrong here, as the disk is not the trouble.
            ASSERT_TRUE (run.exitCode == 0 || run.exitCode == 2) << run.exitCode << ": " << run.output;
            EXPECT_TRUE (partialsBeside (out).isEmpty());
            if (run.exitCode != 0)
            {
                EXPECT_FALSE (out.exists());
                continue;
            }
            // Counted so that the check after the loop can ask for more than 4 renders in 40.
            // Refusing each damaged file would satisfy the checks up to here.
            ++rendered;
            // Never longer than the file's bytes could hold: a byte a frame, or a FLAC's frames.
            const auto frames = readWav (out).audio.getNumSamples();
            // A code of 0 has to come with a readable file that holds something. readWav gives 0
            // samples for a missing or unreadable one.
            EXPECT_GT (frames, 0);
            // For 12000 frames the second bound is 77536, which leaves a FLAC, whose frames can
            // take less than a byte each, one damaged block size of room.
            EXPECT_LE (frames, std::max<juce::int64> (static_cast<juce::int64> (mutant.getSize()), noise.getNumSamples() + 65536)) << run.output;
        }
        // The mutants reach the rendering, not only the refusals.
        EXPECT_GT (rendered, mutantsEach / 10);
    }
}

TEST_F (RenderToolFixture, TakesTheCommandLineHabits)
{
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // Only the beginning is compared, so more may follow the number. The text has to change here
    // when the program's version does.
    EXPECT_TRUE (version.output.startsWith ("ossick-render 0.3.0")) << version.output;

#if JUCE_LINUX
    // Names that begin with a dash, relative to the folder the program runs in, after "--".
    ASSERT_TRUE (file ("in.wav").copyFileTo (file ("-take.wav")));
    const auto inFolder = [&] (const juce::StringArray& args)
    {
        // env -C changes the folder for this run alone, so the names can be relative and really
        // begin with a dash on the command line.
        juce::StringArray command { "env", "-C", folder.getFullPathName(), OSSICK_RENDER_BINARY };
        command.addArray (args);
        return runCommand (command);
    };
    // After "--" a leading dash no longer makes an option, but mix=0.4 is still taken as a
    // parameter and not as a third file.
    auto run = inFolder ({ "--tail", "0", "--quiet", "--", "-take.wav", "-wet.wav", "mix=0.4" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (file ("-wet.wav")).audio.getNumSamples(), 4800);
    // The same kind of name without "--" is refused, and the message tells the user the way out.
    run = inFolder ({ "-take.wav", "-dry.wav" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("unknown option -take.wav (a file name that begins with - goes after --)")) << run.output;
#endif

    // Automation that looks like a slip is taken, with a word.
    struct Case
    {
        const char* what;
        const char* automation;
        const char* warning; // nullptr: none
    };
    // The input lasts 4800 / 48000 = 0.10 s, so 0.05 s lies within it and 2 s after its end. The
    // three odd rows still render; they only have to be mentioned.
    const Case cases[] = {
        { "in order", "mix:0=0,0.05=1", nullptr },
        { "out of order", "mix:0.05=1,0=0", "--automate mix: the times are not in order; they are taken sorted" },
        { "a time twice", "mix:0=0,0.05=0,0.05=1", "--automate mix: two values at 0.05 s; the later one holds from then" },
        { "past the input", "mix:0=0,2=1", "--automate mix: 2 s is after the input ends (0.10 s)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Run with --quiet, so these warnings must be shown even then.
        const auto rendered = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--automate", c.automation, "--tail", "0", "--force", "--quiet" });
        EXPECT_EQ (rendered.exitCode, 0) << rendered.output;
        if (c.warning != nullptr)
        {
            EXPECT_TRUE (rendered.output.contains (c.warning)) << rendered.output;
        }
        else
        {
            EXPECT_FALSE (rendered.output.contains ("warning")) << rendered.output;
        }
    }
}
