// Input: the key poll of the caller and the local keyboard, the wait for a
// key, and the door's line editor.
#pragma once

#include <cstdint>
#include <string>

struct Door;

std::string GetKey(Door& door);
/// Waits for the next key without burning a processor: GetKey polled, and
/// between empty polls the door's one wait.
std::string WaitKey(Door& door);
/// InputLine's maximum length: 0 is a field of the rest of the line whose
/// last word, when it fills, is carried to the next answer (chat); a negative
/// maximum is a password of that many characters, echoed as the first
/// character of the default (nothing when the default is empty).
constexpr int16_t kWrapField = 0;
/// InputLine's field modes. Any other positive mode ends the answer when the
/// field is full and follows it with CR LF; a negative mode ends it when full
/// and leaves the cursor on the line.
constexpr int16_t kFieldEnterEnds = 0;             // Enter ends it, then CR LF
constexpr int16_t kFieldEnterEndsOnTheLine = 9876;  // Enter ends it, the cursor stays
/// The door's line editor: shows `prompt`, then edits an answer of at most
/// `max_length` characters from `allowed_keys` ("" allows every printable
/// key). `default_text` is in/out: on entry the default answer (or the
/// mask), on return the key that ended the answer (CR, Escape, or the last
/// key taken). An extended key or a cursor key is returned as the answer.
std::string InputLine(Door& door, int16_t prompt_color, int16_t max_length, int16_t field_mode,
                      std::string& default_text, int16_t input_color,
                      const std::string& allowed_keys, const std::string& prompt);
