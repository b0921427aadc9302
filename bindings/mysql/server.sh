# A throwaway MariaDB server for the tests, sourced by bindings/mysql/test and bench scripts.
#
# korvan_mariadb_start DIR [OPTION]... makes a data folder in DIR/data with mariadb-install-db and
# starts mariadbd with no option files, its socket, port, plugin folder and logs all in DIR; as root,
# the server runs as the unprivileged user mysql, who then owns DIR. Root logs in with no password
# (this server is the test's alone, listening on 127.0.0.1). It exports KORVAN_MARIADB_SOCKET and
# KORVAN_MARIADB_PORT and the options given after DIR go to mariadbd. korvan_mariadb_stop stops it.

korvan_mariadb_start() {
    local dir=$1 as=() port
    shift
    KORVAN_MARIADB_DIR=$dir
    mkdir -p "$dir/data" "$dir/plugin" "$dir/tmp"
    if [ "$(id -u)" = 0 ]; then
        chown -R mysql: "$dir"
        as=(--user=mysql)
    fi
    mariadb-install-db --no-defaults "${as[@]}" --datadir="$dir/data" --auth-root-authentication-method=normal \
        --skip-test-db >"$dir/install-db.log" 2>&1 || { cat "$dir/install-db.log"; return 1; }
    # A free port, asked of the kernel; the server takes it at once.
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    export KORVAN_MARIADB_SOCKET=$dir/mariadb.sock KORVAN_MARIADB_PORT=$port
    mariadbd --no-defaults "${as[@]}" --datadir="$dir/data" --socket="$KORVAN_MARIADB_SOCKET" --port="$port" \
        --bind-address=127.0.0.1 --plugin-dir="$dir/plugin" --tmpdir="$dir/tmp" --pid-file="$dir/mariadb.pid" \
        --log-error="$dir/error.log" --skip-log-bin --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci "$@" &
    KORVAN_MARIADB_PID=$!
    local i
    for i in $(seq 300); do
        mariadb-admin --socket="$KORVAN_MARIADB_SOCKET" -uroot ping >/dev/null 2>&1 && return 0
        kill -0 "$KORVAN_MARIADB_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "mariadbd did not start:"
    cat "$dir/error.log"
    return 1
}

korvan_mariadb_stop() {
    [ -n "${KORVAN_MARIADB_DIR:-}" ] || return 0
    mariadb-admin --socket="$KORVAN_MARIADB_SOCKET" -uroot shutdown >/dev/null 2>&1 || kill "$KORVAN_MARIADB_PID" 2>/dev/null || true
    wait "$KORVAN_MARIADB_PID" 2>/dev/null || true
    KORVAN_MARIADB_DIR=
}
