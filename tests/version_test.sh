#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The version lives in one place, the top project() in CMakeLists.txt: the CHANGELOG's top heading,
# the VST3 module's own description of itself and ossick-render --version all say the same.
# Usage: version_test.sh REPO VST3_BUNDLE RENDER
set -u
repo="$1"
bundle="$2"
render="$3"
version="$(sed -n 's/^project(OssickVeltrane VERSION \([0-9][0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")"
[[ -n "$version" ]] || { echo "FAIL: no version in the top project() of $repo/CMakeLists.txt"; exit 1; }
status=0
check() { # what, its version
    if [[ "$2" != "$version" ]]; then
        echo "FAIL: $1 says \"$2\", the project is $version"
        status=1
    fi
}
check "the CHANGELOG's top heading" "$(sed -n 's/^## \([^ ]*\).*/\1/p' "$repo/CHANGELOG.md" | head -n 1)"
check "the VST3 module's moduleinfo.json" \
    "$(sed -n 's/^  "Version": "\(.*\)",$/\1/p' "$bundle/Contents/Resources/moduleinfo.json" | head -n 1)"
said="$("$render" --version)"
check "ossick-render --version" "$(echo "$said" | head -n 1 | awk '{print $2}')"
# As GNU programs do: the copyright, the licence, and where the source is.
for line in "Copyright (C) 2026 Brelloc Audio" "GNU AGPL version 3 or later" "ossick-veltrane-$version-source.tar.xz"; do
    if [[ "$said" != *"$line"* ]]; then
        echo "FAIL: ossick-render --version does not say \"$line\": $said"
        status=1
    fi
done
echo "version: $version"
exit $status
