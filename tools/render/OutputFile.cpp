// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/render/OutputFile.h"
#include "tools/render/NativePath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{
// Buffers a new file's bytes, 65536 at a time, in front of an unbuffered system descriptor, and
// remembers the first failure so that later writes and seeks are refused. An encoder sees only a
// Stream, which forwards to its OutputFile; both share one buffer and one position. The encoder
// has to be gone before finish(), as it may still go back to fill in its header. finish() then
// writes, syncs, keeps and closes, and only after that does replaceFile() give the result its
// final name.
constexpr size_t bufferBytes = 1 << 16;

// Takes errno values only; codes from GetLastError() are numbered differently and go through
// windowsReason().
juce::String systemReason (int code)
{
    return std::generic_category().message (code);
}

#if JUCE_WINDOWS
juce::String windowsReason (DWORD code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a new buffer's address in text, hence the cast and the
    // LocalFree. If it fails, text stays null and the bare number is reported.
    FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, reinterpret_cast<LPWSTR> (&text), 0, nullptr);
    const auto reason = text != nullptr ? juce::String (text).trim().trimCharactersAtEnd (".") : "Windows error " + juce::String (static_cast<juce::int64> (code));
    LocalFree (text);
    return reason;
}

// Sets or clears the mark that has Windows remove the file as its last handle closes.
bool markForRemoval (HANDLE file, bool remove)
{
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle (file, FileDispositionInfo, &disposition, sizeof (disposition)) != 0;
}

// Until finish() keeps it, the file is marked for removal, so that however the program ends before
// (Ctrl-C, a closed console, taskkill /F, a crash) nothing half-written stays; deletion is shared
// so that the Ctrl-C handler can remove the name at once.
int openNew (const juce::File& file, juce::String& error)
{
    // DELETE access is what lets markForRemoval() work on this handle; CREATE_NEW refuses a name
    // already in use.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        error = windowsReason (GetLastError());
        return -1;
    }
    if (! markForRemoval (handle, true))
    {
        error = windowsReason (GetLastError());
        CloseHandle (handle);
        // Without the mark, closing leaves the empty file behind, so it is deleted by name.
        DeleteFileW (file.getFullPathName().toWideCharPointer());
        return -1;
    }
    // On success the descriptor owns the handle, and closing it closes both. _O_BINARY keeps each
    // 0x0A byte of audio from becoming two bytes.
    const auto fd = _open_osfhandle (reinterpret_cast<intptr_t> (handle), _O_WRONLY | _O_BINARY);
    if (fd < 0)
    {
        error = systemReason (errno);
        CloseHandle (handle);
    }
    return fd;
}
bool keepWhenClosed (int fd, juce::String& error)
{
    if (markForRemoval (reinterpret_cast<HANDLE> (_get_osfhandle (fd)), false))
        return true;
    error = windowsReason (GetLastError());
    return false;
}
long long writeSome (int fd, const char* data, size_t bytes)
{
    // _write counts in unsigned but returns an int, so the cap keeps a large count from coming
    // back negative.
    return _write (fd, data, static_cast<unsigned> (std::min<size_t> (bytes, 1u << 30)));
}
bool seekTo (int fd, juce::int64 position)
{
    return _lseeki64 (fd, position, SEEK_SET) == position;
}
bool syncToDisk (int fd)
{
    return _commit (fd) == 0;
}
bool closeFile (int fd)
{
    return _close (fd) == 0;
}
#else
int openNew (const juce::File& file, juce::String& error)
{
    int fd = -1;
    // A signal can interrupt the open before anything is created, so it is simply tried again.
    do
        fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        error = systemReason (errno);
    return fd;
}
bool keepWhenClosed (int, juce::String&)
{
    return true; // a file here stays unless removed
}
long long writeSome (int fd, const char* data, size_t bytes)
{
    return ::write (fd, data, bytes);
}
bool seekTo (int fd, juce::int64 position)
{
    return lseek (fd, static_cast<off_t> (position), SEEK_SET) == static_cast<off_t> (position);
}
bool syncToDisk (int fd)
{
    return fsync (fd) == 0;
}
bool closeFile (int fd)
{
    // A close that fails has still released the descriptor: it is never tried twice.
    return close (fd) == 0 || errno == EINTR;
}
#endif
} // namespace

