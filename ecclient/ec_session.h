// A logged-in connection to the daemon: the client configuration, the login, and one
// request/reply exchange at a time.
#pragma once

#include <cstdint>
#include <string>

#include "ecclient/ec_wire.h"

namespace ec {

struct Config {
  std::string host;
  unsigned port = 0;
  std::string password_hash;  // 32 lowercase hex characters (MD5 of the password)
  unsigned timeout_s = 5;     // Timeout=: longest wait for the daemon, 1-300 seconds
};

// Outcomes of opening a session and of one exchange.
enum SessionStatus {
  kSessionOk = 0,
  kSessionDown = 1,     // no daemon answers at the address
  kSessionRefused = 2,  // the daemon refused the login
  kSessionBroken = 3,   // a reply that does not decode
  kSessionClosed = 4,   // the daemon closed the connection before replying
  kSessionTimeout = 5,  // no reply within the configured time
};

// Reads Host=, Port=, Password=, Timeout= lines. Returns 0, or -1 with a message.
int read_config(const char* path, Config* config, std::string* message);

// The login response: MD5 of (password hash + MD5 of the salt in uppercase hex), raw bytes.
std::string login_response(const std::string& password_hash, std::uint64_t salt);

struct Session {
  int fd = -1;
  int timeout_ms = 5000;  // longest wait for any one reply (the configured Timeout=)
  int connect_error = 0;  // errno of the last failed connection attempt
  bool compress = false;   // zlib offered at login: large replies may come compressed
};

// Connects and logs in. On failure the message is a sentence for the user.
int session_open(const Config& config, Session* session, std::string* message);
// Sends one request and reads its reply.
int session_request(Session* session, const Packet& request, Packet* reply);
void session_close(Session* session);

}  // namespace ec
