#!/usr/bin/env bash
# Builds the HiGHS static library once from the registry's highspy source
# distribution and caches it outside the work tree, keyed by version.
# Prints the install prefix on its last line.
set -euo pipefail
# The one place that names the release the package is built with.
HIGHS_VERSION="${HIGHS_VERSION:-1.16.0}"
CACHE_ROOT="${RUZADEZE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ruzadeze}"
PREFIX="$CACHE_ROOT/highs-$HIGHS_VERSION"
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi
# Builds started at once (CI builds several configurations side by side)
# take turns: the first builds, the others find it done.
mkdir -p "$CACHE_ROOT"
exec 9>"$CACHE_ROOT/.highs-$HIGHS_VERSION.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi
JOBS="${JOBS:-$(nproc)}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# Fetch the source distribution by its registry record (no metadata build needed).
python3 - "$HIGHS_VERSION" "$WORK" <<'PY' >&2
import hashlib, os, re, sys, urllib.request
version, dest = sys.argv[1], sys.argv[2]
index = os.environ.get("RUZADEZE_INDEX_URL", "https://pypi.org/simple").rstrip("/")
with urllib.request.urlopen(f"{index}/highspy/") as r:
    page = r.read().decode()
name = f"highspy-{version}.tar.gz"
links = [h for h in re.findall(r'href="([^"]+)"', page) if h.split("#")[0].endswith("/" + name)]
if not links:
    sys.exit(f"{name} not found in the package index")
url, _, frag = links[0].partition("#")
with urllib.request.urlopen(url) as r:
    data = r.read()
if frag.startswith("sha256=") and hashlib.sha256(data).hexdigest() != frag[7:]:
    sys.exit(f"{name}: checksum mismatch")
with open(os.path.join(dest, name), "wb") as f:
    f.write(data)
PY
tar -xzf "$WORK"/highspy-"$HIGHS_VERSION".tar.gz -C "$WORK"
SRC="$WORK/highspy-$HIGHS_VERSION"
# The source distribution leaves out the app folder that the top-level build adds.
mkdir -p "$SRC/app"
[ -f "$SRC/app/CMakeLists.txt" ] || : > "$SRC/app/CMakeLists.txt"
# ... and the pkg-config template, which we do not use.
[ -f "$SRC/highs.pc.in" ] || : > "$SRC/highs.pc.in"
rm -rf "$PREFIX"
cmake -S "$SRC" -B "$WORK/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
  -DBUILD_EXAMPLES=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" >&2
cmake --build "$WORK/build" -j "$JOBS" >&2
cmake --install "$WORK/build" >&2
touch "$PREFIX/.complete"
echo "$PREFIX"
