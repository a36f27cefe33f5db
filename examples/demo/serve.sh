#!/usr/bin/env bash
# Try the door as a caller: listens on a loopback port and, for each
# connection, runs the door on a fresh copy of the demo node with that
# connection as the caller's line, speaking telnet.
#
# Usage: serve.sh [--charset auto|cp437|utf-8] [--user N] [PORT]
#   PORT        the loopback port to listen on (default 2323)
#   --charset   the caller's character set (default auto: the door asks
#               your terminal before the first screen)
#   --user N    the caller is user N of the demo's USERS.DAT: 1 Ada Lovell
#               (sysop, the default), 2 Ann Annson, 3 Bert Byte (regular)
# Then, in another terminal: telnet 127.0.0.1 PORT. Ctrl-C stops it.
# The door is taken from $WELCOMER_BUILD_DIR, else from the repository's
# build/ directory, else (an installed copy) from PREFIX/bin.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/programs.sh"
port=2323
charset=auto
user=1

usage() { sed -n '2,14s/^# \{0,1\}//p' "$0"; }

# One caller: the connection is standard input and output (socat hands the
# accepted socket over as it is, with no relay). Runs the door on its own
# copy of the node, so two callers at once never share a DOORS.TMP.
session() {
  local status code
  work=$(mktemp -d "${TMPDIR:-/tmp}/welcomer-serve.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cp -R "$here/welcomer.cfg" "$here"/sysop.ans "$here"/sysop.asc \
    "$here"/regular.ans "$here"/regular.asc "$here/node1" "$here/main" "$work/"
  chmod -R u+w "$work"
  cd "$work"
  "$bbsfiles" doors node1 "DoorsUserRecord=$user" >/dev/null
  local name
  name=$("$bbsfiles" users main | awk -F '\t' -v u="$user" '$1 == u { print $2 }')
  # The socket goes to descriptor 3, as a socket-mode BBS hands it over;
  # standard input and output are /dev/null.
  exec 3<&0 </dev/null >/dev/null
  # DOOR32.SYS: telnet (type 2) on handle 3, ANSI, an hour, node 1.
  local lines=(2 3 0 "Welcomer Demo BBS" "$user" "$name" "$name" 0 60 1 1)
  printf '%s\r\n' "${lines[@]}" > door32.sys
  set +e
  # The socket's peer is on loopback, which the door would take as a raw
  # relay; a telnet client is at the other end, so the line says telnet.
  "$welcomer" --dropfile door32.sys --caller 3,telnet --charset "$charset" --console none \
    welcomer.cfg 2>>"$work/stderr"
  status=$?
  set -e
  code=$("$bbsfiles" doors node1 | grep '^DoorsActionCode=' || true)
  echo "serve.sh: a caller left: exit status $status, $code" >&2
  for err in [Ww][Ee][Ll][Cc][Oo][Mm][Ee][Rr].[Ee][Rr][Rr]; do
    [ -f "$err" ] && tr -d '\r' < "$err" >&2
  done
  return 0
}

while [ $# -gt 0 ]; do
  case $1 in
    --charset)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      charset=$2; shift 2;;
    --user)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      case $2 in ''|*[!0-9]*) echo "serve.sh: --user wants a number" >&2; exit 2;; esac
      user=$2; shift 2;;
    --session) session; exit 0;;
    -h|--help) usage; exit 0;;
    [0-9]*)
      case $1 in *[!0-9]*) usage >&2; exit 2;; esac
      port=$1; shift;;
    *) usage >&2; exit 2;;
  esac
done

for prog in "$welcomer" "$bbsfiles"; do
  if [ ! -x "$prog" ]; then
    echo "serve.sh: $prog not found; build first:" >&2
    echo "  cmake -S . -B build && cmake --build build -j2" >&2
    exit 1
  fi
done
if ! command -v socat >/dev/null; then
  echo "serve.sh: socat is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

echo "serve.sh: listening on 127.0.0.1:$port; connect with: telnet 127.0.0.1 $port" >&2
echo "serve.sh: Ctrl-C stops it." >&2
case $charset in *[!A-Za-z0-9-]*|'') echo "serve.sh: --charset wants auto, cp437 or utf-8" >&2; exit 2;; esac
case $here in *[\ ,:!\"\']*)
  echo "serve.sh: socat cannot start a script whose path holds blanks, commas or colons: $here" >&2
  exit 1;;
esac
trap 'echo "serve.sh: stopped." >&2; exit 0' INT TERM
# nofork: each connection's socket is the session's own standard input and
# output, with no relay between the door and the caller. Ctrl-C reaches
# socat and the doors of callers still connected alike.
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
  "EXEC:$here/serve.sh --charset $charset --user $user --session,nofork" || true
echo "serve.sh: stopped." >&2
