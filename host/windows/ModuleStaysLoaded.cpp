// SPDX-License-Identifier: AGPL-3.0-or-later
// Built into the Windows modules only: once a host has loaded the module, it stays loaded for the
// rest of the process, as many plug-ins do. The statically linked threads library takes a
// thread-local storage slot at every load and never gives it back (Windows has 1,088, shared by
// everything in the host), and its callbacks at thread exit must never outlive the module's code;
// hosts that unload a plug-in with its last instance, or rescan in process, load it again and again.
#include <windows.h>

namespace
{
bool keepThisModuleLoaded() noexcept
{
    HMODULE self = nullptr;
    return GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
               reinterpret_cast<LPCWSTR> (&keepThisModuleLoaded), &self) != FALSE;
}

// Runs as the module is loaded, before a host can call into it.
[[maybe_unused]] const bool keptLoaded = keepThisModuleLoaded();
} // namespace
