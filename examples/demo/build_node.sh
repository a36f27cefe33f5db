#!/usr/bin/env bash
# Rebuilds the demo node's work files with the bbsfiles tool:
#   node1/NWORK/DOORS.TMP   the hand-over record: the caller is user 1
#   main/MWORK/USERS.DAT    three users: one sysop, two regular callers
#
# Usage: build_node.sh [BUILD_DIR] [DEMO_DIR]
#   BUILD_DIR  where bbsfiles was built (default: $WELCOMER_BUILD_DIR, else
#              the repository's build/)
#   DEMO_DIR   the demo to write into (default: this script's directory)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${WELCOMER_BUILD_DIR:-$(cd "$here/../.." && pwd)/build}}
demo=${2:-$here}
bbsfiles=$build/bbsfiles
if [ ! -x "$bbsfiles" ]; then
  echo "build_node.sh: $bbsfiles not found; build it first:" >&2
  echo "  cmake -S . -B build && cmake --build build --target bbsfiles" >&2
  exit 1
fi

mkdir -p "$demo/node1/NWORK" "$demo/main/MWORK"

# The door never creates DOORS.TMP (the BBS does), so start from an empty
# file; writing the record grows it to its 42 bytes. The action code starts
# as -1, which the door never writes, so a written 0 stands out.
rm -f "$demo/node1/NWORK/DOORS.TMP"
: > "$demo/node1/NWORK/DOORS.TMP"
"$bbsfiles" doors "$demo/node1" DoorsUserRecord=1 DoorsActionCode=-1 >/dev/null

# MINSYSOP is 100: Ada is exactly at the sysop level, Bert one below it.
rm -f "$demo/main/MWORK/USERS.DAT"
"$bbsfiles" user "$demo/main" 1 "UserText1=Ada Lovell" UserSecurityLevel=100 >/dev/null
"$bbsfiles" user "$demo/main" 2 "UserText1=Ann Annson" UserSecurityLevel=20 >/dev/null
"$bbsfiles" user "$demo/main" 3 "UserText1=Bert Byte" UserSecurityLevel=99 >/dev/null

echo "Wrote $demo/node1/NWORK/DOORS.TMP and $demo/main/MWORK/USERS.DAT"
