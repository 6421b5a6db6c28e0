#!/bin/sh
# Checks the C++ a change touches: its changed lines against .clang-format
# and the clang-tidy checks of .clang-tidy, with the compile commands of a
# configured build. Untouched code is never reported, so the tree need not
# be reformatted at once.
#
# usage: scripts/check_style.sh [BASE [BUILD_DIR]]
#   BASE: the commit the change is measured from (default: where HEAD left
#         main, or HEAD~1 on main itself); BUILD_DIR: default build
# Needs clang-format and clang-tidy (Debian: clang-format, clang-tidy).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${2:-build}
jobs=${STYLE_JOBS:-8}

if [ $# -ge 1 ]; then
    base=$1
else
    base=$(git merge-base HEAD main 2>/dev/null || true)
    if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then base=HEAD~1; fi
fi

"$root/scripts/setup.sh" clang-format clang-tidy

if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi

sources='\.(cpp|hpp)$'
changed=$(git diff --name-only --diff-filter=AM "$base" -- | grep -E "$sources" || true)
if [ -z "$changed" ]; then
    echo "style: no C++ changed since $(git rev-parse --short "$base")" >&2
    exit 0
fi
echo "style: $(echo "$changed" | wc -l) changed C++ files since $(git rev-parse --short "$base")" >&2

status=0
lines=$(git diff -U0 --no-color "$base" -- $changed | python3 -c '
import json, re, sys
ranges, name = {}, None
for line in sys.stdin:
    if line.startswith("+++ "):
        name = line[6:].strip() if line.startswith("+++ b/") else None
    m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
    if name and m and m.group(2) != "0":
        first = int(m.group(1))
        ranges.setdefault(name, []).append([first, first + int(m.group(2) or 1) - 1])
root = sys.argv[1]
print(json.dumps([{"name": root + "/" + n, "lines": r} for n, r in ranges.items()]))
' "$root")

# Only the changed lines are formatted. clang-format widens a change to the
# whole statement around it (a table of many rows), so only the differences
# that overlap the changed lines are shown; any of them fails.
formatting=$(git diff -U0 --no-color "$base" -- $changed | clang-format-diff -p1 | python3 -c '
import json, re, sys
changed = {r["name"]: r["lines"] for r in json.loads(sys.argv[1])}
root, out, hunk, ranges, header = sys.argv[2], [], [], [], []
def touches(hunk):
    # The lines of the file the hunk replaces (or inserts at), context aside.
    at = int(re.match(r"@@ -(\d+)", hunk[0]).group(1))
    for line in hunk[1:]:
        if line.startswith("-") or line.startswith("+"):
            if any(a <= at <= b for a, b in ranges): return True
        if not line.startswith("+"): at += 1
    return False
def flush():
    global header
    if hunk and touches(hunk):
        out.extend(header + hunk)
        header = []
for line in sys.stdin.read().splitlines():
    if line.startswith("--- "):
        flush()
        hunk, header = [], [line]
        ranges = changed.get(root + "/" + line[4:].split("\t")[0].strip(), [])
    elif line.startswith("+++ "):
        header.append(line)
    elif line.startswith("@@ "):
        flush()
        hunk = [line]
    else:
        hunk.append(line)
flush()
print("\n".join(out))
' "$lines" "$root")
if [ -n "$formatting" ]; then
    echo "$formatting"
    echo "style: the changed lines above differ from .clang-format (clang-format-diff -p1 -i fixes them)" >&2
    status=1
fi

# clang-tidy reads each changed source, and for a changed header the source
# of the same name beside it; only the changed lines of either are reported.
units=$(for f in $changed; do
    case "$f" in *.hpp) f=${f%.hpp}.cpp ;; esac
    [ -f "$f" ] && grep -q "\"file\": \"$root/$f\"" "$build/compile_commands.json" && echo "$f"
done | sort -u)
if [ -n "$units" ]; then
    # shellcheck disable=SC2086
    if ! printf '%s\n' $units | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet \
        --line-filter="$lines" --extra-arg=-Wno-unknown-warning-option >"$build/clang-tidy.log" 2>&1 ||
        grep -E 'warning:|error:' "$build/clang-tidy.log" >/dev/null; then
        grep -v 'warnings generated\|Suppressed\|Use -header-filter\|Use -system-headers' "$build/clang-tidy.log"
        echo "style: clang-tidy reports the above on the changed lines" >&2
        status=1
    fi
fi
[ "$status" -eq 0 ] && echo "style: clean" >&2
exit "$status"
