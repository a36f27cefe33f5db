// The ENiGMA½ kit under node, loaded as the host loads a user module
// (mods/welcomer/welcomer.js beside core/), over a stand-in abracadabra that
// runs the menu's door and records the menu calls. The door is a fake: a
// shell script that writes the case's action bytes into DOORS.TMP and ends
// with the case's status.
// Usage: node welcomer_test.js [kit folder]
'use strict';
const assert = require('assert');
const check = require('node:test');
const fs = require('fs');
const os = require('os');
const path = require('path');

const kitDir = process.argv[2] || __dirname;
const readme = fs.readFileSync(path.join(kitDir, '..', '..', 'README.md'), 'utf8');
const kitSource = fs.readFileSync(path.join(kitDir, 'welcomer.js'), 'utf8');
// welcomer.hjson is written in JSON's syntax with // comments.
const menus = JSON.parse(
  fs.readFileSync(path.join(kitDir, 'welcomer.hjson'), 'utf8').replace(/^\s*\/\/.*$/gm, '')
).menus;

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'welcomer-enigma-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const nodeDir = path.join(tmp, 'node3');
const doorsTmp = path.join(nodeDir, 'NWORK', 'DOORS.TMP');
const fakeDoor = path.join(tmp, 'fake_door.sh');

// The stand-in: what abracadabra does with a door menu, recorded.
fs.mkdirSync(path.join(tmp, 'core'));
fs.writeFileSync(path.join(tmp, 'core', 'abracadabra.js'), `
const { spawnSync } = require('child_process');
exports.getModule = class AbracadabraModule {
  constructor(options) { this.menuConfig = options.menuConfig; this.client = options.client; }
  initSequence() {
    const c = this.menuConfig.config;
    const args = c.args.map(a => a.replace('{node}', String(this.client.node)));
    const r = spawnSync(c.cmd, args, { cwd: c.cwd, env: process.env });
    this.client.calls.push('door ' + args.join(' ') + ' -> ' + r.status);
    this.autoNextMenu();
  }
  autoNextMenu(cb) { this.client.calls.push('next'); if (cb) cb(null); }
  nextMenu() { this.client.calls.push('next'); }
  gotoMenu(name, opts, cb) {
    this.client.calls.push('goto ' + name);
    cb(this.client.menus.includes(name) ? null : new Error('no menu ' + name));
  }
};
`);
fs.writeFileSync(fakeDoor, `#!/bin/sh
f="${doorsTmp}"
if [ ! -e "$f" ] && [ -z "$FAKE_NO_FILE" ]; then
  mkdir -p "$(dirname "$f")"
  head -c 42 /dev/zero > "$f"
  printf '\\377\\377' | dd of="$f" bs=1 seek=8 conv=notrunc 2>/dev/null
fi
[ -n "$FAKE_CODE" ] && printf "$FAKE_CODE" | dd of="$f" bs=1 seek=8 conv=notrunc 2>/dev/null
exit "\${FAKE_STATUS:-57}"
`, { mode: 0o755 });

const STOCK_MENUS = ['mainMenu', 'privateMailMenuInbox', 'mainMenuGlobalNewScan', 'mySysopMenu'];
const LE = { 4: '\\004\\000', 6: '\\006\\000', 5: '\\005\\000', 0: '\\000\\000', 7: '\\007\\000', 3: '\\003\\000' };

// The kit as a sysop installs it, its node folder this test's, the table
// lines changed as `edit` says.
function install(edit) {
  let source = kitSource.replace(/^const NODE_FOLDER = '[^']*';$/m,
    `const NODE_FOLDER = '${path.join(tmp, 'node{node}')}';`);
  assert.notStrictEqual(source, kitSource, 'NODE_FOLDER line not found');
  for (const [from, to] of edit || []) {
    assert.ok(source.includes(from), from);
    source = source.replace(from, to);
  }
  const dir = path.join(tmp, 'mods', 'welcomer');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'welcomer.js');
  fs.writeFileSync(file, source);
  delete require.cache[file];
  return require(file).getModule;
}

function newClient(sysop) {
  const client = { node: 3, calls: [], logs: [], menus: STOCK_MENUS };
  client.user = { isSysOp: () => sysop };
  client.log = { warn: (obj, text) => client.logs.push(text) };
  return client;
}

function menuConfig(name) {
  const m = JSON.parse(JSON.stringify(menus[name]));
  m.config.cmd = fakeDoor;
  m.config.cwd = tmp;
  return m;
}

function setFile(before) {
  fs.rmSync(path.join(nodeDir), { recursive: true, force: true });
  if (before === null) return;
  fs.mkdirSync(path.dirname(doorsTmp), { recursive: true });
  if (before === 'folder') fs.mkdirSync(doorsTmp);
  else fs.writeFileSync(doorsTmp, before);
}

function record(code) {
  const b = Buffer.alloc(42);
  b.writeInt16LE(5, 0);
  b.writeInt16LE(code, 8);
  return b;
}

