#!/usr/bin/env bash
# Enhances a real photograph end to end: installs the dependencies, builds the
# release tree, lays out the stand-in device root, fetches the public-domain
# astronaut photo from Debian's python3-skimage package, and runs the host tool
# with a faces file for the stand-in face detector.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${LUMIVANE_DEMO_BUILD:-$ROOT/build/release}"
DEMO="$BUILD/demo"
JOBS="${JOBS:-$(nproc)}"

echo "== dependencies"
"$ROOT/scripts/install-deps.sh"

echo "== build ($BUILD)"
cmake -G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$JOBS" --target QXAlgoCamLumivane lumivane_enhance lumivane_device_root vyra_standin stface_fd_api

echo "== device root"
# The stand-in runtime's default super-resolution model is a plain nearest
# 2x; the demo uses its bilinear variant under the model's fixed name.
rm -rf "$DEMO/device_root"
mkdir -p "$DEMO"
cp -a "$BUILD/device_root" "$DEMO/device_root"
SR_DIR="$DEMO/device_root/odm/etc/camera/dizudozov_lumivane/models"
if [ -f "$SR_DIR/RRDBNet_bilinear_sm8750.bin" ]; then
  cp "$SR_DIR/RRDBNet_bilinear_sm8750.bin" "$SR_DIR/RRDBNet_sm8750.bin"
fi

echo "== photograph"
PHOTO="$DEMO/astronaut.png"
if [ ! -s "$PHOTO" ]; then
  TMP="$(mktemp -d)"
  chmod 755 "$TMP"  # apt hands the download to its own user
  trap 'rm -rf "$TMP"' EXIT
  # apt's package lists may not be there yet on a machine that had every
  # build package already.
  (cd "$TMP" && { apt-get download python3-skimage >/dev/null 2>&1 ||
                  { apt-get update -q >/dev/null && apt-get download python3-skimage >/dev/null; }; })
  DEB="$(ls "$TMP"/python3-skimage_*.deb | head -n1)"
  mkdir -p "$TMP/x"
  # Only the one file is taken from the package.
  MEMBER="$(dpkg-deb -c "$DEB" | awk '{print $NF}' | grep '/data/astronaut.png$' | head -n1)"
  if [ -z "$MEMBER" ]; then
    echo "demo: astronaut.png not found in $DEB" >&2
    exit 1
  fi
  dpkg-deb --fsys-tarfile "$DEB" | tar -x -C "$TMP/x" "$MEMBER"
  cp "$TMP/x/$MEMBER" "$PHOTO"
fi

# The astronaut's face in the 512 x 512 photo: left top right bottom roll yaw pitch.
FACES="$DEMO/astronaut.faces"
cat > "$FACES" <<'FACES_EOF'
# left top right bottom roll yaw pitch quality
172 55 280 190 0 0 0 1
FACES_EOF

echo "== enhance"
OUT="$DEMO/astronaut_enhanced.png"
mkdir -p "$DEMO/libs"
LOG="$DEMO/enhance.log"
# The library's own log lines go to stderr on a host; keep them in a file.
if ! LUMIVANE_DEVICE_ROOT="$DEMO/device_root" EGL_PLATFORM=surfaceless \
  "$BUILD/out/lumivane_enhance" -i "$PHOTO" -o "$OUT" --faces "$FACES" \
  --iso 100 --exposure 0.01 --zoom 1.0 --libpath "$DEMO/libs" 2> "$LOG"; then
  tail -n 20 "$LOG" >&2
  echo "demo: the host tool failed; full log in $LOG" >&2
  exit 1
fi

echo
echo "Result: $OUT (input: $PHOTO, library log: $LOG)"
