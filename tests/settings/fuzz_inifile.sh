#!/bin/sh
# Builds the INI reader's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time; any crash, failed check or
# sanitizer report fails the test.
# Arguments: clang++ build-folder source-root Qt-include-folders(colon-separated) Qt-Core-library
set -eu
CXX=$1
OUT=$2
ROOT=$3
QT_INCLUDES=$4
QT_CORE=$5

BIN="$OUT/fuzz_inifile"
HERE="$ROOT/tests/settings"
SOURCES="$HERE/fuzz_inifile.cpp $ROOT/src/settings/inifile.cpp
         $ROOT/src/settings/filekeeping_unix.cpp $ROOT/src/core/cp1252.cpp
         $ROOT/src/core/intconv.cpp"
HEADERS="$ROOT/src/settings/inifile.h $ROOT/src/settings/filekeeping.h $ROOT/src/core/cp1252.h $ROOT/src/core/intconv.h
         $ROOT/src/core/errors.h"

rebuild=no
[ -x "$BIN" ] || rebuild=yes
for file in $SOURCES $HEADERS "$0"; do
    if [ "$file" -nt "$BIN" ]; then
        rebuild=yes
    fi
done
if [ "$rebuild" = yes ]; then
    includes="-I$ROOT/src"
    old_ifs=$IFS
    IFS=:
    for dir in $QT_INCLUDES; do
        includes="$includes -isystem $dir"
    done
    IFS=$old_ifs
    echo "Building $BIN"
    # shellcheck disable=SC2086
    "$CXX" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined \
        -fno-sanitize-recover=all -DQT_NO_DEBUG $includes $SOURCES "$QT_CORE" -o "$BIN.new"
    mv "$BIN.new" "$BIN"
fi

# New inputs collect in the build folder; the seeds in the source tree stay as they are.
mkdir -p "$OUT/fuzz_corpus"
exec "$BIN" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$OUT/" \
    -dict="$HERE/fuzz_inifile.dict" "$OUT/fuzz_corpus" "$HERE/fuzz_seeds"
