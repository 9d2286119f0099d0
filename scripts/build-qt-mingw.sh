#!/usr/bin/env bash
# Builds the Qt 6 that the Windows build links against: qtbase (Core, Gui, Widgets, Test, the
# Windows platform and style plugins) for x86_64-w64-mingw32 with mingw's posix threads, from
# Debian's own qt6-base source package, against the host's Qt tools of the same version.
#   scripts/build-qt-mingw.sh DEST [ARCHIVE.tar.xz]
# DEST becomes the Qt folder (relocatable; its mingw-toolchain.cmake is the toolchain it was
# built with); ARCHIVE, when given, is a .tar.xz of it for other machines (QT_MINGW_ARCHIVE).
# About 35-45 minutes on 2 cores. The source comes through apt with a deb-src entry made for
# this run only; the system's package lists are not changed.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 DEST [ARCHIVE.tar.xz]" >&2; exit 2; }
dest=$(realpath -m "$1")
archive=${2:+$(realpath -m "$2")}

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
version=${host_version%%+*}
name="qt6-mingw-$version"

work=$(mktemp -d "${TMPDIR:-/tmp}/qt6-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The system's own Debian sources, as source entries.
: > src.sources
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > src.sources
fi
: > src.list
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > src.list
fi
mkdir -p parts lists/partial
cp src.sources parts/debian.sources
cp src.list parts/debian.list
apt_src=(-o "Dir::Etc::SourceList=$work/src.list" -o "Dir::Etc::SourceParts=$work/parts"
         -o "Dir::State::Lists=$work/lists")
apt-get "${apt_src[@]}" update -qq
apt-get "${apt_src[@]}" source --download-only "qt6-base=$host_version"
tar -xf qt6-base_*.orig.tar.xz

cat > toolchain.cmake <<'T'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER   x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
T
mkdir build && cd build
"../qtbase-everywhere-src-$version/configure" \
  -prefix "/opt/$name" -xplatform win32-g++ -qt-host-path /usr \
  -release -shared -nomake examples -nomake tests \
  -no-opengl -no-dbus -no-pkg-config \
  -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
  -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport \
  -no-feature-concurrent -no-feature-tabletevent \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build . --parallel "$(nproc)"
cmake --install . --prefix "$work/stage/$name"
cp "$work/toolchain.cmake" "$work/stage/$name/mingw-toolchain.cmake"
if [ -n "$archive" ]; then
    tar -C "$work/stage" -cJf "$archive" "$name"
    (cd "$(dirname "$archive")" && sha256sum "$(basename "$archive")" > "$archive.sha256")
fi
mkdir -p "$(dirname "$dest")"
rm -rf "$dest"
mv "$work/stage/$name" "$dest"
