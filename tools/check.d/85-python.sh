# Python: builds the wheel of the quorvane module, installs the module from
# python/ into a virtual environment as the README shows, runs its tests
# there (the Dask example on a local cluster of four worker processes
# included), builds the Debian package python3-quorvane, checks it with
# lintian and runs the tests once more against the package's files.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. tools/lib.sh
need_packages python3-dev python3-pytest python3-build python3-setuptools python3-wheel \
    python3-venv python3-numpy python3-dask python3-distributed lintian cmake ninja-build g++ \
    dpkg-dev binutils

python_stage_scratch=$(mktemp -d /tmp/quorvane-python.XXXXXX)
trap 'rm -rf "$python_stage_scratch"' EXIT
# Open to all: a move test runs the module from here as nobody.
chmod 0755 "$python_stage_scratch"

python_stage_fail() {
    echo "python: $*" >&2
    return 1
}

echo "== the wheel, warnings as errors"
CFLAGS=-Werror /usr/bin/python3 -m build --no-isolation --wheel \
    --outdir "$python_stage_scratch/dist" python/ >"$python_stage_scratch/build.log" 2>&1 ||
    { cat "$python_stage_scratch/build.log" >&2; false; }
python_stage_wheel=$(echo "$python_stage_scratch"/dist/quorvane-*.whl)
python_stage_listing=$(/usr/bin/python3 -m zipfile -l "$python_stage_wheel")
for python_stage_file in quorvane/__init__.py 'quorvane/_quorvane\.cpython-[^ ]*\.so' \
    quorvane/_quorvane.pyi quorvane/py.typed; do
    grep -q "^$python_stage_file " <<<"$python_stage_listing" ||
        python_stage_fail "$(basename "$python_stage_wheel") lacks $python_stage_file"
done
echo "$(basename "$python_stage_wheel")"

echo "== pip install python/ into a virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$python_stage_scratch/venv"
"$python_stage_scratch/venv/bin/python" -m pip install -q --no-index --no-build-isolation python/
"$python_stage_scratch/venv/bin/python" -c \
    'import quorvane, sys; assert quorvane.__file__.startswith(sys.prefix), quorvane.__file__'
"$python_stage_scratch/venv/bin/python" -m pytest -q -rs python/tests

echo "== python3-quorvane"
python_stage_deb=$(tools/python-deb.sh "$python_stage_scratch/deb")
python_stage_depends=$(dpkg-deb -f "$python_stage_deb" Depends)
[[ "$python_stage_depends" == "python3 (>= 3."*"libc6 (>= "* ]] ||
    python_stage_fail "Depends is '$python_stage_depends'"
echo "$(basename "$python_stage_deb"): Depends: $python_stage_depends"
lintian --fail-on error,warning "$python_stage_deb"
dpkg-deb -x "$python_stage_deb" "$python_stage_scratch/root"
PYTHONPATH=$python_stage_scratch/root/usr/lib/python3/dist-packages /usr/bin/python3 -m pytest -q -rs \
    -m "not dask" python/tests

rm -rf "$python_stage_scratch"
trap - EXIT
unset -f python_stage_fail
unset python_stage_scratch python_stage_wheel python_stage_listing python_stage_file \
    python_stage_deb python_stage_depends
