// The sysop's chat with the caller (F10): the top room of the session. The
// rooms below it start the chat through Door::StartChat.
#pragma once

struct Door;

/// The chat: the caller's screen is put away, each side types in his own
/// colour until the sysop's Escape, then the screen comes back. Nothing in
/// a local run or while a chat is under way.
void SysopChat(Door& door);
