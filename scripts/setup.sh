#!/usr/bin/env bash
# Installs what is missing (Debian 12 packages) and builds. Sourced by ./run and ./test.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev fonts-dejavu-core
    libqt6svg6 qt6-svg-dev              # SVG pictures: the menu's, the window's icon
    librsvg2-bin                        # the window's icon as PNG at the sizes it is shown
    clang libclang-rt-14-dev            # fuzzing the settings reader
    g++-mingw-w64-x86-64               # compiling the Windows-only files
    xvfb xdotool x11-utils xauth        # end-to-end tests in a real X server
    at-spi2-core dbus-daemon python3-pyatspi  # end-to-end tests read the window's controls
    imagemagick xterm                   # screenshots (the equipment's panel in xterm)
    libx11-dev libxdamage-dev           # the start-up bench sees the first frame drawn
    python3
    dpkg-dev file scdoc man-db          # the Debian package (./package): shlibdeps, man pages
    lintian desktop-file-utils appstream  # checks of the package, its menu entry and metadata
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ./package builds in a folder of its own: it only needs what is installed.
if [ -n "${TESTESERIAL_SETUP_ONLY:-}" ]; then
    return 0
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
# ./test asks for warnings as errors; ./run keeps whatever the build folder has, so running
# one after the other does not rebuild everything.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -n "${TESTESERIAL_WERROR:-}" ] && options+=(-DTESTESERIAL_WERROR="$TESTESERIAL_WERROR")
cmake -S "$ROOT" -B "$BUILD" -G Ninja "${options[@]}" >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
