#!/usr/bin/env bash
# Builds the Qt 6 that the Windows build links against: qtbase (Core, Gui, Widgets, Sql with its
# SQLite driver, Test, the Windows platform and style plugins) for x86_64-w64-mingw32 with
# mingw's posix threads, from Debian's own qt6-base source package, against the host's Qt tools
# of the same version. The PostgreSQL driver is built apart, with libpq (scripts/pgsql-mingw.sh).
#   scripts/build-qt-mingw.sh DEST [ARCHIVE.tar.xz]
# DEST becomes the Qt folder (relocatable; its mingw-toolchain.cmake is the toolchain it was
# built with); ARCHIVE, when given, is a .tar.xz of it for other machines (QT_MINGW_ARCHIVE).
# About 35-45 minutes on 2 cores. The sources come through apt (scripts/debian-source.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 DEST [ARCHIVE.tar.xz]" >&2; exit 2; }
dest=$(realpath -m "$1")
archive=${2:+$(realpath -m "$2")}

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
version=${host_version%%+*}
name="qt6-mingw-$version"

work=$(mktemp -d "${TMPDIR:-/tmp}/qt6-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$ROOT/scripts/debian-source.sh" "$work/src" "qt6-base=$host_version" sqlite3
tar -xf src/qt6-base_*.orig.tar.xz
# Debian's qt6-base source leaves out the SQLite Qt bundles: the amalgamation is made from
# Debian's own sqlite3 source (its configure, then `make sqlite3.c`, which needs tclsh) and put
# where Qt looks for it.
mkdir -p sqlite/build
tar -C sqlite --strip-components=1 -xf src/sqlite3_*.orig.tar.xz
(cd sqlite/build && ../configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
sqlite_dir="qtbase-everywhere-src-$version/src/3rdparty/sqlite"
mkdir -p "$sqlite_dir"
cp sqlite/build/sqlite3.c sqlite/build/sqlite3.h "$sqlite_dir/"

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
  -no-feature-network -no-feature-xml -no-feature-printsupport \
  -feature-sql -sql-sqlite -qt-sqlite -no-sql-psql -no-sql-odbc -no-sql-mysql \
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
