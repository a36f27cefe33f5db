// ---- Welcomer logon menu: runs once per call, before the menu loop. ----
// Paste this block into scripts/menu.js right after exec("ilc-send"); (see
// docs/hosts/envy.md). The door is the entry WELCOMER_DOOR of Envy's door
// list, whose command is welcomer-door.sh: that wrapper runs the door and
// keeps its status (100 plus the code of the key pressed, 57 for a key that
// writes none) under welcomer_status_<caller's name> in the script database.
// The status is set to -1 before the run and again after it is read, so a
// previous call's status is never acted on. No status, a door that did not
// end on a key (the wrapper logs it) or a code with no line: the logon goes
// on as without the door.

// The table a sysop edits: one line per action code. run: null goes on.
// sysop: true runs only for a caller whose seclevel is WELCOMER_MINSYSOP or
// more (the MINSYSOP of welcomer.cfg).
var WELCOMER_DOOR = "welcomer";
var WELCOMER_MINSYSOP = 99;
var WELCOMER_ACTIONS = {
    "4": { what: "read new mail", run: function () { listemail(); } },
    // No new-files scan over all areas: the caller picks an area, its files are listed.
    "6": { what: "scan new files", run: function () { selectfilearea(); listfiles(); } },
    // No bulletins: the system news file.
    "5": { what: "bulletins", run: function () { gfile("sysnews"); } },
    "0": { what: "main menu", run: null },
    "7": { what: "sysop menu", run: function () { exec("sysopeditor"); }, sysop: true }
};

function welcomer_logon() {
    var key = "welcomer_status_" + getusername();
    globalsave(key, "-1");
    rundoor(WELCOMER_DOOR);
    var status = parseInt(globalload(key, "-1"), 10);
    globalsave(key, "-1");
    if (!(status >= 100 && status <= 107))
        return;
    var code = String(status - 100);
    var action = WELCOMER_ACTIONS.hasOwnProperty(code) ? WELCOMER_ACTIONS[code] : null;
    if (!action || !action.run)
        return;
    if (action.sysop && !(parseInt(getattr("seclevel", "10"), 10) >= WELCOMER_MINSYSOP))
        return;
    action.run();
}

welcomer_logon();
// ---- End of the Welcomer block. ----
