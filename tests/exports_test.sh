#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Each built binary exports exactly what its format needs, and nothing a host's or another
# plug-in's symbols of the same name could collide with.
# Usage: exports_test.sh VST3_MODULE LV2_LIBRARY STANDALONE CLAP_PLUGIN
set -u
status=0

# check LABEL FILE EXPECTED...: the defined dynamic symbols of FILE are exactly EXPECTED, leaving
# out copies of a shared library's own data, which carry that library's version (name@VERSION),
# and, in the sanitizer builds, the sanitizer runtime's own symbols.
check() {
    local label="$1" file="$2"
    shift 2
    local symbols actual expected
    if ! symbols="$(nm -D --defined-only --format=posix "$file")"; then
        echo "FAIL ($label): cannot read the symbols of $file"
        status=1
        return
    fi
    actual="$(echo "$symbols" | awk '{ print $1 }' | grep -v -e '@' -e '^__\(asan\|ubsan\|lsan\|tsan\|sanitizer\)_' | sort)"
    expected="$(printf '%s\n' "$@" | sed '/^$/d' | sort)"
    if [[ "$actual" != "$expected" ]]; then
        echo "FAIL ($label): exports differ from the expected set"
        diff <(echo "$expected") <(echo "$actual") | head -40
        status=1
    else
        echo "ok ($label): $(echo "$actual" | wc -l) exports: $(echo $actual)"
    fi
}

check "VST3 module" "$1" GetPluginFactory ModuleEntry ModuleExit
check "LV2 plug-in" "$2" lv2_descriptor lv2ui_descriptor
check "CLAP plug-in" "$4" clap_entry
# An executable exports only the linker's own end-of-section markers (and the copies above).
check "standalone" "$3" __bss_start _edata _end
exit $status
