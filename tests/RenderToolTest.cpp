// Runs the ossick-render program as a user would and checks its output and its refusals.
#include "core/PedalPluginProcessor.h"
#include "dsp/OssickVeltraneDSP.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_MAC
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (process.getExitCode());
    return run;
}

Run runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { OSSICK_RENDER_BINARY };
    command.addArray (args);
    return runCommand (command);
}

juce::AudioBuffer<float> testSignal (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, i < samples / 2 ? (random.nextFloat() - 0.5f) * 0.4f : 0.0f);
    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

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
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    Decoded d;
    if (reader == nullptr)
        return d;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    d.rate = reader->sampleRate;
    d.bits = (int) reader->bitsPerSample;
    d.isFloat = reader->usesFloatingPointData;
    return d;
}

struct RenderToolFixture : testing::Test
{
    juce::TemporaryFile folderFile;
    juce::File folder;

    void SetUp() override
    {
        folder = folderFile.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // Nothing half-written is ever left beside a refused output.
    void expectNoOutput (const juce::File& output)
    {
        EXPECT_FALSE (output.exists());
        EXPECT_FALSE (output.getSiblingFile (output.getFileName() + ".partial").exists());
    }
};
} // namespace

TEST_F (RenderToolFixture, MatchesTheEngineRunDirectly)
{
    const double rate = 44100.0;
    const auto input = testSignal (2, 22050, 1);
    writeWav (file ("in.wav"), input, rate);

    const auto run = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "mass=0.7", "mode=Principia",
                                    "mix=0.8", "--tail", "0.5", "--float", "--block", "300", "--quiet" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto out = readWav (file ("out.wav"));
    EXPECT_EQ (out.rate, rate);
    EXPECT_TRUE (out.isFloat);
    ASSERT_EQ (out.audio.getNumChannels(), 2);
    ASSERT_EQ (out.audio.getNumSamples(), 22050 + 22050);

    // The same input through the engine in this process, with the values the parameters hold
    // once the host has set them (each knob snaps to its 0.001 grid).
    PedalPluginProcessor reference (makePedalDefinition());
    for (auto [id, normalised] : { std::pair { "mass", 0.7f }, std::pair { "mode", 1.0f }, std::pair { "mix", 0.8f } })
        reference.apvts.getParameter (id)->setValueNotifyingHost (normalised);
    float values[7];
    int slot = 0;
    for (auto id : { "mass", "gravity", "orbit", "distance", "mix", "mode", "active" })
        values[slot++] = reference.apvts.getRawParameterValue (id)->load();
    OssickVeltraneDSP dsp;
    dsp.prepare (rate);
    juce::AudioBuffer<float> expected (2, 44100);
    expected.clear();
    expected.copyFrom (0, 0, input, 0, 0, 22050);
    expected.copyFrom (1, 0, input, 1, 0, 22050);
    juce::ScopedNoDenormals noDenormals;
    for (int start = 0; start < 44100; start += 300)
    {
        for (int i = 0; i < 7; ++i)
            dsp.setParameter (i, values[i]);
        const auto n = std::min (300, 44100 - start);
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, n);
        dsp.process (block);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 44100; ++i)
            ASSERT_EQ (out.audio.getSample (ch, i), expected.getSample (ch, i)) << ch << ", " << i;
}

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
        juce::StringArray args { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "mix=1", "--float", "--quiet", "--force" };
        args.addArray (extra);
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto out = readWav (file ("out.wav"));
        double cross = 0.0, energy = 0.0;
        for (int i = 14400; i < 24000; ++i)
        {
            cross += out.audio.getSample (0, i) * in.audio.getSample (0, i);
            energy += in.audio.getSample (0, i) * in.audio.getSample (0, i);
        }
        return cross / energy;
    };

    EXPECT_NEAR (dryShare ({ "--automate", "active:0=on,0.25=off" }), 1.0, 0.2);
    EXPECT_NEAR (dryShare ({}), 0.0, 0.2);
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (RenderToolFixture, NeverReplacesItsInputOrWhatIsNotAFile)
{
    // Even with --force: the input reached through a link, and a pipe standing where the output goes.
    writeWav (file ("take.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto take = file ("take.wav");
    juce::MemoryBlock original;
    ASSERT_TRUE (take.loadFileAsData (original));
    ASSERT_TRUE (take.createSymbolicLink (file ("link.wav"), false));
    ASSERT_TRUE (file ("folder").createDirectory());
    ASSERT_TRUE (take.createSymbolicLink (file ("folder/alias.wav"), false));
    ASSERT_EQ (mkfifo (file ("pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);

    struct Case
    {
        const char* what;
        juce::File input, output;
        const char* message;
    };
    const Case cases[] = {
        { "input is a link to the output", file ("link.wav"), take, "must not be the INPUT" },
        { "output is a link to the input", take, file ("link.wav"), "must not be the INPUT" },
        { "output is a link elsewhere to the input", file ("link.wav"), file ("folder/alias.wav"), "must not be the INPUT" },
        { "output is a pipe", take, file ("pipe.wav"), "not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runRenderer ({ c.input.getFullPathName(), c.output.getFullPathName(), "--force", "--quiet" });
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        juce::MemoryBlock now;
        EXPECT_TRUE (take.loadFileAsData (now) && now == original);
        EXPECT_TRUE (file ("link.wav").isSymbolicLink());
        EXPECT_FALSE (c.output.getSiblingFile (c.output.getFileName() + ".partial").exists());
    }
    struct stat info
    {
    };
    EXPECT_EQ (stat (file ("pipe.wav").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

TEST_F (RenderToolFixture, AnInterruptedRenderLeavesNothingHalfWritten)
{
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto out = file ("out.wav");
    const auto partial = file ("out.wav.partial");
    const std::string binary = OSSICK_RENDER_BINARY, in = file ("in.wav").getFullPathName().toStdString(), outPath = out.getFullPathName().toStdString();

    for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        // A ten-minute tail: the render is still running when the signal comes.
        const char* argv[] = { binary.c_str(), in.c_str(), outPath.c_str(), "--tail", "600", "--quiet", nullptr };
        const auto pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            execv (argv[0], const_cast<char* const*> (argv));
            _exit (127);
        }
        for (int waited = 0; waited < 1000 && ! partial.exists(); ++waited)
            juce::Thread::sleep (10);
        EXPECT_TRUE (partial.exists());
        kill (pid, signalNumber);
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        EXPECT_FALSE (partial.exists());
        EXPECT_FALSE (out.exists());
    }

    // A .partial this run did not make is someone's: refused, and left as it was.
    partial.replaceWithText ("an earlier render's remains");
    const auto run = runRenderer ({ file ("in.wav").getFullPathName(), out.getFullPathName(), "--quiet" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("did not make it")) << run.output;
    EXPECT_EQ (partial.loadFileAsString(), "an earlier render's remains");
    EXPECT_FALSE (out.exists());
}
#endif

TEST_F (RenderToolFixture, RendersWhatAFileHoldsWhateverItsHeaderSays)
{
    // One second of 16-bit stereo at 48 kHz with the plainest header, whose data-size field
    // (bytes 40 to 43) each case rewrites.
    juce::MemoryOutputStream wav;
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
    for (int i = 0; i < 48000 * 2; ++i)
        wav.writeShort (static_cast<short> (std::lround (8000.0 * std::sin (0.05 * i))));
    const auto bytes = wav.getMemoryBlock();
    const auto fullSize = static_cast<int> (bytes.getSize());

    struct Case
    {
        const char* what;
        juce::uint32 dataSize;
        int keepBytes; // of the file, from its start
        int expectedSamples; // -1: refused
        bool warns;
    };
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
        auto damaged = bytes;
        damaged.setSize (static_cast<size_t> (c.keepBytes));
        auto* size = static_cast<juce::uint8*> (damaged.getData()) + 40;
        for (int b = 0; b < 4; ++b)
            size[b] = static_cast<juce::uint8> (c.dataSize >> (8 * b));
        const auto in = file ("in.wav");
        ASSERT_TRUE (in.replaceWithData (damaged.getData(), damaged.getSize()));
        const auto out = file ("out.wav");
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
        EXPECT_EQ (run.output.contains ("warning"), c.warns) << run.output;
    }
}

TEST_F (RenderToolFixture, ByDefaultRendersUntilTheReverbHasRungOut)
{
    // A tenth of a second of noise, all wet, so what follows it is the reverb alone.
    constexpr double rate = 48000.0;
    constexpr int inputSamples = 4800;
    writeWav (file ("in.wav"), testSignal (2, inputSamples * 2, 5), rate);

    struct Case
    {
        const char* what;
        juce::StringArray args;
        double minSeconds, maxSeconds; // of the output after the input
        bool plugInDecides;             // no --tail: rendered until it has rung out
    };
    const Case cases[] = {
        { "at noon", { "mix=1" }, 4.0, 8.0, true },
        // The tail the input ends with counts: a mass raised during the input rings longer.
        { "mass raised while playing", { "mix=1", "--automate", "mass:0=0,0.05=1" }, 12.0, 30.0, true },
        { "as long as asked", { "mix=1", "--tail", "0.5" }, 0.5, 0.5, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--float", "--force", "--verbose" };
        args.addArray (c.args);
        const auto run = runRenderer (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto out = readWav (file ("out.wav")).audio;
        const auto tailSeconds = static_cast<double> (out.getNumSamples() - inputSamples * 2) / rate;
        EXPECT_GE (tailSeconds, c.minSeconds - 1.0e-6);
        EXPECT_LE (tailSeconds, c.maxSeconds + 1.0e-6);
        if (c.plugInDecides)
        {
            // It has rung out: the last tenth of a second lies 60 dB below the loudest.
            EXPECT_TRUE (run.output.contains ("rings for")) << run.output;
            const auto last = out.getNumSamples() - inputSamples;
            EXPECT_LT (std::max (out.getMagnitude (0, last, inputSamples), out.getMagnitude (1, last, inputSamples)),
                out.getMagnitude (0, out.getNumSamples()) * 1.0e-3f);
        }
    }
}

TEST_F (RenderToolFixture, SaysWhenIntegerOutputClips)
{
    // Full-scale noise with half the mix: the wet signal lifts the sum past full scale.
    juce::AudioBuffer<float> loud (2, 48000);
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (ch, i, random.nextBool() ? 0.98f : -0.98f);
    writeWav (file ("loud.wav"), loud, 48000.0);
    writeWav (file ("quiet.wav"), testSignal (2, 48000, 3), 48000.0);

    struct Case
    {
        const char* what;
        const char* input;
        bool floatOutput;
        bool warns;
    };
    const Case cases[] = {
        { "24-bit, loud", "loud.wav", false, true },
        { "float, loud", "loud.wav", true, false },
        { "24-bit, quiet", "quiet.wav", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { file (c.input).getFullPathName(), file ("out.wav").getFullPathName(), "mix=0.5", "--force", "--quiet" };
        if (c.floatOutput)
            args.add ("--float");
        const auto run = runRenderer (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.contains ("samples clipped at full scale (peak +"), c.warns) << run.output;
    }
}

TEST_F (RenderToolFixture, AnInstalledCopyLoadsTheInstalledPlugin)
{
    // The program copied out of its build folder, as the installer does, with a home of its own.
    writeWav (file ("in.wav"), testSignal (2, 4800, 4), 48000.0);
    const auto program = file ("bin/ossick-render");
    ASSERT_TRUE (file ("bin").createDirectory());
    ASSERT_TRUE (juce::File (OSSICK_RENDER_BINARY).copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));
    const auto home = file ("home");
    const auto installed = home.getChildFile (".vst3/Ossick Veltrane.vst3");
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());

    const auto render = [&]
    {
        return runCommand ({ "env", "HOME=" + home.getFullPathName(), program.getFullPathName(), file ("in.wav").getFullPathName(),
                             file ("out.wav").getFullPathName(), "--tail", "0", "--force", "--verbose" });
    };

    // Not installed: it says where it looked, and never falls back on the build it came from.
    auto run = render();
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("no bundle at " + installed.getFullPathName())) << run.output;

    // Installed: it loads that one and says so.
    ASSERT_TRUE (juce::File (OSSICK_DEFAULT_BUNDLE_FOR_TESTS).createSymbolicLink (installed, false));
    run = render();
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("using the plug-in at " + installed.getFullPathName())) << run.output;
    EXPECT_EQ (readWav (file ("out.wav")).audio.getNumSamples(), 4800);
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
        EXPECT_EQ (reader->bitsPerSample, 24u);
    }

    const Case refused[] = { { "out.mp3", "must end in .wav, .flac, .aif or .aiff" }, { "out", "must end in" }, { "float.flac", "--float writes WAV only" } };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray args { file ("in.wav").getFullPathName(), file (c.name).getFullPathName(), "--quiet" };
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
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav");

    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::String message;
    };
    const Case cases[] = {
        { "parameter given twice", { in, out.getFullPathName(), "mix=0.2", "mix=0.9" }, "mix is given more than once" },
        { "value and automation", { in, out.getFullPathName(), "mix=0.2", "--automate", "mix:0=0,1=1" }, "mix is given more than once (with --automate)" },
        { "output where nothing can be written", { in, "/proc/ossick-render-test.wav" }, "cannot write /proc/ossick-render-test.wav: " },
        { "unknown parameter", { in, out.getFullPathName(), "volume=1" }, "unknown parameter \"volume\"" },
        { "knob out of range", { in, out.getFullPathName(), "mix=1.5" }, "out of range" },
        { "knob not a number", { in, out.getFullPathName(), "mass=lots" }, "takes a number from 0 to 1" },
        { "unknown mode", { in, out.getFullPathName(), "mode=Kepler" }, "Apple, Orbital, Principia" },
        { "mode index too big", { in, out.getFullPathName(), "mode=3" }, "out of range" },
        { "missing input", { file ("none.wav").getFullPathName(), out.getFullPathName() }, "no such file" },
        { "unreadable input", { file ("garbage.wav").getFullPathName(), out.getFullPathName() }, "cannot read" },
        { "six channels", { file ("six.wav").getFullPathName(), out.getFullPathName() }, "has 6 channels" },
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
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        expectNoOutput (out);
        if (c.args.size() > 1 && c.args[1].contains ("nowhere"))
            expectNoOutput (file ("nowhere/out.wav"));
    }

    // An existing output is kept unless --force says otherwise.
    out.replaceWithText ("precious");
    auto run = runRenderer ({ in, out.getFullPathName(), "--quiet" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.contains ("--force"));
    EXPECT_EQ (out.loadFileAsString(), "precious");
    run = runRenderer ({ in, out.getFullPathName(), "--tail", "0", "--force", "--quiet" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (out).audio.getNumSamples(), 4800);
}
