#!/usr/bin/env bash
# Prints the folder that holds what the Windows build needs for PostgreSQL, making it ready
# first: libpq.dll with TLS, the OpenSSL DLLs it loads (libssl-3-x64.dll, libcrypto-3-x64.dll)
# in bin/, and Qt's driver plugin plugins/sqldrivers/qsqlpsql.dll built against the Qt for mingw.
#   scripts/pgsql-mingw.sh QT_MINGW_FOLDER
# Taken from, in order:
#   1. $PGSQL_MINGW_PREFIX, such a folder already made;
#   2. the cache, $XDG_CACHE_HOME/testeserial/pgsql-mingw-<versions> (~/.cache when unset);
#   3. otherwise built into the cache (10 to 20 minutes on 2 cores, once) for x86_64-w64-mingw32
#      from Debian's own source packages: openssl, postgresql-15 (libpq alone) and, for the
#      plugin, qt6-base of the host's Qt tools' version.
# The source versions are fixed here so that the cache's name is known before anything is
# fetched; PGSQL_MINGW_POSTGRESQL and PGSQL_MINGW_OPENSSL name others (Debian versions).
# Messages go to standard error; standard output carries the folder alone.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 QT_MINGW_FOLDER" >&2; exit 2; }
qt=$(realpath -e "$1")

# Bookworm's main archive's versions: the security archive's newer sources answered 404 from
# the network these were chosen on.
pg_debian=${PGSQL_MINGW_POSTGRESQL:-15.18-0+deb12u1}
ssl_debian=${PGSQL_MINGW_OPENSSL:-3.0.20-1~deb12u2}
qt_debian=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
pg_version=${pg_debian%%-*}
ssl_version=${ssl_debian%%-*}
qt_version=${qt_debian%%+*}
name="pgsql-mingw-$pg_version-openssl-$ssl_version-qt-$qt_version"

source "$ROOT/scripts/cache-folder.sh"

usable() {
    [ -f "$1/bin/libpq.dll" ] && [ -f "$1/bin/libssl-3-x64.dll" ] &&
        [ -f "$1/bin/libcrypto-3-x64.dll" ] && [ -f "$1/plugins/sqldrivers/qsqlpsql.dll" ]
}

if [ -n "${PGSQL_MINGW_PREFIX:-}" ]; then
    if ! usable "$PGSQL_MINGW_PREFIX"; then
        echo "PGSQL_MINGW_PREFIX=$PGSQL_MINGW_PREFIX lacks bin/libpq.dll, bin/libssl-3-x64.dll," \
             "bin/libcrypto-3-x64.dll or plugins/sqldrivers/qsqlpsql.dll" >&2
        exit 1
    fi
    cd "$PGSQL_MINGW_PREFIX" && pwd
    exit 0
fi

target="$cache/$name"
if usable "$target"; then
    echo "$target"
    exit 0
fi
if [ ! -f "$qt/lib/cmake/Qt6Sql/Qt6SqlConfig.cmake" ] || [ ! -f "$qt/mingw-toolchain.cmake" ]; then
    echo "$qt holds no Qt for mingw with Qt Sql" >&2
    exit 1
fi

echo "No libpq for mingw in $target: building it from Debian's sources" \
     "(10 to 20 minutes, once)" >&2
mkdir -p "$cache"
# Built beside the cache, so that the finished folder takes its place in one rename.
work=$(mktemp -d "$cache/$name.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
jobs=$(nproc)
log="$work/build.log"
# Each step's output goes to the log, shown (its end) when the step fails.
step() {
    "$@" >>"$log" 2>&1 || { tail -n 60 "$log" >&2; echo "failed: $*" >&2; return 1; }
}

cd "$work"
step "$ROOT/scripts/debian-source.sh" "$work/src" "openssl=$ssl_debian" \
    "postgresql-15=$pg_debian" "qt6-base=$qt_debian"

# OpenSSL: the DLLs libpq loads, and their import libraries.
echo "Building OpenSSL $ssl_version" >&2
tar -xzf "src/openssl_$ssl_version.orig.tar.gz"
cd "openssl-$ssl_version"
step env CC=gcc-posix ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
    shared no-tests --prefix="$stage" --libdir=lib
step make -j"$jobs" build_libs
step make install_dev
cd "$work"

# libpq alone, with TLS through that OpenSSL.
echo "Building libpq $pg_version" >&2
tar -xjf "src/postgresql-15_$pg_version.orig.tar.bz2"
mkdir pg-build && cd pg-build
step "../postgresql-$pg_version/configure" --host=x86_64-w64-mingw32 --prefix="$stage" \
    CC=x86_64-w64-mingw32-gcc-posix --with-openssl --without-readline --without-zlib \
    --without-icu CPPFLAGS="-I$stage/include" LDFLAGS="-L$stage/lib"
for d in src/include src/common src/port src/interfaces/libpq; do
    step make -C "$d" -j"$jobs"
done
step make -C src/include install
step make -C src/interfaces/libpq install
cd "$work"
if ! grep -qx '#define USE_OPENSSL 1' "$stage/include/pg_config.h"; then
    echo "libpq was configured without OpenSSL" >&2
    exit 1
fi

# Qt's PostgreSQL driver: the sqldrivers folder of the same qtbase source is a CMake project of
# its own, built against the installed Qt for mingw.
echo "Building Qt's qsqlpsql plugin" >&2
src_dir="qtbase-everywhere-src-$qt_version/src/plugins/sqldrivers"
tar -xf src/qt6-base_*.orig.tar.xz "$src_dir"
step cmake -S "$src_dir" -B qt-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt/mingw-toolchain.cmake" \
    -DFEATURE_sql_psql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_odbc=OFF \
    -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF \
    -DPostgreSQL_INCLUDE_DIR="$stage/include" -DPostgreSQL_LIBRARY="$stage/lib/libpq.a"
step cmake --build qt-build --parallel "$jobs"
mkdir -p "$stage/plugins/sqldrivers"
cp qt-build/plugins/sqldrivers/qsqlpsql.dll "$stage/plugins/sqldrivers/"
printf 'openssl %s\npostgresql-15 %s\nqt6-base %s\n' "$ssl_debian" "$pg_debian" "$qt_debian" \
    > "$stage/debian-sources.txt"

if ! usable "$stage"; then
    echo "The build left no complete folder in $stage" >&2
    exit 1
fi
rm -rf "$target"
mv "$stage" "$target"
echo "$target"
