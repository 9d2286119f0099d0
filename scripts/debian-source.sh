#!/usr/bin/env bash
# Downloads Debian source packages into a folder, through apt with deb-src entries made from the
# system's own Debian sources for this run only; the system's package lists are not changed.
#   scripts/debian-source.sh DIR PACKAGE[=VERSION]...
# Leaves each package's .dsc, orig tarball(s) and Debian tarball in DIR (unpacked by the caller).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DIR PACKAGE[=VERSION]..." >&2; exit 2; }
dir=$(realpath -m "$1")
shift
mkdir -p "$dir"
apt_dir=$(mktemp -d "$dir/apt.XXXXXX")
trap 'rm -rf "$apt_dir"' EXIT

: > "$apt_dir/src.list"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > "$apt_dir/src.list"
fi
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        > "$apt_dir/parts/debian.sources"
fi
apt_src=(-o "Dir::Etc::SourceList=$apt_dir/src.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
         -o "Dir::State::Lists=$apt_dir/lists")
apt-get "${apt_src[@]}" update -qq
cd "$dir"
apt-get "${apt_src[@]}" source --download-only "$@"
