#!/usr/bin/env bash
# Prints the folder of the Qt 6 for mingw (x86_64-w64-mingw32) that the Windows build links
# against, making it ready first. Taken from, in order:
#   1. $QT_MINGW_PREFIX, a Qt already unpacked or installed;
#   2. $QT_MINGW_ARCHIVE, a .tar.xz made by scripts/build-qt-mingw.sh, unpacked into the cache
#      (checked against the .sha256 beside it when there is one);
#   3. the cache, $XDG_CACHE_HOME/testeserial/qt6-mingw-<version> (~/.cache when unset);
#   4. otherwise built into the cache from Debian's qt6-base source (about 40 minutes, once).
# Messages go to standard error; standard output carries the folder alone.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The cross-built Qt must match the host's tools (moc, rcc, uic) exactly.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
version=${host_version%%+*}
name="qt6-mingw-$version"
source "$ROOT/scripts/cache-folder.sh"

# A Qt made before the test history had no Qt Sql: it is made again.
usable() {
    [ -f "$1/lib/cmake/Qt6/qt.toolchain.cmake" ] && [ -f "$1/mingw-toolchain.cmake" ] &&
        [ -f "$1/lib/cmake/Qt6Sql/Qt6SqlConfig.cmake" ] &&
        [ -f "$1/plugins/sqldrivers/qsqlite.dll" ]
}

if [ -n "${QT_MINGW_PREFIX:-}" ]; then
    if ! usable "$QT_MINGW_PREFIX"; then
        echo "QT_MINGW_PREFIX=$QT_MINGW_PREFIX holds no Qt for mingw with Qt Sql" \
             "(lib/cmake/Qt6/qt.toolchain.cmake, mingw-toolchain.cmake, lib/cmake/Qt6Sql," \
             "plugins/sqldrivers/qsqlite.dll)" >&2
        exit 1
    fi
    cd "$QT_MINGW_PREFIX" && pwd
    exit 0
fi

mkdir -p "$cache"
target="$cache/$name"
stamp="$target/.archive-sha256"

if [ -n "${QT_MINGW_ARCHIVE:-}" ]; then
    archive=$(realpath -e "$QT_MINGW_ARCHIVE")
    sum=$(sha256sum "$archive" | cut -d' ' -f1)
    if [ -f "$archive.sha256" ] && [ "$(cut -d' ' -f1 "$archive.sha256")" != "$sum" ]; then
        echo "$archive does not match $archive.sha256" >&2
        exit 1
    fi
    if ! usable "$target" || [ "$(cat "$stamp" 2>/dev/null)" != "$sum" ]; then
        echo "Unpacking $archive into $cache" >&2
        work=$(mktemp -d "$cache/unpack.XXXXXX")
        trap 'rm -rf "$work"' EXIT
        tar -C "$work" -xJf "$archive"
        if ! usable "$work/$name"; then
            echo "$archive does not unpack to a $name folder with a Qt for mingw and Qt Sql" >&2
            exit 1
        fi
        echo "$sum" > "$work/$name/.archive-sha256"
        rm -rf "$target"
        mv "$work/$name" "$target"
    fi
elif ! usable "$target"; then
    echo "No Qt for mingw in $target: building it from Debian's qt6-base source" \
         "(about 40 minutes, once)" >&2
    "$ROOT/scripts/build-qt-mingw.sh" "$target" >&2
fi
echo "$target"
