/* jslint node: true */
'use strict';

// welcomer.js: the Welcomer logon menu, then the menu the caller's key
// chose. A user module: copy this file to mods/welcomer/welcomer.js and name
// it in a menu as "@userModule:welcomer" (welcomer.hjson holds the menus).
//
// The door runs as abracadabra runs any door: its command line is the
// menu's cmd and args, README's ENiGMA½ row (README is the one place that
// line is written). Before the run the action in the node's DOORS.TMP is
// set to -1 (nothing chosen), so a previous caller's choice is never taken;
// after the run bytes 8-9 (little-endian) hold what this caller chose.
// Nothing chosen, a door that ended before writing a code, a missing or
// short DOORS.TMP, or a code with no menu: the menu's own `next`, as the
// door alone would have gone, with one line in the log for the faults.

const fs = require('fs');
const path = require('path');
const AbracadabraModule = require('../../core/abracadabra.js').getModule;

// ---- The table a sysop edits: one line per action code. ----
// NODE_FOLDER is THISNODE of welcomer.cfg, {node} the node number.
// A menu of '' goes on to `next`. sysop: true offers the menu only to a
// caller ENiGMA counts as a sysop (the sysops group).
const NODE_FOLDER = '/bbs/welcomer/node{node}';
const TARGETS = {
    4: { what: 'read new mail', menu: 'privateMailMenuInbox' },
    6: { what: 'scan new files', menu: 'mainMenuGlobalNewScan' }, // new messages, then new files
    5: { what: 'bulletins', menu: '' }, // no stock bulletins menu: name a menu of your own
    0: { what: 'main menu', menu: 'mainMenu' },
    7: { what: 'sysop menu', menu: '', sysop: true }, // no stock sysop menu: name a menu of your own
};
// ---- End of the table. ----

const RECORD_SIZE = 42;
const ACTION_OFFSET = 8;
const NOTHING_CHOSEN = -1;

exports.moduleInfo = {
    name: 'Welcomer',
    desc: 'Welcomer logon menu, then the menu the caller chose',
    author: 'Welcomer',
};

exports.getModule = class WelcomerModule extends AbracadabraModule {
    constructor(options) {
        super(options);
        this.doorsTmp = path.join(
            NODE_FOLDER.replace('{node}', String(this.client.node)),
            'NWORK',
            'DOORS.TMP'
        );
    }

    initSequence() {
        const config = (this.menuConfig && this.menuConfig.config) || {};
        // The logon entry runs once per call, however the caller comes back.
        if (config.oncePerCall) {
            if (this.client.welcomerShown) {
                return this.nextMenu();
            }
            this.client.welcomerShown = true;
        }
        this.choiceCleared = this.clearChoice();
        return super.initSequence();
    }

    // The door has ended: its choice, else on to `next` as before.
    autoNextMenu(cb) {
        const target = this.choiceCleared ? this.chosenMenu() : null;
        if (!target) {
            return super.autoNextMenu(cb);
        }
        return this.gotoMenu(target, {}, err => {
            if (err) {
                this.note(`menu "${target}" could not be opened (${err.message}); going on`);
                return super.autoNextMenu(cb);
            }
            if (cb) {
                return cb(null);
            }
        });
    }

    note(text) {
        this.client.log.warn({ doorsTmp: this.doorsTmp }, `welcomer: ${text}`);
    }

    // Writes -1 over the action in place; a missing file is made by the
    // door (USERLEVEL=DROPFILE) holding -1. False when the file could not be
    // written: the code found after the run may then be stale.
    clearChoice() {
        let fd;
        try {
            fd = fs.openSync(this.doorsTmp, 'r+');
        } catch (e) {
            if (e.code === 'ENOENT') {
                return true;
            }
            this.note(`cannot clear the action (${e.code}); the choice will not be acted on`);
            return false;
        }
        try {
            if (fs.fstatSync(fd).size >= ACTION_OFFSET + 2) {
                const bytes = Buffer.alloc(2);
                bytes.writeInt16LE(NOTHING_CHOSEN, 0);
                fs.writeSync(fd, bytes, 0, 2, ACTION_OFFSET);
            }
            return true;
        } catch (e) {
            this.note(`cannot clear the action (${e.code}); the choice will not be acted on`);
            return false;
        } finally {
            fs.closeSync(fd);
        }
    }

    // The menu for the code the door wrote, or null to go on to `next`.
    chosenMenu() {
        let record;
        try {
            record = fs.readFileSync(this.doorsTmp);
        } catch (e) {
            this.note(`DOORS.TMP unreadable after the door (${e.code}); going on`);
            return null;
        }
        if (record.length < RECORD_SIZE) {
            this.note(`DOORS.TMP is ${record.length} bytes, not ${RECORD_SIZE}; going on`);
            return null;
        }
        const code = record.readInt16LE(ACTION_OFFSET);
        if (code === NOTHING_CHOSEN) {
            return null;
        }
        const target = Object.prototype.hasOwnProperty.call(TARGETS, code) ? TARGETS[code] : null;
        if (!target || !target.menu) {
            this.note(`action code ${code} has no menu in the table; going on`);
            return null;
        }
        if (target.sysop && !this.client.user.isSysOp()) {
            this.note(`action code ${code} (${target.what}) is for sysops only; going on`);
            return null;
        }
        return target.menu;
    }
};