const SEVEN_MINE = [["7: { what: 'sysop menu', menu: ''", "7: { what: 'sysop menu', menu: 'mySysopMenu'"]];
const DOOR = 'door /bbs/welcomer/welcomer.cfg 3 -> ';
// name, DOORS.TMP before, fake door (code written, status, no file), sysop,
// table edits, the calls, lines logged.
const cases = [
  ['KEY1 read new mail', record(-1), { code: 4 }, false, null, [DOOR + 57, 'goto privateMailMenuInbox'], 0],
  ['KEY2 scan new files', record(-1), { code: 6 }, false, null, [DOOR + 57, 'goto mainMenuGlobalNewScan'], 0],
  ['KEY3 bulletins: no stock menu', record(-1), { code: 5 }, false, null, [DOOR + 57, 'next'], 1],
  ['KEY4 main menu', record(-1), { code: 0 }, false, null, [DOOR + 57, 'goto mainMenu'], 0],
  ['KEY5 nothing chosen', record(-1), {}, false, null, [DOOR + 57, 'next'], 0],
  ['with EXITACTION=Y the status changes nothing', record(-1), { code: 4, status: 104 }, false, null, [DOOR + 104, 'goto privateMailMenuInbox'], 0],
  ['first call: the door makes DOORS.TMP', null, { code: 6 }, false, null, [DOOR + 57, 'goto mainMenuGlobalNewScan'], 0],
  ["stale code: the last caller's 4, then KEY5", record(4), {}, false, null, [DOOR + 57, 'next'], 0],
  ["door failed (status 5) over the last caller's 4", record(4), { status: 5 }, false, null, [DOOR + 5, 'next'], 0],
  ['door failed before making DOORS.TMP', null, { status: 5, noFile: true }, false, null, [DOOR + 5, 'next'], 1],
  ['short DOORS.TMP', Buffer.from([1, 2, 3, 4, 5]), {}, false, null, [DOOR + 57, 'next'], 1],
  ['code outside the table', record(-1), { code: 3 }, false, null, [DOOR + 57, 'next'], 1],
  ["sysop menu of the sysop's own, for a sysop", record(-1), { code: 7 }, true, SEVEN_MINE, [DOOR + 57, 'goto mySysopMenu'], 0],
  ["sysop menu of the sysop's own, for a non-sysop", record(-1), { code: 7 }, false, SEVEN_MINE, [DOOR + 57, 'next'], 1],
  ['sysop menu left empty', record(-1), { code: 7 }, true, null, [DOOR + 57, 'next'], 1],
  ['a menu name that does not exist', record(-1), { code: 4 }, false,
    [["menu: 'privateMailMenuInbox'", "menu: 'privateMailMenuInbx'"]], [DOOR + 57, 'goto privateMailMenuInbx', 'next'], 1],
];

function runDoor(Module, client, menu, door) {
  process.env.FAKE_CODE = door.code === undefined ? '' : LE[door.code];
  process.env.FAKE_STATUS = String(door.status === undefined ? 57 : door.status);
  process.env.FAKE_NO_FILE = door.noFile ? '1' : '';
  new Module({ menuConfig: menuConfig(menu), client }).initSequence();
}

for (const menu of ['welcomerLogon', 'welcomerMain']) {
  for (const [name, before, door, sysop, edit, calls, logLines] of cases) {
    check(`${menu}: ${name}`, () => {
      const Module = install(edit);
      setFile(before);
      const client = newClient(sysop);
      runDoor(Module, client, menu, door);
      assert.deepStrictEqual(client.calls, calls);
      assert.strictEqual(client.logs.length, logLines, JSON.stringify(client.logs));
      for (const l of client.logs) assert.match(l, /^welcomer: /);
    });
  }
}

check('DOORS.TMP that cannot be cleared: the door runs, nothing is acted on', () => {
  const Module = install(null);
  setFile('folder');
  const client = newClient(false);
  runDoor(Module, client, 'welcomerMain', { code: 4 });
  assert.deepStrictEqual(client.calls, [DOOR + 57, 'next']);
  assert.strictEqual(client.logs.length, 1);
  assert.match(client.logs[0], /cannot clear the action \(EISDIR\)/);
});

check('logon menu: the door runs once per call', () => {
  const Module = install(null);
  setFile(record(-1));
  const client = newClient(false);
  runDoor(Module, client, 'welcomerLogon', { code: 4 });
  runDoor(Module, client, 'welcomerLogon', { code: 4 });
  assert.deepStrictEqual(client.calls, [DOOR + 57, 'goto privateMailMenuInbox', 'next']);
});

check('main-menu entry: the door runs each time it is chosen', () => {
  const Module = install(null);
  setFile(record(-1));
  const client = newClient(false);
  runDoor(Module, client, 'welcomerMain', { code: 4 });
  runDoor(Module, client, 'welcomerMain', {});
  assert.deepStrictEqual(client.calls, [DOOR + 57, 'goto privateMailMenuInbox', DOOR + 57, 'next']);
});

check('menus: off the stack after the door, no prompt or form, the user module', () => {
  for (const name of ['welcomerLogon', 'welcomerMain']) {
    const m = menus[name];
    assert.strictEqual(m.module, '@userModule:welcomer', name);
    assert.ok(m.config.menuFlags.includes('noHistory'), name);
    assert.ok(!('prompt' in m) && !('form' in m), name);
    assert.strictEqual(m.next, 'mainMenu', name);
  }
});

check("menus: the door entry is README's ENiGMA stdio row", () => {
  const row = readme.split('\n').find(l => l.startsWith('| ENiGMA½, `stdio` |'));
  assert.ok(row, 'no ENiGMA stdio row in README');
  const entry = row.split('|')[2].trim().replace(/^`|`$/g, '');
  for (const name of ['welcomerLogon', 'welcomerMain']) {
    const c = menus[name].config;
    assert.strictEqual([c.cmd, ...c.args].join(' '), entry, name);
  }
});
