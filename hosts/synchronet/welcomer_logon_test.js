// The Synchronet kit run under node in a context whose bbs, user, log and
// require stand in for the host's and record what the module called. The
// external program is a fake door: a shell that ends with the case's status.
// Usage: node welcomer_logon_test.js [path of welcomer_logon.js]
'use strict';
const assert = require('assert');
const check = require('node:test');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { spawnSync } = require('child_process');

const kitPath = process.argv[2] || path.join(__dirname, 'welcomer_logon.js');
const kit = fs.readFileSync(kitPath, 'utf8');

// Runs the module once as logon.js's eval_last would. door: the status the
// fake door ends with, or null for a program that does not run (the
// errorlevel then still holds the previous program's 104).
function runKit({ door, sysop = false }) {
  const calls = [];
  const logs = [];
  const bbs = {
    errorlevel: 104,
    exec_xtrn(code) {
      calls.push(`exec_xtrn(${code})`);
      if (door === null) return false;
      const r = spawnSync('/bin/sh', ['-c', `exit ${door}`]);
      this.errorlevel = r.status;
      return true;
    },
    read_mail: (...a) => calls.push(`read_mail(${a.join(',')})`),
    scan_dirs: (...a) => calls.push(`scan_dirs(${a.join(',')})`),
    text_sec: () => calls.push('text_sec()'),
    menu: (name) => calls.push(`menu(${name})`),
  };
  const context = {
    bbs,
    user: { number: 7, is_sysop: sysop },
    log: (level, text) => logs.push({ level, text }),
    require(file, symbol) {
      assert.strictEqual(file, 'sbbsdefs.js');
      assert.strictEqual(symbol, 'MAIL_YOUR');
      Object.assign(context, { MAIL_YOUR: 'MAIL_YOUR', LM_UNREAD: 'LM_UNREAD', FL_ULTIME: 'FL_ULTIME' });
    },
  };
  vm.createContext(context);
  vm.runInContext(kit, context, { filename: kitPath });
  return { calls, logs };
}

const RUN = 'exec_xtrn(WELCOMER)';
// door status, sysop, the host functions called after the door, lines logged.
const cases = [
  ['KEY1 read new mail', { door: 104 }, ['read_mail(MAIL_YOUR,7,LM_UNREAD)'], 0],
  ['KEY2 scan new files', { door: 106 }, ['scan_dirs(FL_ULTIME,true)'], 0],
  ['KEY3 bulletins: text section', { door: 105 }, ['text_sec()'], 0],
  ['KEY4 main menu: logon goes on', { door: 100 }, [], 0],
  ['KEY5 nothing chosen', { door: 57 }, [], 0],
  ['KEY6 sysop menu for a sysop', { door: 107, sysop: true }, ['menu(sysmain)'], 0],
  ['KEY6 code for a caller who is no sysop', { door: 107 }, [], 1],
  ['sysop ended the door (F8)', { door: 0 }, [], 0],
  ['program did not run: the last errorlevel (104) is not acted on', { door: null }, [], 1],
  ['door failed: THISNODE invalid', { door: 5 }, [], 1],
  ['door failed: sharing time-out', { door: 1 }, [], 1],
  ['door failed: USERS.DAT unreadable', { door: 13 }, [], 1],
  ['door failed: bad option', { door: 64 }, [], 1],
  ['door failed: internal error', { door: 70 }, [], 1],
  ['door ended by SIGTERM', { door: 143 }, [], 1],
  ['code with no line in the table', { door: 101 }, [], 1],
  ['status above the codes', { door: 108 }, [], 1],
];

for (const [name, setup, after, logLines] of cases) {
  check(name, () => {
    const { calls, logs } = runKit(setup);
    // The door runs once, first; nothing reruns it after the target returns.
    assert.deepStrictEqual(calls, [RUN, ...after]);
    assert.strictEqual(logs.length, logLines, JSON.stringify(logs));
    for (const l of logs) assert.match(l.text, /^welcomer: /);
  });
}

// Synchronet's engine takes ES5 only: acorn refuses anything newer. The
// same check on a line of newer syntax shows the refusal can happen.
check('kit is ES5', () => {
  const r = spawnSync('acorn', ['--ecma5', '--silent', kitPath], { encoding: 'utf8' });
  assert.strictEqual(r.status, 0, r.stderr);
  const newer = spawnSync('acorn', ['--ecma5', '--silent'], { input: 'var f = (a) => a;', encoding: 'utf8' });
  assert.notStrictEqual(newer.status, 0);
});
