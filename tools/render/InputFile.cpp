// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/render/InputFile.h"
#include "tools/render/NativePath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#if JUCE_WINDOWS
#include <fcntl.h>
#include <io.h>
#endif

#if __has_include(<FLAC/stream_decoder.h>)
#include <FLAC/stream_decoder.h>
#define OSSICK_RENDER_SCANS_FLAC 1
#else
#define OSSICK_RENDER_SCANS_FLAC 0
#endif

namespace
{
// More than this through a pipe is refused rather than held in memory.
constexpr juce::int64 largestPipedBytes = juce::int64 { 4 } << 30;

// What this build decodes: the MinGW build's JUCE has no FLAC codec (Debian's JUCE source carries none).
#if JUCE_USE_FLAC
constexpr auto decodedFiles = "a WAV, FLAC or AIFF file";
constexpr auto decodedEncodings = "integer PCM and 32-bit float WAV and AIFF, and FLAC";
#else
constexpr auto decodedFiles = "a WAV or AIFF file";
constexpr auto decodedEncodings = "integer PCM and 32-bit float WAV and AIFF";
#endif

// A FLAC frame holds at most 65535 samples a channel and takes at least 10 bytes.
constexpr juce::int64 mostFlacFramesPerByte = 65535 / 10;

bool hasId (const char* bytes, const char* id)
{
    return std::memcmp (bytes, id, 4) == 0;
}

// Whether the first bytes of a stream could begin a file this tool reads: a RIFF or RF64 WAVE, an
// IFF AIFF or AIFC, or FLAC (bare, or behind an ID3 tag). Too few bytes to tell count as could.
bool couldBeAudio (const juce::MemoryBlock& start)
{
    const auto* bytes = static_cast<const char*> (start.getData());
    const auto size = start.getSize();
    if (size >= 3 && std::memcmp (bytes, "ID3", 3) == 0)
        return true;
    if (size < 4)
        return true;
    if (hasId (bytes, "fLaC"))
        return true;
    const bool riff = hasId (bytes, "RIFF") || hasId (bytes, "RF64"), form = hasId (bytes, "FORM");
    if (! riff && ! form)
        return false;
    if (size < 12)
        return true;
    return riff ? hasId (bytes + 8, "WAVE") : hasId (bytes + 8, "AIFF") || hasId (bytes + 8, "AIFC");
}

// Reads what cannot be read twice (a pipe, a device) whole into memory: readSome (buffer, size)
// gives the count of bytes it read, 0 at the end, -1 on a failure. nullptr with the reason in error.
template <typename ReadSome>
std::unique_ptr<juce::MemoryBlock> readWhole (ReadSome&& readSome, const juce::String& path, juce::String& error)
{
    auto whole = std::make_unique<juce::MemoryBlock>();
    char chunk[1 << 16];
    for (;;)
    {
        const auto n = static_cast<long long> (readSome (chunk, sizeof (chunk)));
        if (n < 0)
        {
            error = "cannot read " + path + ": the pipe failed while reading";
            return nullptr;
        }
        if (n == 0)
            return whole;
        whole->append (chunk, static_cast<size_t> (n));
        // What the first bytes already show is not audio is refused before the rest is read.
        if (! couldBeAudio (*whole))
        {
            error = "cannot read " + path + ": not " + decodedFiles + " this tool can decode";
            return nullptr;
        }
        if (static_cast<juce::int64> (whole->getSize()) > largestPipedBytes)
        {
            error = "cannot read " + path + ": more than 4 GiB through a pipe; save it to a file first";
            return nullptr;
        }
    }
}

#if ! JUCE_USE_FLAC
// Whether a stream begins as a FLAC file does: "fLaC", bare or behind an ID3v2 tag.
bool isFlac (juce::InputStream& in)
{
    unsigned char start[10] = {};
    if (in.read (start, 10) != 10)
        return false;
    if (std::memcmp (start, "ID3", 3) == 0)
    {
        // The tag's size after its 10-byte header, in bytes of 7 bits.
        const auto tagBytes = ((start[6] & 0x7f) << 21) | ((start[7] & 0x7f) << 14) | ((start[8] & 0x7f) << 7) | (start[9] & 0x7f);
        if (! in.setPosition (10 + tagBytes) || in.read (start, 4) != 4)
            return false;
    }
    return std::memcmp (start, "fLaC", 4) == 0;
}
#endif

// The WAVE format tags that name encodings this tool does not decode.
struct WaveEncoding
{
    juce::uint16 tag;
    const char* name;
};
constexpr WaveEncoding waveEncodings[] = {
    { 0x0002, "Microsoft ADPCM" },
    { 0x0006, "A-law" },
    { 0x0007, "mu-law" },
    { 0x0011, "IMA ADPCM" },
    { 0x0031, "GSM 6.10" },
    { 0x0050, "MPEG audio" },
    { 0x0055, "MP3" },
};

// Empty for the encodings the readers take, so another fault is never blamed on them.
juce::String describeWaveFormat (juce::uint16 tag, int bits)
{
    if (tag == 1)
        return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? juce::String() : juce::String (bits) + "-bit integer PCM";
    if (tag == 3)
        return bits == 32 ? juce::String() : juce::String (bits) + "-bit float";
    for (const auto& e : waveEncodings)
        if (e.tag == tag)
            return e.name;
    return "WAVE format 0x" + juce::String::toHexString (static_cast<int> (tag)).paddedLeft ('0', 4);
}

enum class Form
{
    other,
    wav,
    aiff,
    aifc,
};

// Walks the chunks of a RIFF WAVE or an IFF AIFF file: visit (id, size, form) is called with the
// stream at the chunk's data and returns true to stop there. Returns the form, other if neither.
template <typename Visit>
Form walkChunks (juce::InputStream& in, Visit&& visit)
{
    char form[4], kind[4];
    if (in.read (form, 4) != 4)
        return Form::other;
    in.readInt(); // the whole form's size, which pipes leave wrong
    if (in.read (kind, 4) != 4)
        return Form::other;
    const auto type = (hasId (form, "RIFF") || hasId (form, "RF64")) && hasId (kind, "WAVE") ? Form::wav
                      : hasId (form, "FORM") && hasId (kind, "AIFF")                          ? Form::aiff
                      : hasId (form, "FORM") && hasId (kind, "AIFC")                          ? Form::aifc
                                                                                               : Form::other;
    while (type != Form::other && ! in.isExhausted())
    {
        char id[4];
        if (in.read (id, 4) != 4)
            break;
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (type == Form::wav ? in.readInt() : in.readIntBigEndian()));
        const auto start = in.getPosition();
        if (visit (id, size, type) || ! in.setPosition (start + size + (size & 1)))
            break;
    }
    return type;
}

