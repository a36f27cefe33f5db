' welcomer.bas: the Welcomer logon menu for WWIV 5.
'
' Run it at logon (LOGON_CMD = @basic:welcomer.bas in wwiv.ini) or from a
' menu entry (the RunBasic action with welcomer.bas); config.json's
' script_flags must be 6 (the FILE and OS packages). It runs the door
' through welcomer-wwiv.sh, which leaves the WWIV menu command for the
' caller's choice in GFILES, then runs that command. Set-up:
' docs/hosts/wwiv.md in Welcomer's sources. WWIV expands % codes in the
' command line, so a % of your own is written %%.

' ---- The lines a sysop edits. ----

' The door entry: README's "Host families" table, row "WWIV 5, STDIO".
' For a socket node take the row "WWIV 5, socket" and set mode to "SOCKET".
door = "/opt/welcomer/welcomer --node %N /bbs/welcomer/welcomer.cfg"
mode = "STDIO"

' THISNODE of the door's configuration, %N for the node number.
nodedir = "/bbs/welcomer/node%N"

' WWIV's GFILES folder, in full.
gfiles = "/bbs/gfiles"

' The hand-over step, installed beside this script.
handover = "/usr/share/welcomer/hosts/wwiv/welcomer-wwiv.sh"

' What each action code runs: a WWIV menu command, or "" to go on with
' the logon as without the door.
' KEY1, read new mail:
act4 = "ReadEMail"
' KEY2, new files in every conference:
act6 = "NewFilesAllConfs"
' KEY3, bulletins:
act5 = "Bulletins"
' KEY4, main menu: the logon goes on to it.
act0 = ""
' KEY6, sysop menu: a script cannot open a menu (see the notes).
act7 = ""

' ---- End of the lines to edit. ----

' The choice file is named by the user number: no code gives the node.
choice = "welc" + wwiv.interpret("#") + ".txt"
codes = " 4=" + act4 + " 6=" + act6 + " 5=" + act5 + " 0=" + act0 + " 7=" + act7
cmd = handover + " " + gfiles + "/" + choice + " " + nodedir + codes
cmd = cmd + " -- " + door

' exec gives 1 when the hand-over step ended with status 0, which it does
' only after writing this run's choice.
IF wwiv.os.exec(wwiv.os.exec_options(mode), cmd) = 1 THEN
  f = wwiv.io.file.open(wwiv.io.file.open_options("GFILES"), choice, "R")
  target = wwiv.io.file.readintostring(f)
  IF len(target) > 0 THEN
    wwiv.command(target)
  ENDIF
ENDIF
