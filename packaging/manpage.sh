#!/bin/sh
# Writes the gzipped man page of a program from its own --help and --version,
# so the page can never disagree with the program.
# usage: manpage.sh OUTPUT.1.gz PROGRAM_DIR PROGRAM "one-line description"
set -eu
out=$1 dir=$2 program=$3 name=$4
tmp="$out.tmp"
# Found on the PATH, the program names itself without the build folder.
PATH="$dir:$PATH" QT_QPA_PLATFORM=offscreen help2man --no-info --section=1 \
    --name="$name" --output="$tmp" "$program"
gzip -9n -c "$tmp" >"$out"
rm -f "$tmp"
