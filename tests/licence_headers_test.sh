#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every source file of ours says its licence in its first lines, as SPDX-License-Identifier:
# AGPL-3.0-or-later: code, scripts, build files, workflows. JUCE, the patches to it, pictures and
# documents are not ours to mark or carry no comments.
# Usage: licence_headers_test.sh REPO
set -u
cd "$1" || exit 1
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    files="$(git ls-files --cached --others --exclude-standard)"
else
    # An unpacked source archive: everything but the fetched and built folders.
    files="$(find . -type f -not -path './third_party/*' -not -path './build*' -not -path './demo/*' -not -path './dist/*' | sed 's|^\./||')"
fi
missing=()
while IFS= read -r file; do
    case "$file" in
        *.cpp | *.h | *.c | *.mm | *.rc | *.map | *.sh | *.py | *.cmake | *.yml | *.supp | *.nsi | *.lua | CMakeLists.txt | */CMakeLists.txt | .ci/run) ;;
        *) continue ;;
    esac
    [[ -f "$file" ]] || continue
    head -n 3 "$file" | grep -q 'SPDX-License-Identifier: AGPL-3.0-or-later' || missing+=("$file")
done <<< "$files"
if ((${#missing[@]} > 0)); then
    printf 'FAIL: no SPDX-License-Identifier: AGPL-3.0-or-later in the first lines of %s\n' "${missing[@]}"
    exit 1
fi
echo "licence headers: every source file has one"
