#!/bin/sh
# welcomer-wwiv.sh: the hand-over step of welcomer.bas, WWIV's kit for the
# Welcomer logon menu. The script runs it through wwiv.os.exec:
#
#   welcomer-wwiv.sh CHOICE NODEDIR CODE=COMMAND... -- DOOR-ENTRY...
#
# It sets the action code in NODEDIR/NWORK/DOORS.TMP to -1 (nothing chosen),
# runs the door entry, takes the caller's code from the door's status
# (EXITACTION=Y: 100 plus the code) or else from DOORS.TMP's bytes 8-9, and
# writes the WWIV menu command that CODE=COMMAND gives for it (empty: go on
# as without the door) into CHOICE, a file in WWIV's GFILES folder that the
# script reads back. It ends with status 0 only when CHOICE was written for
# this run; anything it cannot act on leaves one line in welcomer.log beside
# CHOICE and no CHOICE at all.

set -f   # no file-name patterns in the table's words or od's numbers

if [ $# -lt 3 ]; then
  echo "usage: welcomer-wwiv.sh CHOICE NODEDIR CODE=COMMAND... -- DOOR-ENTRY..." >&2
  exit 64
fi
choice=$1
nodedir=$2
shift 2
log=$(dirname "$choice")/welcomer.log
tmp=$nodedir/NWORK/DOORS.TMP

note() {
  printf '%s welcomer (WWIV, %s): %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$nodedir" "$1" \
    >>"$log" 2>/dev/null || printf 'welcomer-wwiv.sh: %s\n' "$1" >&2
}

# The table: CODE=COMMAND words up to "--".
table=
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    -[0-9]*=* | [0-9]*=*) table="$table $1" ;;
    *) note "'$1' is not CODE=COMMAND: the door was not run"; exit 64 ;;
  esac
  shift
done
if [ $# -lt 2 ]; then
  note "no door entry after '--': the door was not run"
  exit 64
fi
shift

# A previous caller's choice is never this caller's.
rm -f "$choice"
cleared=yes
if [ -L "$tmp" ] || { [ -e "$tmp" ] && [ ! -f "$tmp" ]; }; then
  cleared=no
elif [ -f "$tmp" ]; then
  printf '\377\377' | dd of="$tmp" bs=1 seek=8 count=2 conv=notrunc 2>/dev/null || cleared=no
fi

"$@"
status=$?

case $status in
  10[0-7])
    code=$((status - 100)) ;;
  57)
    # A key ended the menu: the code is in DOORS.TMP (or -1 for KEY5).
    if [ "$cleared" = no ]; then
      note "$tmp could not be set to -1 before the door: its code is not acted on"
      exit 1
    fi
    if [ ! -f "$tmp" ]; then
      note "no $tmp after the door: going on without it"
      exit 1
    fi
    size=$(wc -c <"$tmp")
    if [ "$size" -lt 42 ]; then
      note "$tmp holds $size bytes, not 42: going on without it"
      exit 1
    fi
    set -- $(od -An -tu1 -j8 -N2 "$tmp")
    code=$(($1 + 256 * $2))
    [ "$code" -ge 32768 ] && code=$((code - 65536))
    ;;
  0)
    # The sysop's F8, or "N" at the help question: nothing chosen.
    code=-1 ;;
  *)
    note "the door ended with status $status (its WELCOMER.ERR says why): going on without it"
    exit 1 ;;
esac

command=
if [ "$code" != -1 ]; then
  found=no
  for entry in $table; do
    if [ "${entry%%=*}" = "$code" ]; then
      found=yes
      command=${entry#*=}
    fi
  done
  if [ "$found" = no ]; then
    note "action code $code is not in the kit's table: going on without it"
    exit 1
  fi
fi

if ! printf '%s' "$command" >"$choice"; then
  note "$choice could not be written: going on without the caller's choice"
  exit 1
fi
exit 0
