#!/usr/bin/env bash
# Runs the Welcomer door in LOCAL mode on a fresh copy of the demo node, in
# this terminal, then shows what it handed back to the BBS.
#
# Usage: run.sh [--user N] [--keep]
#   --user N  the caller is user N of the demo's USERS.DAT: 1 Ada Lovell
#             (sysop, the default), 2 Ann Annson, 3 Bert Byte (regular)
#   --keep    keep the temporary copy of the node afterwards
# The door is taken from $WELCOMER_BUILD_DIR, else from the repository's
# build/ directory, else (an installed copy, PREFIX/share/welcomer/examples/
# demo) from PREFIX/bin.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/programs.sh"
user=""
keep=0

usage() { sed -n '2,11s/^# \{0,1\}//p' "$0"; }
while [ $# -gt 0 ]; do
  case $1 in
    --user)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      case $2 in ''|*[!0-9]*) echo "run.sh: --user wants a number" >&2; exit 2;; esac
      user=$2; shift 2;;
    --keep) keep=1; shift;;
    -h|--help) usage; exit 0;;
    *) usage >&2; exit 2;;
  esac
done

for prog in "$welcomer" "$bbsfiles"; do
  if [ ! -x "$prog" ]; then
    echo "run.sh: $prog not found; build first:" >&2
    echo "  cmake -S . -B build && cmake --build build -j2" >&2
    exit 1
  fi
done

if [ ! -f "$here/node1/NWORK/DOORS.TMP" ] || [ ! -f "$here/main/MWORK/USERS.DAT" ]; then
  echo "run.sh: the demo's work files are missing; make them with" >&2
  echo "  $here/build_node.sh" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/welcomer-demo.XXXXXX")
if [ "$keep" = 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi
# Only what a BBS node directory would hold: the scripts stay behind, so the
# door finds exactly one *.CFG.
cp -R "$here/welcomer.cfg" "$here"/sysop.ans "$here"/sysop.asc \
  "$here"/regular.ans "$here"/regular.asc "$here/node1" "$here/main" "$work/"
chmod -R u+w "$work"
cd "$work"

if [ -n "$user" ]; then
  "$bbsfiles" doors node1 "DoorsUserRecord=$user" >/dev/null
fi
cp node1/NWORK/DOORS.TMP .doors.before

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "run.sh: not on a terminal; the door has no console to ask the name on." >&2
fi
# The caller is the sysop at this keyboard: no BBS hands over a line here.
unset WELCOMER_FOSSIL
set +e
"$welcomer" LOCAL
status=$?
set -e

echo
case $status in
  57) meaning="normal end: a hot key ended the menu";;
  0) meaning="ended by the sysop (F8)";;
  *) meaning="error: see WELCOMER.ERR";;
esac
echo "Exit status: $status ($meaning)"
code=$("$bbsfiles" doors node1 | grep '^DoorsActionCode=' || true)
if cmp -s .doors.before node1/NWORK/DOORS.TMP; then
  echo "$code (DOORS.TMP unchanged: no action code written)"
else
  echo "$code (written by the door)"
fi
for err in [Ww][Ee][Ll][Cc][Oo][Mm][Ee][Rr].[Ee][Rr][Rr]; do
  [ -f "$err" ] || continue
  echo "$err:"
  tr -d '\r' < "$err"
done
if [ "$keep" = 1 ]; then
  echo "The node copy is kept in $work"
fi
