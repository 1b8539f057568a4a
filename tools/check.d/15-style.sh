# The layout of the C and C++ code (.clang-format) in the folders named
# below, and the checks of .clang-tidy on the product code, compiled as the
# ci build compiles it (its compile_commands.json). Fails on any change
# clang-format would make and on any finding of clang-tidy.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ clang-format-14 clang-tidy-14 libgtest-dev libgmock-dev \
    libssl-dev pkg-config

# The folders kept in the layout of .clang-format: the product code. The
# tests are left as they are written, since their tables of cases read one
# case a line and the layout tool breaks a wrapped row into one item a line.
format_folders=(digest derivation module include fileops cli bench python/ext)
# The product code that clang-tidy checks: every source of these folders
# that the ci build compiles, and the project's headers they include.
tidy_folders=(digest derivation module fileops cli)

sources() {
    find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort
}

echo "== clang-format: ${format_folders[*]}"
sources "${format_folders[@]}" | xargs clang-format-14 --dry-run -Werror

echo "== clang-tidy: ${tidy_folders[*]}"
[ -f build/ci/compile_commands.json ] || cmake --preset ci >/dev/null
compiled=$(sed -n "s|^ *\"file\": \"$PWD/\(.*\)\",\?\$|\1|p" build/ci/compile_commands.json | sort -u)
checked=$(comm -12 <(echo "$compiled") <(sources "${tidy_folders[@]}" | grep '\.cpp$'))
[ -n "$checked" ] || { echo "style: build/ci/compile_commands.json names none of the sources" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "$checked" | xargs -P "$(nproc)" -n 1 clang-tidy-14 -p build/ci --quiet >"$log" 2>&1 || true
if grep -q 'error:\|warning:' "$log"; then
    cat "$log" >&2
    exit 1
fi
echo "$(echo "$checked" | wc -l) files, no findings"
