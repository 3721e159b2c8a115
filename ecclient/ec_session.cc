#include "ecclient/ec_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ecclient/md5.h"
#include "ecclient/client_base.h"

namespace ec {
namespace {

// Logins the daemon cut off without a word are tried again, after 100, then 200 ms.
constexpr int kLoginAttempts = 3;
constexpr int kLoginRetryMs = 100;

int wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Requests go out at once (no Nagle delay on our side), and every read acknowledges at once:
// the daemon writes its replies with Nagle on, so a delayed ACK of ours would hold the tail of
// any reply above a couple of KiB for about 40 ms. Linux forgets QUICKACK after a while, hence
// after every read.
void set_no_delay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void ack_at_once(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

int connect_with_timeout(int fd, const sockaddr* address, socklen_t length, int timeout_ms) {
  if (connect(fd, address, length) == 0) return 0;
  if (errno != EINPROGRESS) return -1;
  if (wait_fd(fd, POLLOUT, timeout_ms) <= 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    errno = error != 0 ? error : errno;
    return -1;
  }
  return 0;
}

// Opens a non-blocking, close-on-exec TCP connection. Returns the descriptor or -1.
int open_connection(const Config& config, Session* session, std::string* message) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string port = std::to_string(config.port);
  if (getaddrinfo(config.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    *message = "cannot resolve the daemon's address " + config.host;
    return -1;
  }
  int fd = -1;
  int error = ECONNREFUSED;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd >= 0 && connect_with_timeout(fd, a->ai_addr, a->ai_addrlen, session->timeout_ms) != 0) {
      error = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  session->connect_error = fd < 0 ? error : 0;
  if (fd >= 0) {
    set_no_delay(fd);
    ack_at_once(fd);
  }
  if (fd < 0) {
    *message = "the aMule daemon does not answer at " + config.host + ":" + port + " (" +
               std::strerror(error) + ")";
  }
  return fd;
}

int write_all(Session* session, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(session->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (wait_fd(session->fd, POLLOUT, session->timeout_ms) <= 0) return kSessionTimeout;
    } else {
      return kSessionClosed;
    }
  }
  return kSessionOk;
}

// Reads exactly size bytes. kSessionClosed when the peer closed before the first byte.
int read_exact(Session* session, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = recv(session->fd, out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      ack_at_once(session->fd);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return done == 0 ? kSessionClosed : kSessionBroken;
    } else if (wait_fd(session->fd, POLLIN, session->timeout_ms) <= 0) {
      return kSessionTimeout;
    }
  }
  return kSessionOk;
}

int read_packet(Session* session, Packet* reply) {
  unsigned char header[kHeaderSize];
  int rc = read_exact(session, header, sizeof header);
  if (rc != kSessionOk) return rc;
  std::uint32_t length = 0;
  bool compressed = false;
  if (decode_header(header, &length, session->compress ? &compressed : nullptr) != 0) {
    return kSessionBroken;
  }
  std::string body(length, '\0');
  rc = read_exact(session, reinterpret_cast<unsigned char*>(&body[0]), length);
  if (rc != kSessionOk) return rc == kSessionClosed ? kSessionBroken : rc;
  if (compressed) {
    std::string plain;
    if (inflate_body(reinterpret_cast<const unsigned char*>(body.data()), body.size(), &plain) != 0) {
      return kSessionBroken;
    }
    body.swap(plain);
  }
  if (decode_body(reinterpret_cast<const unsigned char*>(body.data()), body.size(), reply) != 0) {
    return kSessionBroken;
  }
  return kSessionOk;
}

int login(Session* session, const Config& config, std::string* message) {
  Packet request;
  request.opcode = kOpAuthReq;
  request.tags = {tag_string(kTagClientName, "amulecmd-ec"), tag_string(kTagClientVersion, "1.0"),
                  tag_uint_width(kTagProtocolVersion, kProtocolVersion, kTypeUint16)};
  if (session->compress) request.tags.push_back(tag_empty(kTagCanZlib));
  Packet reply;
  int rc = session_request(session, request, &reply);
  std::uint64_t salt = 0;
  if (rc == kSessionOk && reply.opcode == kOpAuthSalt) {
    const Tag* tag = find(reply.tags, kTagPasswdSalt);
    if (tag != nullptr && read_uint(*tag, &salt)) {
      request.opcode = kOpAuthPasswd;
      request.tags = {tag_hash(kTagPasswdHash, login_response(config.password_hash, salt))};
      rc = session_request(session, request, &reply);
    }
  }
  if (rc == kSessionOk && reply.opcode == kOpAuthOk) return kSessionOk;
  if (rc == kSessionTimeout) return rc;
  std::string reason = rc == kSessionOk ? first_string(reply) : std::string();
  if (reason.empty()) reason = "the daemon closed the connection";
  *message = "the aMule daemon refused the login: " + reason;
  // A connection closed without a word is the daemon busy elsewhere (it drops new
  // connections for a moment after saving its preferences): worth another try.
  return rc == kSessionClosed ? kSessionClosed : kSessionRefused;
}

}  // namespace

int read_config(const char* path, Config* config, std::string* message) {
  ec_client_config read;
  switch (ec_config_read(path, &read)) {
    case EC_CONFIG_OK:
      break;
    case EC_CONFIG_UNREADABLE:
      *message = std::string("cannot read the client configuration ") + path;
      return -1;
    case EC_CONFIG_BAD_HOST:
      *message = std::string("no valid Host= line (at most 255 characters) in ") + path;
      return -1;
    case EC_CONFIG_BAD_TIMEOUT:
      *message = std::string("no valid Timeout= line (1-300 seconds) in ") + path;
      return -1;
    case EC_CONFIG_BAD_PORT:
      *message = std::string("no valid Port= line in ") + path;
      return -1;
    default:
      *message = std::string("no valid Password= line (32 hex digits) in ") + path;
      return -1;
  }
  config->host = read.host;
  config->port = read.port;
  config->password_hash = read.password_hash;
  config->timeout_s = read.timeout_s;
  return 0;
}

std::string login_response(const std::string& password_hash, std::uint64_t salt) {
  char salt_hex[32];
  std::snprintf(salt_hex, sizeof salt_hex, "%" PRIX64, salt);
  return md5_raw(password_hash + md5_hex(salt_hex));
}

int session_open(const Config& config, Session* session, std::string* message) {
  int rc = kSessionClosed;
  for (int attempt = 0; attempt < kLoginAttempts && rc == kSessionClosed; ++attempt) {
    if (attempt > 0) usleep(kLoginRetryMs * 1000 * attempt);
    session->timeout_ms = static_cast<int>(config.timeout_s) * 1000;
    session->fd = open_connection(config, session, message);
    if (session->fd < 0) return kSessionDown;
    // Compression offered on every connection, loopback too: the daemon writes a large reply in
    // small pieces, each handed to its network thread, and that costs it more than compressing
    // (the download queue of a thousand at full detail: about a sixth less of its CPU).
    session->compress = true;
    rc = login(session, config, message);
    if (rc != kSessionOk) session_close(session);
  }
  return rc == kSessionClosed ? kSessionRefused : rc;
}

int session_request(Session* session, const Packet& request, Packet* reply) {
  std::string bytes;
  if (encode_packet(request, &bytes) != 0) return kSessionBroken;
  int rc = write_all(session, bytes);
  if (rc != kSessionOk) return rc;
  return read_packet(session, reply);
}

void session_close(Session* session) {
  if (session->fd >= 0) close(session->fd);
  session->fd = -1;
}

}  // namespace ec
