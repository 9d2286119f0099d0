#!/usr/bin/env bash
# Installs what is missing (Debian 12 packages) and builds: the Linux build in build/ (unless
# TESTESERIAL_LINUX=OFF), then, unless TESTESERIAL_WINDOWS=OFF (./run), the Windows build in
# build-win/: testeserial.exe, its zip and installer, the test executables that run under Wine
# (TESTESERIAL_WINDOWS_TARGETS names fewer targets), against a Qt for mingw and libpq for mingw
# made ready in the cache first (scripts/qt-mingw.sh, scripts/pgsql-mingw.sh). Sourced by ./run,
# ./test and ./package.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev fonts-dejavu-core
    qt6-translations-l10n               # Qt's own texts (buttons, file dialog) in Portuguese
    libfontconfig-dev                   # fonts looked up early at start
    librsvg2-bin                        # the drawings (SVG) as PNG: the window's icon, the menu's
    clang libclang-rt-14-dev            # fuzzing the settings reader
    g++-mingw-w64-x86-64               # compiling the Windows-only files
    xvfb xdotool x11-utils xauth        # end-to-end tests in a real X server
    at-spi2-core dbus-daemon python3-pyatspi  # end-to-end tests read the window's controls
    imagemagick xterm                   # screenshots (the equipment's panel in xterm)
    libx11-dev libxdamage-dev           # the start-up bench sees the first frame drawn
    python3 python3-jsonschema          # the export files checked against their schema
    libqt6sql6-sqlite libqt6sql6-psql   # the test history: the bench's SQLite, the workshop's server
    postgresql sqlite3 libsqlite3-dev   # the history's tests start a real server; bench/ compares
    poppler-utils                       # the report tests read the text of the PDFs written
    dpkg-dev file scdoc man-db          # the Debian package (./package): shlibdeps, man pages
    lintian desktop-file-utils appstream  # checks of the package, its menu entry and metadata
)
WINDOWS=${TESTESERIAL_WINDOWS:-ON}
if [ "$WINDOWS" != OFF ]; then
    PACKAGES+=(
        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64  # the Windows build
        qt6-base-dev-tools xz-utils         # moc, rcc, uic for it; the Qt for mingw archive
        nsis                                # the installer
        wine wine64                         # the Windows tests (Debian's wine runs 64-bit only)
        tcl                                 # tclsh: Qt's SQLite made from Debian's source
        perl bzip2                          # OpenSSL and libpq built for it
        openssl                             # certificates of the Wine tests' TLS server
    )
fi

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

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
# ./test asks for warnings as errors; ./run keeps whatever the build folder has, so running
# one after the other does not rebuild everything.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ -n "${TESTESERIAL_WERROR:-}" ] && options+=(-DTESTESERIAL_WERROR="$TESTESERIAL_WERROR")
BUILD_WIN="${BUILD_WIN_DIR:-$ROOT/build-win}"
if [ "${TESTESERIAL_LINUX:-ON}" != OFF ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja "${options[@]}" \
          -DTESTESERIAL_WINDOWS_BUILD="$BUILD_WIN" >/dev/null
    cmake --build "$BUILD" --parallel "$(nproc)"
fi

if [ "$WINDOWS" != OFF ]; then
    QT_MINGW="$("$ROOT/scripts/qt-mingw.sh")"
    PGSQL_MINGW="$("$ROOT/scripts/pgsql-mingw.sh" "$QT_MINGW")"
    toolchain="$QT_MINGW/lib/cmake/Qt6/qt.toolchain.cmake"
    # A build folder made against another Qt keeps that one's toolchain: start it afresh.
    if [ -f "$BUILD_WIN/CMakeCache.txt" ] &&
       ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$BUILD_WIN/CMakeCache.txt"; then
        rm -rf "$BUILD_WIN"
    fi
    win_options=(-DCMAKE_BUILD_TYPE=Release)
    [ -n "${TESTESERIAL_WERROR:-}" ] && win_options+=(-DTESTESERIAL_WERROR="$TESTESERIAL_WERROR")
    cmake -S "$ROOT" -B "$BUILD_WIN" -G Ninja "${win_options[@]}" \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DQT_CHAINLOAD_TOOLCHAIN_FILE="$QT_MINGW/mingw-toolchain.cmake" \
          -DTESTESERIAL_PGSQL_MINGW="$PGSQL_MINGW" >/dev/null
    targets=()
    for t in ${TESTESERIAL_WINDOWS_TARGETS:-}; do targets+=(--target "$t"); done
    cmake --build "$BUILD_WIN" --parallel "$(nproc)" "${targets[@]}"
fi
