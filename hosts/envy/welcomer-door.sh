#!/bin/sh
# welcomer-door.sh: Envy's door entry for the Welcomer logon menu. Envy runs
# it with the node number; it runs the door with README's Envy entry (README
# is the one place that entry is written) and the node number, then keeps
# the door's status in Envy's script database, where the menu script's
# globalload("welcomer_status_" + getusername(), ...) reads it back.
# The caller's name comes from line 2 of the node's chain.txt.
# A door that did not end on a key leaves one line in LOG.

# ---- Lines a sysop edits. ----
ENVY=/bbs/envy                     # Envy's folder (data/ and temp/ below it)
DOOR=/opt/welcomer/welcomer        # README's Envy entry
LOG="$ENVY/data/welcomer.log"
# ---- End of the lines to edit. ----

note() {
  printf '%s welcomer-door.sh node %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$node" "$1" >>"$LOG" 2>/dev/null \
    || printf 'welcomer-door.sh: %s\n' "$1" >&2
}

node=$1
"$DOOR" "$@"
status=$?

case $status in
  0|57|10[0-7]) ;;
  *) note "the door ended with status $status (see its WELCOMER.ERR)" ;;
esac

case $node in
  ''|*[!0-9]*) note "no node number from Envy ('$node'): status $status not kept"; exit "$status" ;;
esac
name=$(sed -n '2{s/\r$//;p;q;}' "$ENVY/temp/$node/chain.txt" 2>/dev/null)
if [ -z "$name" ]; then
  note "no caller's name in $ENVY/temp/$node/chain.txt: status $status not kept"
  exit "$status"
fi

# The key in SQL quotes, a quote in the name doubled. The table has no
# unique key: the old row goes before the new one is written.
key=$(printf 'welcomer_status_%s' "$name" | sed "s/'/''/g")
if ! sqlite3 -cmd '.timeout 5000' "$ENVY/data/script_data.sqlite3" \
    "BEGIN; DELETE FROM details WHERE script='GLOBAL' AND attrib='$key';
     INSERT INTO details (script, attrib, value) VALUES ('GLOBAL', '$key', '$status'); COMMIT;" \
    >/dev/null 2>&1; then
  note "status $status could not be kept in $ENVY/data/script_data.sqlite3"
fi
exit "$status"
