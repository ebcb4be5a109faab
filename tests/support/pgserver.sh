#!/usr/bin/env bash
# A PostgreSQL server of the test run's own: a new cluster in <dir>, listening on a Unix socket in
# <dir> and on 127.0.0.1 (nowhere else), with TLS or without as the client asks, passwords
# required for every role but the harness's superuser over the socket. The port, free when the
# server started, is in <dir>/port (the socket's name carries it too: clients set PGPORT). The
# TLS certificate is made at start: a certificate authority of the run's own in <dir>/tls/ca.crt
# (what a client trusts) and the server's for the address 127.0.0.1; every file the server reads
# is in <dir>.
#
#   pgserver.sh start <dir>    new cluster (any old one in <dir> is removed), started
#   pgserver.sh stop <dir>     stopped and removed; succeeds when nothing runs
#   pgserver.sh halt <dir>     stopped, the cluster kept (a server that went down)
#   pgserver.sh resume <dir>   the kept cluster started again
#
# Roles made at start: zora_admin (superuser, no password over the socket: the harness's
# own), zora_owner and zora_operator with the passwords in ZORA_PG_OWNER_PASSWORD and
# ZORA_PG_OPERATOR_PASSWORD (defaults below), and zora_pc_b, a PC's own login role in the
# operators' group (password ZORA_PG_PC_PASSWORD); database zora_archive owned by zora_owner,
# with the operators' grants exactly as the README gives them.
# ZORA_PG_FSYNC=on makes the server flush its commits to the disk (benchmarks); the tests
# leave it off. As root the server runs as the system user postgres, since PostgreSQL refuses root.
set -euo pipefail
action=${1:?start, stop, halt or resume}
dir=${2:?folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/pg_ctl" ] || { echo "pgserver: PostgreSQL server not installed (scripts/setup.sh)" >&2; exit 1; }
as_server() {
  # from /: the server's user may not enter the folder this runs from (a checkout in root's home)
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}
try_launch() {
  local options="-c listen_addresses='127.0.0.1' -c port=$(cat "$dir/port") -c unix_socket_directories='$dir'"
  options+=" -c ssl=on -c ssl_cert_file='$dir/tls/server.crt' -c ssl_key_file='$dir/tls/server.key'"
  options+=" -c fsync=${ZORA_PG_FSYNC:-off}"
  as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" start >/dev/null
}
launch() {
  try_launch || { cat "$dir/server.log" >&2; exit 1; }
}
# A port nothing answers on, from one named after the folder on; tried until the server starts.
launch_on_free_port() {
  local first=$((20000 + $(printf '%s' "$dir" | cksum | cut -d' ' -f1) % 30000)) port
  for ((port = first; port < first + 40; port++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    echo "$port" >"$dir/port"
    if try_launch; then return; fi
    grep -q 'could not bind\|already in use' "$dir/server.log" || { cat "$dir/server.log" >&2; exit 1; }
  done
  echo "pgserver: no free port from $first" >&2
  exit 1
}
# The run's own authority and the server's certificate for 127.0.0.1, readable by the server only.
make_certificate() {
  local tls="$dir/tls"
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZORA test CA" \
    -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>"$tls/openssl.log"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>>"$tls/openssl.log"
  printf 'subjectAltName=IP:127.0.0.1\n' >"$tls/ext.cnf"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -extfile "$tls/ext.cnf" -out "$tls/server.crt" 2>>"$tls/openssl.log"
  chmod 600 "$tls/server.key" "$tls/ca.key"
  chmod 644 "$tls/ca.crt"
  [ "$(id -u)" -ne 0 ] || chown -R postgres: "$tls"
}

case $action in
start)
  "$0" stop "$dir" >/dev/null 2>&1 || true
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  as_server "$bin/initdb" -D "$dir/data" -U zora_admin -A trust --no-sync -E UTF8 \
    --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  cat >"$dir/data/pg_hba.conf" <<HBA
local all zora_admin trust
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
HBA
  make_certificate
  launch_on_free_port
  # the test processes (not the server's user) reach the socket through the folder
  chmod 755 "$dir"
  as_server "$bin/psql" -h "$dir" -p "$(cat "$dir/port")" -U zora_admin -d postgres -v ON_ERROR_STOP=1 -q <<SQL
CREATE ROLE zora_owner LOGIN PASSWORD '${ZORA_PG_OWNER_PASSWORD:-owner-secret}';
CREATE ROLE zora_operator LOGIN PASSWORD '${ZORA_PG_OPERATOR_PASSWORD:-operator-secret}';
CREATE ROLE zora_pc_b LOGIN PASSWORD '${ZORA_PG_PC_PASSWORD:-pc-b-secret}' IN ROLE zora_operator;
CREATE DATABASE zora_archive OWNER zora_owner;
SQL
  # the README's grants, run by the database's owner
  as_server "$bin/psql" -h "$dir" -p "$(cat "$dir/port")" -U zora_admin -d zora_archive -v ON_ERROR_STOP=1 -q <<SQL
SET ROLE zora_owner;
REVOKE ALL ON DATABASE zora_archive FROM PUBLIC;
GRANT CONNECT ON DATABASE zora_archive TO zora_operator;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE zora_owner IN SCHEMA public GRANT SELECT ON TABLES TO zora_operator;
ALTER DEFAULT PRIVILEGES FOR ROLE zora_owner REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
ALTER DEFAULT PRIVILEGES FOR ROLE zora_owner IN SCHEMA public GRANT EXECUTE ON FUNCTIONS TO zora_operator;
SQL
  echo "pgserver: running on socket folder $dir and 127.0.0.1, port $(cat "$dir/port")"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  fi
  rm -rf "$dir"
  ;;
halt)
  as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  launch
  ;;
*)
  echo "usage: $0 start|stop|halt|resume <dir>" >&2
  exit 2
  ;;
esac
