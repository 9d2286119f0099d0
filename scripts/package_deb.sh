#!/usr/bin/env bash
# Builds the Debian package dist/testeserial_<version>_amd64.deb: a build of its own, with
# Debian's compiler flags (hardening included), packed by CPack from the same CMake project.
#   DEB_BUILD_DIR  the build folder (build-deb/)   DIST_DIR  where the package goes (dist/)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# What is missing is installed; neither of the usual builds is made.
TESTESERIAL_LINUX=OFF TESTESERIAL_WINDOWS=OFF source "$ROOT/scripts/setup.sh"
BUILD="${DEB_BUILD_DIR:-$ROOT/build-deb}"
DIST="${DIST_DIR:-$ROOT/dist}"

cd "$ROOT" # dpkg-buildflags maps this folder out of the debug information
cppflags="$(dpkg-buildflags --get CPPFLAGS)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DTESTESERIAL_TESTS=OFF \
      -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
rm -rf "$BUILD/cpack"
cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD/cpack" >/dev/null
mkdir -p "$DIST"
for deb in "$BUILD"/cpack/*.deb; do
    mv -f "$deb" "$DIST/"
    echo "$DIST/$(basename "$deb")"
done
