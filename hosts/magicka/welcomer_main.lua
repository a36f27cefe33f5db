-- welcomer_main.lua: the Welcomer logon menu for Magicka's main menu.
--
-- Put "LUASCRIPT welcomer_main" at the top of menus/main.mnu and this file
-- in Magicka's scripts folder. The first time the caller reaches the main
-- menu in a call, the script runs the door, reads the caller's choice from
-- the node's DOORS.TMP and hands the main menu the hot key it stands for;
-- every later time it draws the main menu and reads the caller's key, as
-- the host does for a menu without a script. Set-up:
-- docs/hosts/magicka.md in Welcomer's sources.

-- ---- The lines a sysop edits. --------------------------------------------

-- The door entry: README's "Host families" table, row "Magicka, socket"
-- (for the row "Magicka, stdio" take its entry and set stdio to true).
-- Magicka appends the node number and the socket to it.
local door = "/opt/welcomer/welcomer --caller offered /bbs/welcomer/welcomer.cfg"
local stdio = false

-- THISNODE of the door's configuration; %d is the node number.
local node_dir = "/bbs/welcomer/node%d"

-- What each action code opens. A one-character text is a hot key of
-- main.mnu (its entry's security check still applies); "bbs_..." names a
-- function of Magicka's script API, after which the main menu is shown;
-- "" shows the main menu, as if the door had not run.
local targets = {
  [4] = "E",              -- KEY1 read new mail: main.mnu's LISTEMAIL key
  [6] = "bbs_file_scan",  -- KEY2 scan new files
  [5] = "",               -- KEY3 bulletins: your main.mnu key, if you have one
  [0] = "",               -- KEY4 main menu
  [7] = "",               -- KEY6 sysop menu: the key of a SUBMENU of yours
}

-- Code 7 is acted on only for a caller at this level or above: the level
-- of your own account, the door's MINSYSOP and the SECLEVEL of the sysop
-- menu's entry in main.mnu.
local sysop_level = 99

-- The main menu's screen (the file main.mnu's ANSIFILE names, in full) and
-- the prompt after it: with a LUASCRIPT line Magicka shows neither itself.
local menu_screen = "/bbs/magicka/ansis/mainmenu.ans"
local prompt = "\r\n\027[0mYour choice: "

-- One line for each choice the kit could not act on.
local log_file = "/bbs/welcomer/magicka.log"

-- ---- End of the lines to edit. -------------------------------------------

local DOORS_TMP_SIZE = 42   -- one hand-over record
local ACTION_OFFSET = 8     -- the action code: bytes 8-9, little-endian
local NOTHING_CHOSEN = -1

local function note(text)
  local f = io.open(log_file, "a")
  if f then
    f:write(os.date("%Y-%m-%d %H:%M:%S"), " welcomer (Magicka node ",
            tostring(bbs_node()), "): ", text, "\n")
    f:close()
  end
end

-- Sets the action code to "nothing chosen" before the run, so a code left
-- by an earlier caller is never read as this caller's. A node with no
-- DOORS.TMP yet is left alone: the door makes it (USERLEVEL=DROPFILE).
local function clear_action(path)
  local f = io.open(path, "rb")
  if not f then return true end
  f:close()
  f = io.open(path, "r+b")
  if not f then return false end
  local ok = f:seek("end") >= ACTION_OFFSET + 2
  if ok then
    ok = f:seek("set", ACTION_OFFSET) and f:write(string.pack("<i2", NOTHING_CHOSEN)) ~= nil
  end
  return f:close() and ok
end

-- The code the door wrote, or nil (with a line in the log) when there is
-- none to trust.
local function read_action(path)
  local f = io.open(path, "rb")
  if not f then
    note("no " .. path .. " after the door: going on without it")
    return nil
  end
  local record = f:read(DOORS_TMP_SIZE) or ""
  f:close()
  if #record < DOORS_TMP_SIZE then
    note(path .. " holds " .. #record .. " bytes, not " .. DOORS_TMP_SIZE
         .. ": going on without it")
    return nil
  end
  return (string.unpack("<i2", record, ACTION_OFFSET + 1))
end

-- Runs the door; returns the main menu's hot key for the caller's choice,
-- or nil to show the menu.
local function run_door()
  local path = string.format(node_dir, bbs_node()) .. "/NWORK/DOORS.TMP"
  if not clear_action(path) then
    note(path .. " could not be cleared before the door: its code is not acted on")
    bbs_run_door(door, stdio, nil)
    return nil
  end
  bbs_run_door(door, stdio, nil)
  local code = read_action(path)
  if code == nil or code == NOTHING_CHOSEN then return nil end
  local target = targets[code]
  if target == nil then
    note("action code " .. code .. " is not in the kit's table: going on without it")
    return nil
  end
  if code == 7 and bbs_user_security() < sysop_level then
    note("action code 7 for a caller at level " .. tostring(bbs_user_security())
         .. ", below " .. sysop_level .. ": going on without it")
    return nil
  end
  if target == "" then return nil end
  if #target == 1 then return target end
  local call = target:match("^bbs_[%w_]+$") and _G[target]
  if type(call) ~= "function" then
    note("action code " .. code .. ": '" .. target .. "' is neither a hot key nor a bbs_ function")
    return nil
  end
  call()
  return nil
end

local screen_missing_noted = false

local function draw_menu()
  local f = io.open(menu_screen, "rb")
  if f then
    bbs_write_string(f:read("a") or "")
    f:close()
  elseif not screen_missing_noted then
    screen_missing_noted = true
    note("the main menu's screen " .. menu_screen .. " cannot be read: the prompt alone is shown")
  end
  bbs_write_string(prompt)
end

local function read_key()
  local key = bbs_read_char()
  if type(key) == "number" then return string.char(key % 256) end
  if type(key) ~= "string" then return "" end
  return key
end

-- Once per call: the script's body runs once each time the caller enters
-- the menu system, which for the main menu is once per call.
local door_done = false

-- A fault in the kit never leaves the host without its key: the caller
-- gets the main menu and the log a line.
function menu()
  if not door_done then
    door_done = true
    local ok, key = pcall(run_door)
    if not ok then
      pcall(note, "the kit failed: " .. tostring(key) .. ": going on without it")
    elseif key then
      return key
    end
  end
  local ok, key = pcall(function() draw_menu() return read_key() end)
  if ok then return key end
  pcall(note, "the main menu could not be shown: " .. tostring(key))
  return ""
end
