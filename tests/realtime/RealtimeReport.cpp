// SPDX-License-Identifier: AGPL-3.0-or-later
// The watch's findings in words: each return address named through its module's symbol table
// (addr2line reads the hidden symbols too, which dladdr cannot see).
#include "RealtimeWatch.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace realtimewatch
{
namespace
{
// Collects the calls the watch recorded and turns their raw return addresses into readable stacks.
// findings() works in two passes: it first copies every record and maps each address to a module
// and offset, then names the offsets of each module together, so addr2line starts once per module
// and not once per frame. A frame that addr2line cannot name falls back to the exported symbol,
// and then to "?". describe() formats one finished finding as text.
constexpr std::size_t maxFrames = 48;

struct Frame
{
    std::string module;
    std::uintptr_t offset = 0;
    std::string exported; // dladdr's name, when the symbol is exported
};

// An address that belongs to no loaded module gives a frame with an empty module, which findings()
// later shows as "?".
Frame locate (void* address)
{
    Frame frame;
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return frame;
    frame.module = info.dli_fname;
    // A return address points after the call; one byte back names the calling line.
    frame.offset = reinterpret_cast<std::uintptr_t> (address) - reinterpret_cast<std::uintptr_t> (info.dli_fbase) - 1;
    if (info.dli_sname != nullptr)
    {
        // __cxa_demangle allocates its result with malloc, so free must release it. A plain C name
        // such as "malloc" is no mangled name: status is then not 0 and the name is kept as it
        // stands.
        int status = 0;
        std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status), &std::free);
        frame.exported = status == 0 ? demangled.get() : info.dli_sname;
    }
    return frame;
}

std::string shortModule (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// Names for every offset of one module, through one addr2line run.
std::map<std::uintptr_t, std::string> nameOffsets (const std::string& module, const std::vector<std::uintptr_t>& offsets)
{
    std::map<std::uintptr_t, std::string> names;
    std::ostringstream command;
    // Builds for example: addr2line -C -f -e 'plugin.so' 0x1234 0x5678. -f adds the function line
    // and -C demangles it.
    command << "addr2line -C -f -e '" << module << "'";
    for (auto offset : offsets)
        command << " 0x" << std::hex << offset;
    std::unique_ptr<FILE, decltype (&pclose)> pipe (popen (command.str().c_str(), "r"), &pclose);
    if (pipe == nullptr)
        return names;

    // Two lines an address: the function, then file:line ("??:0" without debug information).
    char line[4096];
    // The answers carry no address, so they are paired with the offsets purely by order. If the
    // output ends early, the remaining offsets stay unnamed.
    for (auto offset : offsets)
    {
        if (std::fgets (line, sizeof (line), pipe.get()) == nullptr)
            break;
        std::string function (line);
        while (! function.empty() && (function.back() == '\n' || function.back() == '\r'))
            function.pop_back();
        if (std::fgets (line, sizeof (line), pipe.get()) == nullptr)
            break;
        std::string where (line);
        while (! where.empty() && (where.back() == '\n' || where.back() == '\r'))
            where.pop_back();
        // "/src/dsp/Gain.cpp:42" becomes " at Gain.cpp:42". Without a slash find_last_of gives
        // npos, and npos + 1 wraps to 0, which keeps the whole text.
        if (where.rfind ("??", 0) != 0)
            function += " at " + where.substr (where.find_last_of ('/') + 1);
        names[offset] = function;
    }
    return names;
}
} // namespace

std::vector<Finding> findings()
{
    std::vector<Finding> result;
    std::vector<std::vector<Frame>> stacks;
    std::map<std::string, std::vector<std::uintptr_t>> offsetsByModule;

    // Read once, so findings recorded while this runs are left out.
    const auto count = ossick_realtime_finding_count();
    for (std::size_t i = 0; i < count; ++i)
    {
        const char* call = nullptr;
        std::size_t times = 0;
        void* frames[maxFrames];
        const auto n = ossick_realtime_finding (i, &call, &times, frames, maxFrames);
        Finding finding;
        finding.call = call != nullptr ? call : "?";
        finding.times = times;
        std::vector<Frame> stack;
        for (std::size_t f = 0; f < n; ++f)
        {
            stack.push_back (locate (frames[f]));
            // Frames without a module have nothing to look up. The same offset may be listed more
            // than once; it then gets the same name again.
            if (! stack.back().module.empty())
                offsetsByModule[stack.back().module].push_back (stack.back().offset);
        }
        result.push_back (std::move (finding));
        stacks.push_back (std::move (stack));
    }

    std::map<std::string, std::map<std::uintptr_t, std::string>> names;
    for (const auto& [module, offsets] : offsetsByModule)
        names[module] = nameOffsets (module, offsets);

    // result and stacks were filled side by side, so index i means the same finding in both.
    for (std::size_t i = 0; i < result.size(); ++i)
        for (const auto& frame : stacks[i])
        {
            if (frame.module.empty())
            {
                result[i].stack.push_back ("?");
                continue;
            }
            auto name = names[frame.module][frame.offset];
            if (name.empty() || name.rfind ("??", 0) == 0)
                name = frame.exported.empty() ? "?" : frame.exported;
            result[i].stack.push_back (name + " (" + shortModule (frame.module) + ")");
        }
    return result;
}

// The first line reads like "malloc in a real-time call (3 times)"; the frames follow, with #0
// nearest to the recorded call.
std::string describe (const Finding& finding)
{
    std::ostringstream text;
    text << finding.call << " in a real-time call (" << finding.times << (finding.times == 1 ? " time" : " times") << ")\n";
    for (std::size_t i = 0; i < finding.stack.size(); ++i)
        text << "    #" << i << " " << finding.stack[i] << "\n";
    return text.str();
}
} // namespace realtimewatch
