#!/bin/bash
# WWIV's kit without WWIV: builds the command line welcomer.bas hands to
# wwiv.os.exec (its assignments evaluated as the script does, WWIV's %
# codes expanded), runs it through /bin/bash -c as WWIV does with a fake
# door in place of the real one, and checks what the script would then do:
# run the WWIV command the choice file names, or go on.
# usage: welcomer_test.sh KITDIR README
set -u
kit=$1
readme=$2
bas=$kit/welcomer.bas
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# ---- What can be checked of the script itself. ----

# WWIV's script engine refuses a string literal of 128 characters or more.
while IFS= read -r lit; do
  [ ${#lit} -ge 130 ] && fail "literal of $((${#lit} - 2)) characters: $lit"
done < <(grep -v "^'" "$bas" | grep -o '"[^"]*"')

# The door entry is README's WWIV STDIO row, as it stands there.
readme_entry=$(sed -n 's/^| WWIV 5, STDIO | `\([^`]*\)`.*/\1/p' "$readme")
bas_entry=$(sed -n 's/^door = "\(.*\)"$/\1/p' "$bas")
[ -n "$readme_entry" ] && [ "$bas_entry" = "$readme_entry" ] ||
  fail "door entry '$bas_entry' is not README's WWIV 5, STDIO entry '$readme_entry'"

# One door run per use: a single exec and nothing that loops.
[ "$(grep -c 'wwiv\.os\.exec(' "$bas")" = 1 ] || fail "welcomer.bas does not exec exactly once"
grep -Eiq '^[[:space:]]*(GOTO|GOSUB|WHILE|DO|FOR|REPEAT)\b' "$bas" && fail "welcomer.bas loops"

# The choice is acted on only after an exec that gave 1: the one command
# call stands inside that IF.
awk '
  /^IF wwiv\.os\.exec\(.*\) = 1 THEN$/ { inside = 1; next }
  inside && /^ENDIF$/ { inside = 0 }
  /wwiv\.command\(/ { calls++; if (!inside) bad = 1 }
  END { exit (calls == 1 && !bad) ? 0 : 1 }' "$bas" ||
  fail "wwiv.command is not called once, inside the IF on exec's result"

# The command line, as the script builds it for user 7 (WWIV's "#").
cmdline=$(awk -v user=7 '
  /^IF wwiv\.os\.exec/ { exit }
  /^[A-Za-z_][A-Za-z0-9_]* = / {
    name = $1; rest = substr($0, index($0, "=") + 2); value = ""
    while (length(rest) > 0) {
      sub(/^[ +]+/, "", rest)
      if (rest ~ /^wwiv\.interpret\("#"\)/) { value = value user; rest = substr(rest, 20) }
      else if (rest ~ /^"/) {
        end = index(substr(rest, 2), "\""); value = value substr(rest, 2, end - 1)
        rest = substr(rest, end + 2)
      } else if (match(rest, /^[A-Za-z_][A-Za-z0-9_]*/)) {
        id = substr(rest, 1, RLENGTH)
        if (!(id in vars)) { print "unknown name " id > "/dev/stderr"; exit 1 }
        value = value vars[id]; rest = substr(rest, RLENGTH + 1)
      } else { print "cannot read: " rest > "/dev/stderr"; exit 1 }
    }
    vars[name] = value
  }
  END { print vars["cmd"] }' "$bas") || fail "the command line could not be built"

# WWIV's expansion for node 3 (%N), then the installed paths taken here.
expand() {
  local s=$1 out=
  while [ -n "$s" ]; do
    case $s in
      %%*) out+=%; s=${s:2} ;;
      %N*) out+=3; s=${s:2} ;;
      %H*) out+=9; s=${s:2} ;;
      *) out+=${s:0:1}; s=${s:1} ;;
    esac
  done
  printf '%s' "$out"
}
cmdline=$(expand "$cmdline")
cmdline=${cmdline//\/usr\/share\/welcomer\/hosts\/wwiv\/welcomer-wwiv.sh/$kit/welcomer-wwiv.sh}
cmdline=${cmdline//\/opt\/welcomer\/welcomer /$root/fake-door }
cmdline=${cmdline//\/bbs\//$root/bbs/}

# ---- The fake door: what the real one leaves for each way it ends. ----
# FAKE_CODE: the code a key writes (none: KEY5, F8 or a failure; short: a
# 5-byte file); FAKE_STATUS: its status (kill: ended by SIGTERM). With
# USERLEVEL=DROPFILE it makes a missing node folder and record first
# (FAKE_MAKES=no: it failed before that).
cat >"$root/fake-door" <<'EOF'
#!/bin/bash
node=$FAKE_ROOT/bbs/welcomer/node3
tmp=$node/NWORK/DOORS.TMP
if [ -f "$tmp" ]; then
  seen=$(od -An -td2 -j8 -N2 "$tmp" | tr -d ' ')
else
  seen=missing
fi
echo "$seen $*" >>"$FAKE_ROOT/runs"
if [ "$FAKE_MAKES" = yes ] && [ ! -e "$tmp" ]; then
  mkdir -p "$node/NWORK"
  { head -c 8 /dev/zero; printf '\377\377'; head -c 32 /dev/zero; } >"$tmp"
fi
case $FAKE_CODE in
  none) ;;
  short) printf 'abcde' >"$tmp" ;;
  *) printf "\\$(printf %o $((FAKE_CODE & 255)))\\$(printf %o $((FAKE_CODE >> 8 & 255)))" |
       dd of="$tmp" bs=1 seek=8 conv=notrunc 2>/dev/null ;;
