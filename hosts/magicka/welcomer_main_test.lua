-- Runs welcomer_main.lua under a stand-in of Magicka's script API: the
-- bbs_* functions record what the kit called, bbs_run_door runs a fake door
-- that writes the node's DOORS.TMP as the real one does, and paths under
-- /bbs/ are taken into a scratch folder.
-- usage: lua5.3 welcomer_main_test.lua KIT README
local kit_path, readme_path = arg[1], arg[2]

local function slurp(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end
local kit_source = slurp(kit_path)

-- README's door entry for Magicka's socket row: the one the kit must use.
local readme_entry = slurp(readme_path):match("\n| Magicka, socket | `([^`]*)`")
assert(readme_entry, "README has no 'Magicka, socket' row")

local real_open = io.open
local root
local function map(path)
  if path:sub(1, 5) == "/bbs/" then return root .. path:sub(5) end
  return path
end
io.open = function(path, mode) return real_open(map(path), mode) end

local function sh(cmd) assert(os.execute(cmd), cmd) end
local function write_file(path, bytes)
  local f = assert(real_open(path, "wb"))
  f:write(bytes)
  f:close()
end
local function record(code)
  return string.rep("\0", 8) .. string.pack("<i2", code) .. string.rep("\0", 32)
end
local function action_in(path)
  local f = real_open(path, "rb")
  if not f then return "missing" end
  local s = f:read("a") or ""
  f:close()
  if #s < 10 then return "short" end
  return (string.unpack("<i2", s, 9))
end

-- Fake doors: what the real door leaves in DOORS.TMP for each way it ends.
-- With USERLEVEL=DROPFILE it makes a missing node folder and record (-1).
local function door_writes(code)
  return function(node)
    sh("mkdir -p '" .. node .. "/NWORK'")
    local tmp = node .. "/NWORK/DOORS.TMP"
    if action_in(tmp) == "missing" then write_file(tmp, record(-1)) end
    if code then
      local f = assert(real_open(tmp, "r+b"))
      f:seek("set", 8)
      f:write(string.pack("<i2", code))
      f:close()
    end
  end
end
local door_key5 = door_writes(nil)
local function door_failed_early() end
local function door_short(node)
  sh("mkdir -p '" .. node .. "/NWORK'")
  write_file(node .. "/NWORK/DOORS.TMP", "\0\0\0\0\0")
end

local SCREEN = "\027[2J main menu \r\n"
local host

local function install_host(level, door)
  host = { level = level, door = door, keys = { "Q", "R" }, written = {},
           calls = {}, runs = {} }
  bbs_node = function() return 3 end
  bbs_user_security = function() return host.level end
  bbs_write_string = function(s) host.written[#host.written + 1] = s end
  bbs_read_char = function() return table.remove(host.keys, 1) end
  bbs_file_scan = function() host.calls[#host.calls + 1] = "bbs_file_scan" end
  bbs_mail_scan = function() host.calls[#host.calls + 1] = "bbs_mail_scan" end
  bbs_run_door = function(cmd, stdio, codepage)
    local node = root .. "/welcomer/node3"
    host.runs[#host.runs + 1] = { cmd = cmd, stdio = stdio, codepage = codepage,
                                  seen = action_in(node .. "/NWORK/DOORS.TMP") }
    host.door(node)
  end
end

local function log_lines()
  local f = real_open(root .. "/welcomer/magicka.log", "rb")
  if not f then return {} end
  local lines = {}
  for line in f:lines() do lines[#lines + 1] = line end
  f:close()
  return lines
end

local function with_sysop_key(src)
  return (src:gsub('%[7%] = ""', '[7] = "S"', 1))
end

-- first: what the first menu() returns (a hot key for the host to
-- dispatch); calls: the host functions called; logged: what the log's one
-- line says (no line when absent);
-- seen: the action the door found at its start (never a stale code).
local cases = {
  { name = "KEY1 read new mail", door = door_writes(4), first = "E", seen = -1 },
  { name = "KEY2 new files", door = door_writes(6), first = "Q", calls = "bbs_file_scan", seen = -1 },
  { name = "KEY3 bulletins (no target)", door = door_writes(5), first = "Q", seen = -1 },
  { name = "KEY4 main menu", door = door_writes(0), first = "Q", seen = -1 },
  { name = "KEY5 leaves an earlier caller's 4", preset = 4, door = door_key5, first = "Q", seen = -1 },
  { name = "earlier caller's 6, this one KEY1", preset = 6, door = door_writes(4), first = "E", seen = -1 },
  { name = "KEY6 sysop, key set", level = 99, patch = with_sysop_key, door = door_writes(7), first = "S" },
  { name = "KEY6 non-sysop, key set", level = 98, patch = with_sysop_key, door = door_writes(7),
    first = "Q", logged = "below 99" },
  { name = "KEY6 sysop, stock table", level = 99, door = door_writes(7), first = "Q" },
  { name = "first call: no node folder yet", fresh = true, door = door_writes(4), first = "E",
    seen = "missing" },
  { name = "door failed before DOORS.TMP", fresh = true, door = door_failed_early, first = "Q",
    logged = "no /bbs/welcomer/node3/NWORK/DOORS.TMP after the door" },
  { name = "DOORS.TMP that cannot be cleared", preset = "folder", door = door_failed_early,
    first = "Q", logged = "could not be cleared before the door" },
  { name = "short DOORS.TMP", door = door_short, first = "Q", logged = "holds 5 bytes, not 42" },
  { name = "code outside the table", door = door_writes(3), first = "Q", logged = "code 3 is not in" },
  { name = "garbage code 0x7F7F", door = door_writes(0x7F7F), first = "Q", logged = "code 32639 is not in" },
  { name = "the door call raises an error", door = function() error("no such door") end,
    first = "Q", logged = "the kit failed: .*no such door" },
}

local failures = 0
local function check(case, what, got, want)
  if got ~= want then
    failures = failures + 1
    print(string.format("FAIL %s: %s: got %s, want %s", case.name, what,
                        tostring(got), tostring(want)))
  end
end

for _, case in ipairs(cases) do
  root = os.tmpname()
  os.remove(root)
  sh("mkdir -p '" .. root .. "/magicka/ansis' '" .. root .. "/welcomer'")
  write_file(root .. "/magicka/ansis/mainmenu.ans", SCREEN)
  if not case.fresh then
    sh("mkdir -p '" .. root .. "/welcomer/node3/NWORK'")
    if case.preset == "folder" then
      sh("mkdir '" .. root .. "/welcomer/node3/NWORK/DOORS.TMP'")
    else
      write_file(root .. "/welcomer/node3/NWORK/DOORS.TMP", record(case.preset or -1))
    end
  end
  install_host(case.level or 10, case.door)

  local src = case.patch and case.patch(kit_source) or kit_source
  assert(load(src, "=welcomer_main.lua"))()   -- the host's entry into the menu
  local first = menu()
  local second = menu()                       -- the caller back at the main menu
  local third = menu()                        -- no key left: the caller is gone

  check(case, "first menu()", first, case.first)
  check(case, "second menu()", second, case.first == "Q" and "R" or "Q")
  check(case, "third menu() (a string always)", third, case.first == "Q" and "" or "R")
  check(case, "door runs", #host.runs, 1)
  check(case, "host calls", table.concat(host.calls, ","), case.calls or "")
  local lines = log_lines()
  check(case, "log lines", #lines, case.logged and 1 or 0)
  if case.logged and lines[1] then
    check(case, "log line", lines[1]:match(case.logged) ~= nil, true)
    check(case, "log line's form", lines[1]:match("^%d%d%d%d%-%d%d%-%d%d %d%d:%d%d:%d%d welcomer %(Magicka node 3%): ") ~= nil, true)
  end
  if case.seen ~= nil then check(case, "action at the door's start", host.runs[1].seen, case.seen) end
  local run = host.runs[1]
  check(case, "door entry (README's Magicka socket row)", run.cmd, readme_entry)
  check(case, "stdio", run.stdio, false)
  check(case, "codepage", run.codepage, nil)
  -- Each menu() that does not hand over a key draws the menu and its prompt.
  local drawn = (case.first == "Q") and 3 or 2
  check(case, "menus drawn", select(2, table.concat(host.written):gsub(" main menu ", "")), drawn)
  sh("rm -rf '" .. root .. "'")
end

-- The stock file itself, loaded as the host loads it (dofile), draws the
-- prompt alone and logs once when the menu's screen is missing.
root = os.tmpname()
os.remove(root)
sh("mkdir -p '" .. root .. "/welcomer/node3/NWORK'")
write_file(root .. "/welcomer/node3/NWORK/DOORS.TMP", record(-1))
install_host(10, door_key5)
dofile(kit_path)
local case = { name = "missing menu screen" }
check(case, "first menu()", menu(), "Q")
check(case, "second menu()", menu(), "R")
check(case, "log lines", #log_lines(), 1)
check(case, "prompts", select(2, table.concat(host.written):gsub("Your choice: ", "")), 2)
sh("rm -rf '" .. root .. "'")

if failures > 0 then
  print(failures .. " check(s) failed")
  os.exit(1)
end
print(#cases + 1 .. " cases passed")
