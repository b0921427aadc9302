# Sourced by install and uninstall: the server's client (mariadb, else MySQL's mysql), run with the
# options the command was given, and the server's plugin folder, which must be on this machine.
korvan_client=$(command -v mariadb || command -v mysql) || {
    echo "${0##*/}: no mariadb or mysql client on PATH" >&2
    exit 1
}
korvan_sql() { "$korvan_client" "$@"; }
korvan_plugin_dir() { "$korvan_client" "$@" --batch --skip-column-names -e 'SELECT @@plugin_dir'; }
