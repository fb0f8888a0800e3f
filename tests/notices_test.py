#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The third-party notices hold what each shipped binary holds: every component found in a binary
(by a string its code carries, or by a library it loads) is named in that binary's row of
THIRD-PARTY-NOTICES, and every licence a component names is there in full (AGPL-3.0 in LICENSE).
A library the notices do not know fails the test.

Usage: tests/notices_test.py NOTICES "LABEL=BINARY"...
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Bytes a component's code leaves in a binary, stripped or not, and the components they show.
MARKERS = [
    (b"JUCE v8", ["JUCE"]),
    (b"N9Steinberg", ["VST3 SDK"]),
    (b"HB_SHAPER_LIST", ["HarfBuzz", "SheenBidi"]),
    (b"lv2_descriptor", ["LV2"]),
    (b"clap.plugin-factory", ["CLAP"]),
    (b"skin_png", ["EB Garamond"]),
    (b"libpng version", ["libpng"]),
    (b"libjpeg-turbo", ["libjpeg-turbo"]),
    (b"Jean-loup Gailly", ["zlib"]),
    (b"winpthread", ["winpthreads"]),
    (b"St9exception", ["GCC runtime libraries"]),
    (b"reference libFLAC", ["FLAC"]),
    (b"Xiph.Org libVorbis", ["Vorbis", "Ogg"]),
]

# Libraries a Linux binary loads, by the name before ".so".
LINUX_LIBRARIES = {
    "libpng16": "libpng", "libjpeg": "libjpeg-turbo", "libz": "zlib", "libfontconfig": "Fontconfig",
    "libfreetype": "FreeType", "libasound": "ALSA library", "libFLAC": "FLAC", "libogg": "Ogg",
    "libvorbis": "Vorbis", "libvorbisenc": "Vorbis", "libvorbisfile": "Vorbis",
    "libstdc++": "GCC runtime libraries", "libgcc_s": "GCC runtime libraries",
    "libc": "GNU C Library", "libm": "GNU C Library", "libdl": "GNU C Library", "libpthread": "GNU C Library",
    "librt": "GNU C Library", "ld-linux-x86-64": "GNU C Library", "ld-linux-aarch64": "GNU C Library",
}

# Windows' own DLLs; any other DLL (a MinGW runtime left dynamic, say) is a component to ship.
WINDOWS_SYSTEM = {
    "advapi32", "bcrypt", "comctl32", "comdlg32", "crypt32", "d2d1", "d3d11", "dbghelp", "dcomp", "dwmapi",
    "dwrite", "dxgi", "gdi32", "glu32", "imm32", "kernel32", "msvcrt", "ntdll", "ole32", "oleaut32",
    "opengl32", "rpcrt4", "setupapi", "shell32", "shlwapi", "user32", "uxtheme", "version", "wininet",
    "winmm", "ws2_32",
}


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def loaded_libraries(binary):
    """The libraries the binary names for the loader: NEEDED entries or imported DLLs."""
    data = binary.read_bytes()[:4]
    tools = ["objdump"] if data.startswith(b"\x7fELF") else ["x86_64-w64-mingw32-objdump", "objdump"]
    tool = next((t for t in tools if shutil.which(t)), None)
    if tool is None:
        fail(f"no {' or '.join(tools)} to read {binary}")
    dump = subprocess.run([tool, "-p", str(binary)], capture_output=True, text=True)
    if dump.returncode != 0:
        fail(f"{tool} cannot read {binary}: {dump.stderr.strip()}")
    if data.startswith(b"\x7fELF"):
        names = re.findall(r"^\s*NEEDED\s+(\S+)", dump.stdout, re.M)
        return [("linux", name.split(".so")[0]) for name in names]
    names = re.findall(r"DLL Name:\s*(\S+)", dump.stdout)
    return [("windows", re.sub(r"\.dll$", "", name, flags=re.I).lower()) for name in names]


def parse_notices(text):
    rows = {}
    for label, inside, linked in re.findall(r"^\* (.+)\n  compiled in: (.*)\n  linked: (.*)$", text, re.M):
        rows[label] = {c.strip() for c in (inside + "," + linked).split(",") if c.strip()}
    licences = {name: re.split(r"\s+and\s+", lic.strip())
                for name, lic in re.findall(r"^## (.+)\n(?:.*\n){1,3}?Licence: (.+)$", text, re.M)}
    texts = {}
    for match in re.finditer(r"^### Licence text: (\S+)\n", text, re.M):
        following = text[match.end():]
        end = re.search(r"^### Licence text: ", following, re.M)
        texts[match.group(1)] = following[:end.start() if end else len(following)]
    return rows, licences, texts


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    notices = Path(sys.argv[1])
    rows, licences, texts = parse_notices(notices.read_text())
    problems = []

    for component, names in licences.items():
        for licence in names:
            if licence == "AGPL-3.0":
                agpl = notices.with_name("LICENSE")
                if not agpl.is_file() or "GNU AFFERO GENERAL PUBLIC LICENSE" not in agpl.read_text()[:200]:
                    problems.append(f"{component} is under AGPL-3.0, but {agpl} does not hold its text")
            elif len(texts.get(licence, "").strip()) < 200:
                problems.append(f"{component} names the licence {licence}, whose text is not in the notices")

    for argument in sys.argv[2:]:
        label, _, path = argument.partition("=")
        binary = Path(path)
        if not binary.is_file():
            fail(f"{label}: no binary at {binary}")
        if label not in rows:
            problems.append(f"the notices have no row for the {label}")
            continue
        found = {}
        content = binary.read_bytes()
        for marker, components in MARKERS:
            if marker in content:
                for component in components:
                    found.setdefault(component, f"its code (\"{marker.decode()}\")")
        for kind, library in loaded_libraries(binary):
            component = LINUX_LIBRARIES.get(library) if kind == "linux" else (
                "Windows system libraries" if library in WINDOWS_SYSTEM or library.startswith("api-ms-win-") else None)
            if component is None:
                problems.append(f"the {label} loads {library}, which the notices do not know")
                continue
            found.setdefault(component, f"the library {library}")
        if "JUCE" not in found:
            problems.append(f"the {label} at {binary} shows no sign of JUCE: is it the right file?")
        for component, evidence in sorted(found.items()):
            if component not in rows[label]:
                problems.append(f"the {label} holds {component} ({evidence}), which its row of the notices does not name")
            elif component not in licences:
                problems.append(f"{component} has no section with its licence in the notices")
        print(f"{label}: {', '.join(sorted(found))}")

    for problem in problems:
        print(f"FAIL: {problem}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
