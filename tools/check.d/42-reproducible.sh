# Reproducible builds: each preset below, built twice from copies of the tree
# in folders of different names (tests/reproducible.sh), installs the same
# bytes; and the builds compared are the preset's own, for its target, as
# the type of their library shows.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ file g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix llvm

# reproducible PRESET TYPE: the preset's two builds give the same bytes, and
# its installed library is a file of TYPE (file -b).
reproducible() {
    local start=$SECONDS out
    echo "== $1"
    out=$(sh tests/reproducible.sh "$1") || { printf '%s\n' "$out"; return 1; }
    printf '%s\n' "$out"
    grep -Eq "/(lib/libquorvane\.so\.[0-9.]+|bin/Quorvane\.dll): $2" <<<"$out" ||
        { echo "reproducible: the library of the preset $1 is not a file of type '$2'" >&2; return 1; }
    echo "== $1: $((SECONDS - start)) s"
}

reproducible ci 'ELF 64-bit LSB shared object, x86-64'
reproducible mingw32 'PE32 executable \(DLL\) \(console\) Intel 80386'
reproducible mingw64 'PE32\+ executable \(DLL\) \(console\) x86-64'
