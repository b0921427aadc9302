# A throwaway PostgreSQL server for the tests and the benchmark, sourced by both.
#
# korvan_pg_start DIR makes a copy of the server's installation in DIR/install (the programs
# copied, everything else linked), so that an extension installed there with
# DESTDIR=DIR/install is the server's own and the system's installation stays untouched; makes a
# cluster in DIR/data and starts it on a socket in DIR alone, without TCP. Run as root, the
# server runs as the unprivileged user postgres, who then owns DIR. It exports PGHOST, PGPORT and
# PGUSER for the clients, and the server settings given after DIR. korvan_pg_stop stops it.
# PG_CONFIG names the installation (pg_config on PATH by default).

korvan_pg_start() {
    local dir=$1 bindir pkglibdir sharedir as=()
    shift
    KORVAN_PG_DIR=$dir
    bindir=$("${PG_CONFIG:-pg_config}" --bindir)
    pkglibdir=$("${PG_CONFIG:-pg_config}" --pkglibdir)
    sharedir=$("${PG_CONFIG:-pg_config}" --sharedir)
    mkdir -p "$dir/install$bindir" "$dir/install${pkglibdir%/*}" "$dir/install${sharedir%/*}"
    # The server finds its libraries and share folder relative to its own program, which must
    # therefore be a copy, not a link.
    cp "$bindir/postgres" "$bindir/initdb" "$bindir/pg_ctl" "$dir/install$bindir/"
    cp -rs "$pkglibdir" "$dir/install${pkglibdir%/*}/"
    cp -rs "$sharedir" "$dir/install${sharedir%/*}/"
    if [ "$(id -u)" = 0 ]; then
        chown -R postgres: "$dir"
        as=(runuser -u postgres --)
    fi
    KORVAN_PG_AS=("${as[@]}")
    KORVAN_PG_CTL=$dir/install$bindir/pg_ctl
    "${as[@]}" "$dir/install$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
    export PGHOST=$dir PGPORT=5432 PGUSER=postgres
    local options="-c listen_addresses= -k $dir -p $PGPORT -c fsync=off -c synchronous_commit=off"
    for setting in "$@"; do options+=" -c $setting"; done
    "${as[@]}" "$KORVAN_PG_CTL" -D "$dir/data" -l "$dir/server.log" -o "$options" -w start >/dev/null
}

korvan_pg_stop() {
    [ -n "${KORVAN_PG_DIR:-}" ] || return 0
    "${KORVAN_PG_AS[@]}" "$KORVAN_PG_CTL" -D "$KORVAN_PG_DIR/data" -m fast -w stop >/dev/null || true
    KORVAN_PG_DIR=
}
