#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The Windows module file as the cross binutils read it: exactly the three VST3 exports, only
# Windows' own DLLs imported (the C++ and GCC runtimes are linked in), and no aligned 256- or
# 512-bit move to or from the stack, which Windows' 16-byte stack alignment would fault on.
# Usage: module_test.sh MODULE.vst3 OBJECTS (the plug-in code's object files, ;-separated)
set -u
module="$1"
IFS=';' read -r -a objects <<< "$2"
objdump=x86_64-w64-mingw32-objdump
status=0
fail() { echo "FAIL: $*"; status=1; }

command -v "$objdump" > /dev/null || { echo "FAIL: $objdump not found (Debian's binutils-mingw-w64-x86-64)"; exit 1; }
headers="$("$objdump" -p "$module")" || { echo "FAIL: cannot read $module"; exit 1; }

exports="$(echo "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NF == 3 && $1 == "[" { print $3 }' | sort | tr '\n' ' ')"
if [[ "$exports" != "ExitDll GetPluginFactory InitDll " ]]; then
    fail "exports are '$exports', not exactly ExitDll GetPluginFactory InitDll"
else
    echo "ok: exports $exports"
fi

# Windows' own libraries; msvcrt.dll is the system's C library, which every MinGW program uses.
system_dlls="advapi32 comctl32 comdlg32 d2d1 d3d11 dbghelp dcomp dwmapi dxgi gdi32 glu32 imm32 kernel32 msvcrt ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winmm wininet ws2_32 vfw32 msvfw32 avifil32 avicap32"
imports="$(echo "$headers" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)"
for dll in $imports; do
    [[ " $system_dlls " == *" ${dll%.dll} "* ]] || fail "imports $dll, which is not part of Windows"
done
echo "imports: $(echo $imports)"
[[ -n "$imports" ]] || fail "no imports read"

# The AVX2 and AVX-512 files' code: an aligned vector move addressed off %rsp or %rbp.
for object in "${objects[@]}"; do
    case "$(basename "$object")" in
        *Avx2*|*Avx512*) ;;
        *) continue ;;
    esac
    aligned="$("$objdump" -d --no-show-raw-insn "$object" | grep -E 'vmova(p[sd]|dq[a-z0-9]*)[[:space:]]+.*%[yz]mm[0-9]+.*\(%r[sb]p\)|vmova(p[sd]|dq[a-z0-9]*)[[:space:]]+[^,]*\(%r[sb]p\)[^,]*,%[yz]mm')"
    if [[ -n "$aligned" ]]; then
        fail "$(basename "$object") moves 256/512-bit values to or from the stack with aligned instructions:"
        echo "$aligned" | head -10
    else
        echo "ok: $(basename "$object") has no aligned wide stack moves"
    fi
done
exit $status
