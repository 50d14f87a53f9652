#!/usr/bin/env bash
# Runs a command against a PostgreSQL server of its own: initdb in a
# temporary folder, the server listening on a Unix socket there only, a
# database "tevo7" for the user "tevo7", then the command with
# TEVO7_TEST_POSTGRES set to that database's URL; the server is stopped and
# the folder removed however the command ends. As root (CI), the server runs
# as the postgres system user, which owns the folder.
# Exits 77 (skipped) when the server's binaries are not installed.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "SKIP: the PostgreSQL server is not installed (no /usr/lib/postgresql/*/bin/initdb);" \
         "scripts/setup.sh installs it" >&2
    exit 77
fi

dir=$(mktemp -d /tmp/tevo7-pg.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    as=(runuser -u postgres --)
fi
stop() {
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap stop EXIT

if ! "${as[@]}" "$bin/initdb" -D "$dir/data" -U tevo7 --auth=trust -E UTF8 >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    exit 1
fi
if ! "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" \
        start >/dev/null; then
    cat "$dir/server.log" >&2
    exit 1
fi
"${as[@]}" "$bin/createdb" -h "$dir" -U tevo7 tevo7

export TEVO7_TEST_POSTGRES="postgresql://tevo7@/tevo7?host=$dir"
status=0
"$@" || status=$?
exit "$status"
