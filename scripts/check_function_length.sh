#!/bin/sh
# Lists the functions of the tree longer than 80 lines (comments and blank
# lines included), by clang-tidy's readability-function-size over the
# compile commands of a configured build, the files checked in parallel.
# Functions in scripts/function_length_allowlist.txt (tables and bindings)
# are left out. Exits 1 when any other function is listed.
#
# usage: scripts/check_function_length.sh [BUILD_DIR]   (default build)
#   LENGTH_JOBS: files checked at once (default 5)
# Needs clang-tidy (Debian: clang-tidy).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
jobs=${LENGTH_JOBS:-5}
allowlist="$root/scripts/function_length_allowlist.txt"

"$root/scripts/setup.sh" clang-tidy
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
build=$(cd "$build" && pwd)

folders='app|batch|bench|common|device|docs|fuzz|include|keyframes|lib|python|scenes|score|shots|tests|video'
config="{Checks: '-*,readability-function-size',
 CheckOptions: [{key: readability-function-size.LineThreshold, value: 80}],
 HeaderFilterRegex: '^$root/($folders)/'}"

# The tree's own sources (not those a build generates), each once.
python3 -c '
import json, os, sys
root, build = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root + "/") and not path.startswith(build + "/") and path not in seen:
        seen.add(path)
        print(path)
' "$root" "$build" >"$build/function_length_files.txt"

# clang-tidy's warning and its note with the count, as one line each:
# path:line: name: N lines. A header's functions are met once per source.
found=$(xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet --config="$config" \
            <"$build/function_length_files.txt" 2>/dev/null |
        python3 -c '
import re, sys
root = sys.argv[1] + "/"
rows, name = set(), None
for line in sys.stdin:
    w = re.match(r"(\S+?):(\d+):\d+: warning: function (.+) exceeds recommended size", line)
    if w:
        name = (w.group(1).replace(root, "", 1), int(w.group(2)), w.group(3).strip("\x27"))
        continue
    n = re.search(r"note: (\d+) lines including whitespace", line)
    if n and name:
        rows.add(name + (int(n.group(1)),))
        name = None
for path, line, function, lines in sorted(rows):
    print(f"{path}:{line}: {function}: {lines} lines")
' "$root")

status=0
echo "$found" | while IFS= read -r row; do
    [ -n "$row" ] || continue
    path=${row%%:*}
    function=$(echo "$row" | sed 's/^[^:]*:[0-9]*: \(.*\): [0-9]* lines$/\1/')
    if grep -v '^#' "$allowlist" | grep -qxF "$path $function"; then
        echo "allowed: $row"
    else
        echo "$row"
    fi
done
over=$(echo "$found" | while IFS= read -r row; do
    [ -n "$row" ] || continue
    path=${row%%:*}
    function=$(echo "$row" | sed 's/^[^:]*:[0-9]*: \(.*\): [0-9]* lines$/\1/')
    grep -v '^#' "$allowlist" | grep -qxF "$path $function" || echo "$row"
done | wc -l)
if [ "$over" -gt 0 ]; then
    echo "function length: $over functions over 80 lines outside the allowlist" >&2
    status=1
else
    echo "function length: none over 80 lines outside the allowlist" >&2
fi
exit $status
