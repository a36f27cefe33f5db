/*
 * Turns the text that names the caller's line into a LineValue without opening or looking up
 * anything. A framing suffix is cut off first, and the rest is tried as a fixed word, then as an
 * address, then as a descriptor number. On failure the reason quotes the whole text, and the value
 * may already be partly filled, so it counts only after true.
 */
#include "serial/line_value.h"

#include <strings.h>

#include <cctype>

namespace {

// The sizes are compared first because a string_view need not end in a null byte and strncasecmp
// is given one length for both.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithWord(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameWord(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool ParseLineValue(std::string_view text, LineValue* value, std::string* why) {
  *value = LineValue{};
  std::string_view body = text;
  // The last comma is the one that counts, so unix:/tmp/a,b,raw gives the path /tmp/a,b and raw
  // framing. With unix:/tmp/a,b the suffix is no framing and stays in the path.
  size_t comma = text.rfind(',');
  if (comma != std::string_view::npos) {
    std::string_view suffix = text.substr(comma + 1);
    if (SameWord(suffix, "raw")) {
      value->framing = Framing::kRaw;
      body = text.substr(0, comma);
    } else if (SameWord(suffix, "telnet")) {
      value->framing = Framing::kTelnet;
      body = text.substr(0, comma);
    } else if (!StartsWithWord(text, "unix:")) {
      *why = "line '" + std::string(text) + "': unknown framing '" + std::string(suffix) +
             "' (raw or telnet)";
      return false;
    }
  }
  if (SameWord(body, "stdio")) {
    value->kind = LineValue::Kind::kStdio;
    return true;
  }
  if (SameWord(body, "offered")) {
    value->kind = LineValue::Kind::kOffered;
    return true;
  }
  if (StartsWithWord(body, "tcp:") || StartsWithWord(body, "unix:")) {
    bool tcp = StartsWithWord(body, "tcp:");
    value->kind = tcp ? LineValue::Kind::kTcp : LineValue::Kind::kUnix;
    value->address = std::string(body);
    std::string_view rest = body.substr(tcp ? 4 : 5);
    if (rest.empty()) {
      *why = "line '" + std::string(text) + "': no address after '" +
             std::string(body.substr(0, tcp ? 4 : 5)) + "'";
      return false;
    }
    if (tcp && rest.find_first_not_of("0123456789") == std::string_view::npos) {
      // A port alone is a port on this machine (IPv4 loopback).
      value->address = "tcp:127.0.0.1:" + std::string(rest);
      // The view must point into the stored address, which outlives this block; the address may
      // not change while rest is in use.
      rest = std::string_view(value->address).substr(4);
    }
    if (tcp) {
      size_t colon = rest.rfind(':');
      std::string_view port = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
      // Five digits at most keep std::stol from overflowing; the range check below then turns away
      // 65536 to 99999.
      bool digits = !port.empty() && port.size() <= 5;
      for (char c : port) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      const long number = digits ? std::stol(std::string(port)) : 0;
      std::string_view host = colon == std::string_view::npos ? rest : rest.substr(0, colon);
      // An IPv6 address stands in brackets, so its colons are not the port's.
      const bool bracketed = !host.empty() && host.front() == '[';
      const bool host_ok = bracketed ? host.size() > 2 && host.back() == ']'
                                     : host.find_first_of("[]:") == std::string_view::npos;
      // A port that is not a number has become 0 and fails here. tcp:[::1]:23 passes, while
      // tcp:::1:23 fails for its bare colons and tcp::23 for its empty host.
      if (number < 1 || number > 65535 || colon == 0 || !host_ok) {
        *why = "line '" + std::string(text) + "': expected tcp:HOST:PORT";
        return false;
      }
    }
    return true;
  }
  bool digits = !body.empty() && body.size() <= 5;
  for (char c : body) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) {
    long fd = std::stol(std::string(body));
    // 70000 has five digits but is out of range, so it falls through to the error below.
    if (fd <= 65535) {
      value->kind = LineValue::Kind::kDescriptor;
      value->fd = static_cast<int>(fd);
      return true;
    }
  }
  *why = "line '" + std::string(text) +
         "' is not stdio, a descriptor number, offered, tcp:HOST:PORT or unix:PATH";
  return false;
}