// A chunk before the audio that claims to run past the end of the file, in words, or nothing: a
// reader skips such a chunk to the end and finds no audio, though the file is only damaged there.
// (The audio chunk itself may run on: programs writing to a pipe leave its size open.)
juce::String overlongChunk (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    juce::String found;
    if (total < 0)
        return found;
    walkChunks (in, [&] (const char* id, juce::int64 size, Form)
    {
        if (hasId (id, "data") || hasId (id, "SSND"))
            return true;
        const auto start = in.getPosition();
        if (start + size > total)
        {
            found = "its " + juce::String (id, 4) + " chunk at byte " + juce::String (start - 8) + " claims " + juce::String (size)
                    + " bytes, more than the file holds";
            return true;
        }
        return false;
    });
    return found;
}

// Why a file that looks like a WAV or an AIFF-C was still not decoded: its encoding, in words.
juce::String unsupportedEncoding (juce::InputStream& in)
{
    juce::String encoding;
    const auto form = walkChunks (in, [&] (const char* id, juce::int64 size, Form)
    {
        if (hasId (id, "fmt "))
        {
            auto tag = static_cast<juce::uint16> (in.readShort());
            in.skipNextBytes (12);
            const auto bits = static_cast<int> (static_cast<juce::uint16> (in.readShort()));
            if (tag == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8);
                tag = static_cast<juce::uint16> (in.readShort()); // the sub-format's leading field is its tag
            }
            if (const auto format = describeWaveFormat (tag, bits); format.isNotEmpty())
                encoding = format + " WAV";
            return true;
        }
        if (! hasId (id, "COMM"))
            return false;
        in.skipNextBytes (18);
        char compression[5] = {};
        if (in.read (compression, 4) != 4 || hasId (compression, "NONE") || hasId (compression, "twos") || hasId (compression, "sowt")
            || hasId (compression, "fl32") || hasId (compression, "FL32"))
            return true;
        juce::String name;
        if (const auto length = static_cast<int> (static_cast<juce::uint8> (in.readByte())); length > 0)
        {
            juce::HeapBlock<char> text (static_cast<size_t> (length) + 1, true);
            in.read (text.get(), length);
            name = " (" + juce::String (text.get()).trim() + ")";
        }
        encoding = "AIFF-C compressed as '" + juce::String (compression) + "'" + name;
        return true;
    });
    return form == Form::wav || form == Form::aifc ? encoding : juce::String();
}

