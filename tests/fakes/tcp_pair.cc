/*
 * Builds a connected TCP pair within one thread by listening on a free port just long enough to
 * connect to it.
 */
#include "tests/fakes/tcp_pair.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

int TcpPair(in_addr address, int* door_side) {
  *door_side = -1;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = address;
  socklen_t len = sizeof a;
  int client = -1;
  // Port 0 lets the kernel pick the port, and getsockname writes it back into `a` for the connect,
  // which completes from the backlog before accept runs.
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      *door_side = accept(listener, nullptr, nullptr);
    }
  }
  close(listener);
  if (*door_side < 0 && client >= 0) {
    close(client);
    client = -1;
  }
  return client;
}

int LoopbackTcpPair(int* door_side) { return TcpPair(in_addr{htonl(INADDR_LOOPBACK)}, door_side); }
