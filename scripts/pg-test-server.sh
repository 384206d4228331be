#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests: a cluster in a temporary folder that listens on
# a Unix socket only (no TCP port), with password authentication.
#
#   scripts/pg-test-server.sh start STATE_DIR   creates and starts it, writes STATE_DIR/pg.env
#   scripts/pg-test-server.sh stop STATE_DIR    stops it and deletes the cluster
#
# pg.env holds PGHOST (the socket directory), PGPORT, PGUSER, PGDATABASE and PGPASSFILE. The
# password is random, lives only in the pgpass file (mode 0600) and never appears on a command
# line. PostgreSQL refuses to run as root, so as root the server runs as the postgres user.
set -euo pipefail

cmd=${1:-}
state=${2:-}
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
fi

find_bin() {
  local dir
  for dir in /usr/lib/postgresql/*/bin; do
    if [ -x "$dir/initdb" ]; then echo "$dir"; return 0; fi
  done
  echo "PostgreSQL server binaries not found; run scripts/setup.sh (package postgresql)" >&2
  return 1
}

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_server() {
  [ -f "$state/pg.root" ] || return 0
  local root
  root=$(cat "$state/pg.root")
  if [ -d "$root/data" ]; then
    as_server_user "$bin/pg_ctl" -D "$root/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  case "$root" in
    /tmp/velmora-pg.*) rm -rf "$root" ;;
  esac
  rm -f "$state/pg.root" "$state/pg.env" "$state/pgpass"
}

bin=$(find_bin)
mkdir -p "$state"
state=$(cd "$state" && pwd)

case "$cmd" in
start)
  stop_server
  root=$(mktemp -d /tmp/velmora-pg.XXXXXX)
  echo "$root" >"$state/pg.root"
  chmod 0755 "$root"
  mkdir "$root/data" "$root/socket" "$root/log"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$root/data" "$root/socket" "$root/log"; fi

  user=velmora
  port=5432
  password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
  # initdb reads the superuser's password from a file that only the server user can read.
  pwfile="$root/pw"
  (umask 077; printf '%s\n' "$password" >"$pwfile")
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$pwfile"; fi
  as_server_user "$bin/initdb" -D "$root/data" -U "$user" --pwfile="$pwfile" \
    --auth=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$root/log/initdb.log" 2>&1 || {
    cat "$root/log/initdb.log" >&2
    exit 1
  }
  rm -f "$pwfile"
  as_server_user "$bin/pg_ctl" -D "$root/data" -l "$root/log/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$root/socket' -p $port -c fsync=off" \
    start >/dev/null || {
    cat "$root/log/server.log" >&2
    exit 1
  }

  (umask 077; printf '%s:%s:*:%s:%s\n' "$root/socket" "$port" "$user" "$password" >"$state/pgpass")
  cat >"$state/pg.env" <<EOF
PGHOST=$root/socket
PGPORT=$port
PGUSER=$user
PGDATABASE=postgres
PGPASSFILE=$state/pgpass
EOF
  echo "PostgreSQL test server on $root/socket"
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
