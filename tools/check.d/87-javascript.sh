# JavaScript: builds the WebAssembly modules (the wasm preset), checks that
# they import nothing, runs the package's tests with Node's test runner
# against the native tool, packs the npm package, installs the tarball into
# a scratch project and uses it from an ES module and from CommonJS, and
# computes the worked examples in headless Chromium driven by
# playwright-core (from npm, into the scratch folder; the browser is
# Debian's); and the benchmark on fewer records, to see that it runs. The
# page's screenshot and the benchmark's table go to
# build/check-logs/87-javascript/.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 \
    libclang-rt-14-dev-wasm32 chromium
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    need_packages nodejs npm
fi

scratch=$(mktemp -d /tmp/quorvane-js.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
logs=build/check-logs/87-javascript
mkdir -p "$logs"

fail() {
    echo "javascript: $*" >&2
    return 1
}

echo "== the native tool and library, for the expected codes and the benchmark"
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane_cli quorvane >/dev/null
tool=$PWD/build/release/cli/quorvane

echo "== the WebAssembly modules (cmake --preset wasm)"
cmake --preset wasm >/dev/null
cmake --build --preset wasm >/dev/null
node --input-type=module -e '
    import { readFileSync } from "node:fs";
    for (const file of ["js/quorvane.wasm", "js/quorvane-simd.wasm"]) {
        const bytes = readFileSync(file);
        const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
        if (imports.length) throw new Error(`${file} imports ${JSON.stringify(imports)}`);
        console.log(`${file}: ${bytes.length} bytes, no imports`);
    }'

echo "== node --test"
(cd js && node tools/prepare.mjs && QUORVANE_TOOL=$tool node --test test/*.test.mjs) \
    >"$logs/node-test.log" 2>&1 || { cat "$logs/node-test.log" >&2; false; }
grep -E '^# (pass|fail|skipped)' "$logs/node-test.log"
! grep -q '^# skipped [1-9]' "$logs/node-test.log" || fail "tests were skipped"

echo "== npm pack"
version=$(cmake -P cmake/QuorvaneVersion.cmake)
(cd js && npm pack --silent --pack-destination "$scratch") >/dev/null
tarball=$scratch/quorvane-$version.tgz
[ -f "$tarball" ] || fail "npm pack made no quorvane-$version.tgz: $(ls "$scratch")"
listing=$(tar -tzf "$tarball")
for file in package/package.json package/LICENSE package/README.md package/quorvane.mjs \
    package/quorvane.cjs package/quorvane.d.ts package/quorvane.wasm package/quorvane-simd.wasm; do
    grep -qx "$file" <<<"$listing" || fail "$(basename "$tarball") lacks $file"
done
echo "$(basename "$tarball"): $(wc -l <<<"$listing") files"

echo "== npm install of the tarball into a scratch project, used from ESM and CommonJS"
mkdir "$scratch/app"
cp "$tarball" "$scratch/app/"
(
    cd "$scratch/app"
    npm init -y >/dev/null
    npm install --silent --no-audit --no-fund "./quorvane-$version.tgz"
    cat >esm.mjs <<'JS'
import { load, codeText, columnCodes } from 'quorvane';
const engine = await load();
const column = columnCodes('123456789012345', new Int32Array([0, 15]), '654321');
console.log(engine, codeText('123456789012345', '654321'), Buffer.from(column).toString('latin1'));
JS
    cat >cjs.cjs <<'JS'
const quorvane = require('quorvane');
quorvane.load({ simd: false }).then((engine) => {
  console.log(engine, quorvane.codeText('123456789012345', '654321'),
              Buffer.from(quorvane.codes(['123456789012345'], '654321')[0]).toString('latin1'));
});
JS
    esm=$(node esm.mjs)
    cjs=$(node cjs.cjs)
    echo "ESM: $esm; CommonJS: $cjs"
    [[ "$esm" == *" 654321792703274 654321792703274" ]] || { echo "javascript: ESM gave $esm" >&2; exit 1; }
    [ "$cjs" = "scalar 654321792703274 654321792703274" ] || { echo "javascript: CommonJS gave $cjs" >&2; exit 1; }
)

echo "== the worked examples in headless Chromium"
(
    cd "$scratch/app"
    npm install --silent --no-audit --no-fund --no-save playwright-core@1
    node "$OLDPWD/js/test/browser/run.mjs" "$scratch/app/node_modules/quorvane" "$OLDPWD/$logs/browser.png"
)

echo "== js/bench on 100,000 records (the table: $logs/bench.md)"
cc -O2 -Wall -Werror -o "$scratch/native" js/bench/native.c -Iinclude -Lbuild/release -lquorvane \
    -Wl,-rpath,"$PWD/build/release"
node js/bench/bench.mjs 100000 "$scratch/native" | tee "$logs/bench.md"
