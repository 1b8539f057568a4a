# Python: builds the wheel of the quorvane module, installs the module from
# python/ into a virtual environment as the README shows, runs its tests
# there (the Dask example on a local cluster of four worker processes and
# on a scheduler and two workers started from the environment's Python
# included; the tool, built here, to compare with), and runs the columns
# benchmark once on a few records. The Debian package python3-quorvane is
# built and tested with the others in the packaging stage.
. "$(dirname "$0")/../lib.sh"
need_packages python3-dev python3-pytest python3-build python3-setuptools python3-wheel \
    python3-venv python3-numpy python3-pandas python3-dask python3-distributed cmake ninja-build g++

scratch=$(mktemp -d /tmp/quorvane-python.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Open to all: a move test runs the module from here as nobody.
chmod 0755 "$scratch"

fail() {
    echo "python: $*" >&2
    return 1
}

echo "== the wheel, warnings as errors"
CFLAGS=-Werror /usr/bin/python3 -m build --no-isolation --wheel \
    --outdir "$scratch/dist" python/ >"$scratch/build.log" 2>&1 ||
    { cat "$scratch/build.log" >&2; false; }
wheel=$(echo "$scratch"/dist/quorvane-*.whl)
listing=$(/usr/bin/python3 -m zipfile -l "$wheel")
for file in quorvane/__init__.py 'quorvane/_quorvane\.cpython-[^ ]*\.so' \
    quorvane/_quorvane.pyi quorvane/py.typed; do
    grep -q "^$file " <<<"$listing" ||
        fail "$(basename "$wheel") lacks $file"
done
echo "$(basename "$wheel")"

echo "== the tool, to compare the module with"
cmake -S . -B "$scratch/tool" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF \
    >"$scratch/tool.log" 2>&1 && cmake --build "$scratch/tool" --target quorvane_cli \
    >>"$scratch/tool.log" 2>&1 || { cat "$scratch/tool.log" >&2; false; }
export QUORVANE_CLI=$scratch/tool/cli/quorvane

echo "== pip install python/ into a virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install -q --no-index --no-build-isolation python/
"$scratch/venv/bin/python" -c \
    'import quorvane, sys; assert quorvane.__file__.startswith(sys.prefix), quorvane.__file__'
"$scratch/venv/bin/python" -m pytest -q -rs python/tests
"$scratch/venv/bin/python" python/bench/bench_columns.py --records 20000 --runs 1
