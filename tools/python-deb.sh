#!/usr/bin/env bash
# Builds the Debian package python3-quorvane, the quorvane Python module for
# Debian's python3, from a copy of the source tree with Debian's hardening
# flags, and prints the path of the package.
#
#   tools/python-deb.sh OUTDIR
#
# Needs python3-dev python3-build python3-setuptools python3-wheel cmake
# ninja-build g++ dpkg-dev binutils.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
python=/usr/bin/python3
package=python3-quorvane
maintainer="Quorvane developers <quorvane@example.org>"

scratch=$(mktemp -d /tmp/quorvane-python-deb.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
umask 022

version=$(sed -n 's/^#define QUORVANE_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/quorvane_version.h")
debversion=$version-1
arch=$(dpkg --print-architecture)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
read -r pymajor pyminor < <("$python" -c 'import sys; print(*sys.version_info[:2])')

# The wheel, from a copy without anyone's build output.
mkdir "$scratch/src"
tar -C "$root" --exclude=./.git --exclude=./build --exclude=./python/build --exclude=./python/dist \
    --exclude='*.egg-info' --exclude=__pycache__ -cf - . | tar -C "$scratch/src" -xf -
(
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    export CXXFLAGS="$CXXFLAGS $CPPFLAGS"  # CMake reads no CPPFLAGS
    "$python" -m build --no-isolation --wheel --outdir "$scratch/dist" "$scratch/src/python"
) >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log" >&2; exit 1; }

# The tree of the package.
tree=$scratch/debian/$package
site=$tree/usr/lib/python3/dist-packages
doc=$tree/usr/share/doc/$package
mkdir -p "$site" "$doc" "$tree/DEBIAN"
"$python" -m zipfile -e "$scratch"/dist/quorvane-"$version"-*.whl "$site"
# The wheel's record of hashes would not match the stripped module; the
# license is in the copyright file.
rm -f "$site/quorvane-$version.dist-info/"{RECORD,LICENSE,top_level.txt}
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$site"/quorvane/_quorvane.*.so

{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: quorvane"
    echo
    echo "Files: *"
    echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")"
    echo "License: Expat"
    # The license text, each line indented and empty lines as " .".
    sed -n '/^Permission/,$p' "$root/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
cat >"$scratch/changelog" <<CHANGELOG
quorvane ($debversion) unstable; urgency=medium

  * The quorvane Python module $version for python3.

 -- $maintainer  $(date -u -R -d "@$epoch")
CHANGELOG
gzip -9n <"$scratch/changelog" >"$doc/changelog.Debian.gz"
mkdir -p "$tree/usr/share/lintian/overrides"
cat >"$tree/usr/share/lintian/overrides/$package" <<'OVERRIDES'
# Built for this project's own machines, not uploaded to Debian: no ITP bug.
python3-quorvane: initial-upload-closes-no-bugs
OVERRIDES

# Bytecode is compiled on installation and removed before removal, as for
# the system's other Python modules.
cat >"$tree/DEBIAN/postinst" <<'SCRIPT'
#!/bin/sh
set -e
if [ "$1" = configure ] && command -v py3compile >/dev/null 2>&1; then
    py3compile -p python3-quorvane
fi
SCRIPT
cat >"$tree/DEBIAN/prerm" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
    py3clean -p python3-quorvane
fi
SCRIPT
chmod 0755 "$tree/DEBIAN/postinst" "$tree/DEBIAN/prerm"

# Depends: the libraries the module links, from dpkg-shlibdeps, and the
# Python version whose ABI the module is built for.
cat >"$scratch/debian/control" <<CONTROL
Source: quorvane

Package: $package
Architecture: any
CONTROL
shlibs=$(cd "$scratch" && dpkg-shlibdeps -O --warnings=0 "$site"/quorvane/_quorvane.*.so)
depends="python3 (>= $pymajor.$pyminor~), python3 (<< $pymajor.$((pyminor + 1))), ${shlibs#shlibs:Depends=}"

cat >"$tree/DEBIAN/control" <<CONTROL
Package: $package
Source: quorvane
Version: $debversion
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)
Depends: $depends
Section: python
Priority: optional
Description: fixed 15-character codes of byte strings for Python 3
 The quorvane module derives a 15-byte code from any byte string: six head
 bytes chosen by the caller and nine decimal digits computed from the
 input. It codes one input, an iterable of many, or a whole column of
 records in one contiguous buffer, and moves files by copy-then-delete,
 raising OSError when a move fails.
CONTROL

(cd "$tree" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum >DEBIAN/md5sums)
find "$tree" -exec touch -h -d "@$epoch" {} +
deb=$out/${package}_${debversion}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
echo "$deb"