// Holds only a reference, so the OutputFile must outlive it. flush() returns nothing: its failure
// shows only in failed().
class OutputFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (OutputFile& f) : file (f) {}

    void flush() override { file.writeBuffered(); }
    bool setPosition (juce::int64 newPosition) override { return file.seek (newPosition); }
    juce::int64 getPosition() override { return file.position; }
    bool write (const void* data, size_t bytes) override { return file.write (data, bytes); }

private:
    OutputFile& file;
};

std::unique_ptr<OutputFile> OutputFile::createNew (const juce::File& file, juce::String& error)
{
    const auto fd = openNew (file, error);
    if (fd < 0)
        return nullptr;
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<OutputFile> (new OutputFile (fd));
}

OutputFile::OutputFile (int descriptor) : fd (descriptor)
{
    buffer.reserve (bufferBytes);
}

OutputFile::~OutputFile()
{
    // Without finish(), bytes still in the buffer are dropped.
    if (fd >= 0)
        closeFile (fd);
}

std::unique_ptr<juce::OutputStream> OutputFile::stream()
{
    return std::make_unique<Stream> (*this);
}

// Call it straight after the failing call, before anything else can change errno. It returns false
// so that callers can return it directly.
bool OutputFile::fail()
{
    if (error.isEmpty())
        error = systemReason (errno);
    return false;
}

bool OutputFile::writeBuffered()
{
    if (failed() || fd < 0)
        return false;
    size_t done = 0;
    while (done < buffer.size())
    {
        // The system may take less than it is offered: if 40000 of 65536 bytes go, the next turn
        // offers the remaining 25536.
        const auto n = writeSome (fd, buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Writing nothing sets no errno, so without this the reason would be a stale one.
            if (n == 0)
                errno = EIO;
            return fail();
        }
        done += static_cast<size_t> (n);
    }
    buffer.clear();
    return true;
}

bool OutputFile::write (const void* data, size_t bytes)
{
    if (failed())
        return false;
    const auto* bytesIn = static_cast<const char*> (data);
    while (bytes > 0)
    {
        if (buffer.size() == bufferBytes && ! writeBuffered())
            return false;
        // 100000 bytes into an empty buffer go in as 65536, then, once those are written out,
        // 34464.
        const auto n = std::min (bytes, bufferBytes - buffer.size());
        buffer.insert (buffer.end(), bytesIn, bytesIn + n);
        bytesIn += n;
        bytes -= n;
        // Counts bytes as they enter the buffer, so getPosition() runs ahead of the descriptor.
        position += static_cast<juce::int64> (n);
    }
    return true;
}

bool OutputFile::seek (juce::int64 newPosition)
{
    // Buffered bytes belong at the old position, so they must go out before the descriptor moves.
    if (! writeBuffered())
        return false;
    if (! seekTo (fd, newPosition))
        return fail();
    position = newPosition;
    return true;
}

juce::Result OutputFile::finish()
{
    if (fd >= 0)
    {
        if (writeBuffered() && ! syncToDisk (fd))
            fail();
        // Needs the descriptor still open. After a failure the mark stays, and Windows removes the
        // file at the close below.
        if (! failed())
            keepWhenClosed (fd, error);
        if (! closeFile (fd))
            fail();
        // Keeps the destructor from closing again; a second finish() just repeats the result.
        fd = -1;
    }
    return failed() ? juce::Result::fail (error) : juce::Result::ok();
}

juce::Result replaceFile (const juce::File& finished, const juce::File& target)
{
#if JUCE_WINDOWS
    if (! MoveFileExW (finished.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return juce::Result::fail (windowsReason (GetLastError()));
#else
    std::error_code error;
    std::filesystem::rename (nativePath (finished), nativePath (target), error);
    if (error)
        return juce::Result::fail (error.message());
    // The new name is durable only once the folder that holds it is.
    const auto folder = open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // The rename has already taken effect, so the result does not depend on this step.
    if (folder >= 0)
    {
        fsync (folder);
        close (folder);
    }
#endif
    return juce::Result::ok();
}
