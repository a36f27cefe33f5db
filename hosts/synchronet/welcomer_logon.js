// welcomer_logon.js: runs the Welcomer logon menu and takes the caller where
// his key says. A logon module: in ctrl/modopts.ini, section [logon],
//     eval_last = load("welcomer_logon.js")
// with this file in mods/. From a JavaScript shell or menu command the same
// line, load("welcomer_logon.js"), offers it on a key.
//
// The door itself is the external program WELCOMER_PROGRAM below, set up in
// SCFG with the command line of README's Synchronet row (README is the one
// place that line is written), EXITACTION=Y in its welcomer.cfg and no
// clean-up command line (one would overwrite the status read here).
//
// The door ends with 100 plus the action code of the key pressed, 57 when
// the key writes no code, 0 when the sysop ended it: the last two go on as
// without this module. Every other status is a door that did not end on a
// key: the logon goes on as without this module and one line goes to the
// log.

// ---- The table a sysop edits: one line per action code. ----
// sysop: true runs the target only for a caller Synchronet counts as a
// sysop (user.is_sysop, level 90 and above). A code with no line here, or a
// line with run: null, goes on as without the door.
var WELCOMER_PROGRAM = "WELCOMER";   // the external program's internal code in SCFG
var WELCOMER_ACTIONS = {
    "4": { what: "read new mail",   run: function () { bbs.read_mail(MAIL_YOUR, user.number, LM_UNREAD); } },
    "6": { what: "scan new files",  run: function () { bbs.scan_dirs(FL_ULTIME, true); } },
    // No bulletins section of its own: the text files section is the nearest.
    "5": { what: "bulletins",       run: function () { bbs.text_sec(); } },
    // The logon goes on to the main menu (after its stats and new-scan question).
    "0": { what: "main menu",       run: null },
    // No sysop menu to enter: the sysop menu text; its commands are typed
    // at the main menu after ";".
    "7": { what: "sysop menu",      run: function () { bbs.menu("sysmain"); }, sysop: true }
};
// ---- End of the table. ----

// MAIL_YOUR, LM_UNREAD and FL_ULTIME.
require("sbbsdefs.js", "MAIL_YOUR");

var WELCOMER_LOG_WARNING = 4;   // the log's warning level
var WELCOMER_STATUS_NOTHING = 57;   // a key that writes no code
var WELCOMER_STATUS_ACTION = 100;   // 100 plus the code written

function welcomer_note(text) {
    log(WELCOMER_LOG_WARNING, "welcomer: " + text);
}

// What the caller chose: the action's line of the table, or null to go on
// as without the door (having logged why, where it is worth a line).
function welcomer_choice(ran, status) {
    if (!ran) {
        welcomer_note("external program " + WELCOMER_PROGRAM + " did not run; going on");
        return null;
    }
    if (status === WELCOMER_STATUS_NOTHING || status === 0)
        return null;   // no key that writes a code, or the sysop ended the door
    var code = status - WELCOMER_STATUS_ACTION;
    if (code < 0 || code > 7) {
        welcomer_note("the door ended with status " + status + " (see its WELCOMER.ERR); going on");
        return null;
    }
    var action = WELCOMER_ACTIONS.hasOwnProperty(String(code)) ? WELCOMER_ACTIONS[String(code)] : null;
    if (!action) {
        welcomer_note("action code " + code + " has no line in the table; going on");
        return null;
    }
    if (action.sysop && !user.is_sysop) {
        welcomer_note("action code " + code + " (" + action.what + ") is for sysops only; going on");
        return null;
    }
    return action;
}

function welcomer_run() {
    var ran = bbs.exec_xtrn(WELCOMER_PROGRAM);
    var action = welcomer_choice(ran, ran ? bbs.errorlevel : -1);
    if (action && action.run)
        action.run();
}

welcomer_run();