// The sample frames a WAV or AIFF file really holds. Its header's own count can be wrong: 0 or
// 0xFFFFFFFF from a program that wrote to a pipe (then everything up to the end of the file is
// sound), or more than is there in a file cut short. Empty where the chunks cannot be followed.
std::optional<juce::int64> framesInWavOrAiff (juce::InputStream& in, const juce::AudioFormatReader& reader)
{
    const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels) * static_cast<juce::int64> (reader.bitsPerSample / 8);
    if (bytesPerFrame <= 0)
        return std::nullopt;

    std::optional<juce::int64> frames;
    walkChunks (in, [&] (const char* id, juce::int64 size, Form form)
    {
        const auto streamed = size == 0 || size == 0xffffffff;
        auto dataStart = in.getPosition();
        if (form == Form::wav && hasId (id, "data"))
        {
            const auto present = std::max<juce::int64> (0, (in.getTotalLength() - dataStart) / bytesPerFrame);
            frames = streamed ? present : std::min (present, size / bytesPerFrame);
        }
        else if (form != Form::wav && hasId (id, "SSND"))
        {
            dataStart += 8 + static_cast<juce::uint32> (in.readIntBigEndian()); // the sound data's offset, then its block size
            const auto present = std::max<juce::int64> (0, (in.getTotalLength() - dataStart) / bytesPerFrame);
            frames = streamed ? present : std::min (present, (size - 8) / bytesPerFrame);
        }
        return frames.has_value();
    });
    return frames;
}

#if OSSICK_RENDER_SCANS_FLAC
// A FLAC stream decoded to its end: what its STREAMINFO claims and the frames it really gives.
struct FlacScan
{
    juce::InputStream& in;
    bool sawStreamInfo = false;
    juce::uint64 claimedFrames = 0; // 0: the encoder did not know
    unsigned bitsPerSample = 0;
    juce::int64 frames = 0;

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        const auto n = static_cast<FlacScan*> (self)->in.read (buffer, static_cast<int> (std::min<size_t> (*bytes, 1 << 20)));
        *bytes = static_cast<size_t> (std::max (n, 0));
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* self)
    {
        static_cast<FlacScan*> (self)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        auto& scan = *static_cast<FlacScan*> (self);
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        scan.sawStreamInfo = true;
        scan.claimedFrames = block->data.stream_info.total_samples;
        scan.bitsPerSample = block->data.stream_info.bits_per_sample;
    }
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

// Checks a FLAC file's claims against its size, then counts the frames it holds; nullopt with
// the reason in error where the header cannot be true.
std::optional<juce::int64> framesInFlac (juce::InputStream& in, const juce::String& name, juce::String& error)
{
    const auto bytes = in.getTotalLength();
    FlacScan scan { in };
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
    {
        error = "out of memory";
        return std::nullopt;
    }
    std::optional<juce::int64> frames;
    if (FLAC__stream_decoder_init_stream (decoder, FlacScan::read, nullptr, nullptr, nullptr, nullptr, FlacScan::write, FlacScan::metadata, FlacScan::error, &scan)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_metadata (decoder))
    {
        if (! scan.sawStreamInfo)
            error = name + " is damaged: its FLAC header has no stream information";
        else if (scan.bitsPerSample < 4)
            error = name + " is damaged: its FLAC header claims " + juce::String (scan.bitsPerSample) + " bits per sample (FLAC has 4 to 32)";
        else if (static_cast<juce::int64> (scan.claimedFrames / mostFlacFramesPerByte) > bytes)
            error = name + " is damaged: its FLAC header claims " + juce::String (static_cast<juce::int64> (scan.claimedFrames)) + " samples, more than a file of "
                    + juce::String (bytes) + " bytes can hold";
        else
        {
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            frames = scan.frames;
        }
    }
    else
        error = name + " is damaged: its FLAC header cannot be read";
    FLAC__stream_decoder_delete (decoder);
    return frames;
}
#endif

juce::String seconds (juce::int64 frames, double rate)
{
    return juce::String (static_cast<double> (frames) / rate, 2) + " s";
}
} // namespace

std::unique_ptr<juce::InputStream> InputFile::createStream() const
{
    if (piped != nullptr)
        return std::make_unique<juce::MemoryInputStream> (*piped, false);
    auto stream = std::make_unique<juce::FileInputStream> (file);
    return stream->openedOk() ? std::move (stream) : nullptr;
}

