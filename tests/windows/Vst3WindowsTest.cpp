// SPDX-License-Identifier: AGPL-3.0-or-later
// What Windows itself reads from the module file: the version block and the application manifest.
#include "../Vst3Fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace
{
// Worked out once, before main runs, and shared by both tests.
const std::string modulePath = vst3host::binaryPath (vst3test::bundlePath());

TEST (Vst3WindowsModule, VersionBlockAsExplorerAndHostsReadIt)
{
    DWORD ignored = 0;
    const auto size = GetFileVersionInfoSizeA (modulePath.c_str(), &ignored);
    ASSERT_GT (size, 0u) << modulePath << " has no version block";
    std::vector<char> block (size);
    ASSERT_TRUE (GetFileVersionInfoA (modulePath.c_str(), 0, size, block.data()));

    // VerQueryValueA hands back pointers into `block`, not copies: nothing here is freed, and
    // `block` must outlive every pointer taken from it.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE (VerQueryValueA (block.data(), "\\", reinterpret_cast<void**> (&fixed), &length));
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first, so (3, 0) is 0x00000003: major 0 in the high word, minor
    // 3 in the low.
    EXPECT_EQ (fixed->dwFileVersionMS, MAKELONG (3, 0)) << "file version 0.3";
    EXPECT_EQ (fixed->dwFileVersionLS, MAKELONG (0, 0)) << "file version .0.0";

    struct Translation
    {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    ASSERT_TRUE (VerQueryValueA (block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translations), &length));
    // The length is in bytes: four of them mean exactly one language and code page pair, so index
    // 0 is the only entry.
    ASSERT_EQ (length, sizeof (Translation));
    EXPECT_EQ (translations[0].language, 0x0409);
    EXPECT_EQ (translations[0].codePage, 1252);

    const std::pair<const char*, const char*> strings[] = {
        { "CompanyName", "Brelloc Audio" },
        { "FileDescription", "Ossick Veltrane" },
        { "FileVersion", "0.3.0" },
        { "ProductName", "Ossick Veltrane" },
        { "ProductVersion", "0.3.0" },
    };
    for (const auto& [name, expected] : strings)
    {
        char* value = nullptr;
        // The key's eight hex digits are the pair checked above, language 0409 then code page 1252
        // = 0x04E4; a change to one needs the other changed too.
        const auto key = std::string ("\\StringFileInfo\\040904E4\\") + name;
        ASSERT_TRUE (VerQueryValueA (block.data(), key.c_str(), reinterpret_cast<void**> (&value), &length)) << name;
        EXPECT_STREQ (value, expected) << name;
    }
}

TEST (Vst3WindowsModule, ManifestIsResourceTwoAsADllCarriesIt)
{
    // Mapped as data, the module runs none of its code and loads no dependencies, yet its
    // resources can be found.
    auto* module = LoadLibraryExA (modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE (module, nullptr) << modulePath;
    // Type 24 is RT_MANIFEST; Windows looks for a DLL's manifest under ID 2, an executable's under
    // 1.
    auto* resource = FindResourceA (module, MAKEINTRESOURCEA (2), MAKEINTRESOURCEA (24));
    ASSERT_NE (resource, nullptr) << "no RT_MANIFEST resource 2";
    const auto* bytes = static_cast<const char*> (LockResource (LoadResource (module, resource)));
    // Resource bytes carry no terminating zero, hence the explicit size. The copy has to come
    // before FreeLibrary, which unmaps them.
    const std::string manifest (bytes, SizeofResource (module, resource));
    FreeLibrary (module);

    for (const char* needed : { "level=\"asInvoker\"", "uiAccess=\"false\"", "name=\"Microsoft.Windows.Common-Controls\"",
             "version=\"6.0.0.0\"", "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"" })
        EXPECT_NE (manifest.find (needed), std::string::npos) << needed << " missing from\n" << manifest;
}
} // namespace