esac
[ "$FAKE_STATUS" = kill ] && kill -TERM $$
exit "$FAKE_STATUS"
EOF
chmod +x "$root/fake-door"

# name | DOORS.TMP before (a previous caller's code; fresh: no node
# folder; dir: a folder in its place) | code the door writes | its status | the door makes the record |
# the WWIV command the script runs ("-": none, the logon goes on) | lines logged
cases='
KEY1 read new mail (status 104)       |-1   |4    |104 |yes|ReadEMail       |0
KEY2 new files (status 106)           |-1   |6    |106 |yes|NewFilesAllConfs|0
KEY3 bulletins (status 105)           |-1   |5    |105 |yes|Bulletins       |0
KEY4 main menu (status 100)           |-1   |0    |100 |yes|-               |0
KEY6 sysop menu: no target            |-1   |7    |107 |yes|-               |0
KEY5 after a caller who chose 4       |4    |none |57  |yes|-               |0
no EXITACTION: KEY1 in DOORS.TMP      |6    |4    |57  |yes|ReadEMail       |0
no EXITACTION: KEY2 in DOORS.TMP      |4    |6    |57  |yes|NewFilesAllConfs|0
no EXITACTION: KEY5 after a 4         |4    |none |57  |yes|-               |0
sysop pressed F8                      |4    |none |0   |yes|-               |0
first call, no node folder            |fresh|4    |104 |yes|ReadEMail       |0
first call, no EXITACTION             |fresh|4    |57  |yes|ReadEMail       |0
door failed: status 5                 |4    |none |5   |yes|-               |1
door failed: status 64                |-1   |none |64  |no |-               |1
door failed: status 70                |-1   |none |70  |yes|-               |1
door ended by SIGTERM                 |4    |none |kill|yes|-               |1
no DOORS.TMP after the door           |fresh|none |57  |no |-               |1
short DOORS.TMP                       |-1   |short|57  |yes|-               |1
DOORS.TMP not a file, status 104      |dir  |none |104 |no |ReadEMail       |0
DOORS.TMP not a file, status 57       |dir  |none |57  |no |-               |1
code outside the table                |-1   |3    |57  |yes|-               |1
'

record() {
  { head -c 8 /dev/zero; printf "\\$(printf %o $(($1 & 255)))\\$(printf %o $(($1 >> 8 & 255)))"
    head -c 32 /dev/zero; } >"$2"
}

count=0
while IFS='|' read -r name before code status makes want logged; do
  [ -z "$name" ] && continue
  name=${name%"${name##*[! ]}"}; before=${before// /}; code=${code// /}; status=${status// /}
  makes=${makes// /}; want=${want// /}; logged=${logged// /}
  count=$((count + 1))
  rm -rf "$root/bbs" "$root/runs"
  mkdir -p "$root/bbs/gfiles" "$root/bbs/welcomer"
  # A choice left by the previous caller must never be taken for this one's.
  printf 'ReadEMail' >"$root/bbs/gfiles/welc7.txt"
  if [ "$before" = dir ]; then
    mkdir -p "$root/bbs/welcomer/node3/NWORK/DOORS.TMP"
  elif [ "$before" != fresh ]; then
    mkdir -p "$root/bbs/welcomer/node3/NWORK"
    record "$before" "$root/bbs/welcomer/node3/NWORK/DOORS.TMP"
  fi

  FAKE_ROOT=$root FAKE_CODE=$code FAKE_STATUS=$status FAKE_MAKES=$makes \
    /bin/bash -c "$cmdline" >/dev/null 2>"$root/stderr"
  exec_result=$?

  # The script: exec gives 1 for status 0, then the choice file's command.
  ran=-
  if [ $exec_result = 0 ]; then
    ran=$(cat "$root/bbs/gfiles/welc7.txt" 2>/dev/null) || ran="(no choice file)"
    [ -z "$ran" ] && ran=-
  fi
  [ "$ran" = "$want" ] || fail "$name: the script runs '$ran', want '$want'"

  runs=$(wc -l 2>/dev/null <"$root/runs" || echo 0)
  [ "$runs" = 1 ] || fail "$name: the door ran $runs times"
  read -r seen args <"$root/runs"
  case $before in fresh | dir) want_seen=missing ;; *) want_seen=-1 ;; esac
  [ "$seen" = "$want_seen" ] || fail "$name: the door found action $seen at its start, want $want_seen"
  [ "$args" = "--node 3 $root/bbs/welcomer/welcomer.cfg" ] || fail "$name: the door got '$args'"

  lines=$(wc -l 2>/dev/null <"$root/bbs/gfiles/welcomer.log" || echo 0)
  [ "$lines" = "$logged" ] || fail "$name: $lines lines logged, want $logged"
  # (A shell says "Terminated" of a door ended by a signal.)
  [ "$status" != kill ] && [ -s "$root/stderr" ] && fail "$name: standard error: $(cat "$root/stderr")"
done <<<"$cases"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$count cases passed"