std::unique_ptr<InputFile> InputFile::open (const juce::File& file, juce::AudioFormatManager& formats, juce::String& error)
{
    const auto path = file.getFullPathName();
    std::error_code statusError;
    const auto status = std::filesystem::status (nativePath (file), statusError);
    if (statusError)
    {
        error = "cannot read " + path + ": " + statusError.message();
        return nullptr;
    }
    if (std::filesystem::is_directory (status))
    {
        error = "cannot read " + path + ": it is a directory";
        return nullptr;
    }

    std::unique_ptr<InputFile> input (new InputFile());
    input->file = file;
    input->displayPath = path;
    input->displayName = file.getFileName();
    if (std::filesystem::is_regular_file (status))
    {
        juce::FileInputStream probe (file);
        if (! probe.openedOk())
        {
            error = "cannot read " + path + ": " + probe.getStatus().getErrorMessage();
            return nullptr;
        }
    }
    else
    {
        // A pipe or a device: read whole, once, since it cannot be read again.
        errno = 0;
        std::ifstream pipe (nativePath (file), std::ios::binary);
        if (! pipe)
        {
            error = "cannot read " + path + ": " + std::generic_category().message (errno != 0 ? errno : EIO);
            return nullptr;
        }
        input->piped = readWhole ([&] (char* buffer, size_t size)
        {
            pipe.read (buffer, static_cast<std::streamsize> (size));
            return pipe.bad() ? std::streamsize { -1 } : pipe.gcount();
        },
            path, error);
        if (input->piped == nullptr)
            return nullptr;
    }
    return decode (std::move (input), formats, error);
}

std::unique_ptr<InputFile> InputFile::openStandardInput (juce::AudioFormatManager& formats, juce::String& error)
{
    std::unique_ptr<InputFile> input (new InputFile());
    input->displayPath = input->displayName = "standard input";
#if JUCE_WINDOWS
    // In text mode the audio would end at its first byte 26, and lose the byte 13 of every 13, 10.
    _setmode (_fileno (stdin), _O_BINARY);
#endif
    input->piped = readWhole ([] (char* buffer, size_t size)
    {
        const auto n = std::fread (buffer, 1, size, stdin);
        return n == 0 && std::ferror (stdin) ? -1LL : static_cast<long long> (n);
    },
        input->displayPath, error);
    if (input->piped == nullptr)
        return nullptr;
    return decode (std::move (input), formats, error);
}

std::unique_ptr<InputFile> InputFile::decode (std::unique_ptr<InputFile> input, juce::AudioFormatManager& formats, juce::String& error)
{
    const auto& path = input->displayPath;
    input->audio.reset (formats.createReaderFor (input->createStream()));
    if (input->audio == nullptr || input->audio->lengthInSamples == 0)
    {
        if (const auto stream = input->createStream())
            if (const auto damage = overlongChunk (*stream); damage.isNotEmpty())
            {
                error = "cannot read " + path + ": damaged: " + damage;
                return nullptr;
            }
    }
    if (input->audio == nullptr)
    {
#if ! JUCE_USE_FLAC
        if (const auto stream = input->createStream(); stream != nullptr && isFlac (*stream))
        {
            error = "cannot read " + path + ": this build reads WAV and AIFF; FLAC is read by the Linux build";
            return nullptr;
        }
#endif
        const auto stream = input->createStream();
        const auto encoding = stream != nullptr ? unsupportedEncoding (*stream) : juce::String();
        error = "cannot read " + path + ": "
                + (encoding.isNotEmpty() ? "unsupported encoding: " + encoding + "; this tool decodes " + decodedEncodings
                                         : "not " + juce::String (decodedFiles) + " this tool can decode");
        return nullptr;
    }

    // Render what the file holds, never silence that a wrong header makes up.
    auto& reader = *input->audio;
    std::optional<juce::int64> present;
    if (const auto stream = input->createStream())
    {
        if (reader.getFormatName() == "FLAC file")
        {
#if OSSICK_RENDER_SCANS_FLAC
            present = framesInFlac (*stream, input->displayName, error);
            if (! present)
                return nullptr;
#endif
        }
        else
            present = framesInWavOrAiff (*stream, reader);
    }
    if (present && *present != reader.lengthInSamples && reader.sampleRate > 0)
    {
        input->headerWarning = "the header of " + input->displayName + " says " + seconds (reader.lengthInSamples, reader.sampleRate) + " but the file holds "
                               + seconds (*present, reader.sampleRate) + "; rendering what is there";
        reader.lengthInSamples = *present;
    }
    return input;
}
