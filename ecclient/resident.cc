// The client's side of the resident connection: the folder and socket, the framing, asking
// the helper, and starting it.
#include "ecclient/resident.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "appliance_paths.h"
#include "base/base.h"
#include "ecclient/client_base.h"
#include "ecclient/resident_io.h"

namespace ec {
namespace {

// The helper waits for its turn at most until the deadline; the client waits this much longer
// for its first byte before it takes the helper for stuck and runs the command directly.

void put_u32(std::string* out, std::uint32_t value) {
  // Most significant byte first: 258 is written as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

void put_string(std::string* out, const std::string& value) {
  put_u32(out, static_cast<std::uint32_t>(value.size()));
  *out += value;
}

// Reads a request from the front; each read checks the bytes left before moving, so a short buffer
// fails rather than reading past its end.
struct Reader {
  const std::string& bytes;
  std::size_t at = 0;
  bool u32(std::uint32_t* value) {
    if (bytes.size() - at < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value = *value << 8 | static_cast<unsigned char>(bytes[at++]);
    return true;
  }
  bool text(std::string* value) {
    std::uint32_t size = 0;
    // A length above EC_FIELD_MAX, or longer than the rest of the buffer, rejects the request.
    if (!u32(&size) || size > EC_FIELD_MAX || bytes.size() - at < size) return false;
    value->assign(bytes, at, size);
    at += size;
    return true;
  }
  // Trailing bytes after the command make decode_request fail.
  bool done() const { return at == bytes.size(); }
};

// After base_close_from(0) the lowest free descriptor is 0, so /dev/null opens there and dup2
// copies it onto 1 and 2; any other result leaves the standard streams closed.
void close_all_descriptors() {
  base_close_from(0);
  int null_fd = open(paths::kDevNull, O_RDWR);
  if (null_fd == 0) {
    dup2(0, 1);
    dup2(0, 2);
  }
}

}  // namespace

std::int64_t monotonic_ms() { return base_monotonic_ms(); }

std::string encode_request(const ResidentRequest& request) {
  const std::string& host = request.config.host;
  const std::string& hash = request.config.password_hash;
  std::string out(ec_request_size(host.size(), hash.size(), request.command.size()), '\0');
  if (out.empty()) return out;  // a text too long: no request the helper would take
  ec_request_encode(&out[0], request.deadline_ms, request.config.timeout_s, request.config.port, host.data(),
                    host.size(), hash.data(), hash.size(), request.command.data(), request.command.size());
  return out;
}

bool decode_request(const std::string& bytes, ResidentRequest* request) {
  Reader in{bytes};
  std::uint32_t high = 0, low = 0;
  bool ok = in.u32(&high) && in.u32(&low) && in.u32(&request->config.timeout_s) &&
            in.u32(&request->config.port) && in.text(&request->config.host) &&
            in.text(&request->config.password_hash) && in.text(&request->command) && in.done();
  // The deadline comes as two u32 halves, high first: high 1 and low 5 give 4294967301.
  request->deadline_ms = static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low);
  // A timeout outside 1 to 300 seconds, or a port outside 1 to 65535, refuses the request even
  // when every field decoded.
  return ok && request->config.timeout_s >= 1 && request->config.timeout_s <= 300 &&
         request->config.port >= 1 && request->config.port <= 65535;
}

std::string encode_answer(const ResidentAnswer& answer) {
  std::string out;
  // The exit code is sent as an unsigned 32-bit value, then output and error each as a length and
  // its bytes.
  put_u32(&out, static_cast<std::uint32_t>(answer.exit_code));
  put_string(&out, answer.out);
  put_string(&out, answer.err);
  return out;
}

bool decode_answer(const std::string& bytes, ResidentAnswer* answer) {
  const char *out = nullptr, *err = nullptr;
  std::size_t out_size = 0, err_size = 0;
  if (!ec_answer_decode(bytes.data(), bytes.size(), &answer->exit_code, &out, &out_size, &err, &err_size)) {
    return false;
  }
  answer->out.assign(out, out_size);
  answer->err.assign(err, err_size);
  return true;
}

bool resident_paths(const Config& config, bool create, std::string* socket_path,
                    std::string* lock_path) {
  char folder[256], socket_file[sizeof(sockaddr_un::sun_path)], lock_file[sizeof socket_file];
  if (ec_resident_folder(folder, sizeof folder) != 0) return false;
  if (create) mkdir(folder, 0700);  // in the appliance's /tmp, which is there
  const char* host = config.host.c_str();
  const char* hash = config.password_hash.c_str();
  // Checked after the mkdir, whose failure on an existing folder is ignored, so a folder made by
  // anyone else or with a looser mode is still refused.
  if (!ec_resident_folder_is_private(folder) ||
      ec_resident_file(folder, host, config.port, hash, ".sock", socket_file, sizeof socket_file) != 0 ||
      ec_resident_file(folder, host, config.port, hash, ".lock", lock_file, sizeof lock_file) != 0) {
    return false;
  }
  *socket_path = socket_file;
  *lock_path = lock_file;
  return true;
}

namespace {

bool stuck_path(const Config& config, bool create, std::string* path) {
  std::string socket_path, lock_path;
  if (!resident_paths(config, create, &socket_path, &lock_path)) return false;
  *path = socket_path.substr(0, socket_path.size() - 5) + ".stuck";  // beside NAME.sock
  return true;
}

}  // namespace

bool daemon_stuck(const Config& config) {
  std::string path;
  return stuck_path(config, false, &path) && ec_daemon_stuck(path.c_str());
}

void note_daemon_answer(const Config& config, bool timed_out) {
  std::string path;
  // Only setting a mark may create the folder; removing one needs none.
  if (!stuck_path(config, timed_out, &path)) return;
  if (timed_out) {
    ec_mark_stuck(path.c_str(), config.timeout_s);
  } else {
    unlink(path.c_str());
  }
}

ResidentOutcome resident_ask(const Config& config, const std::string& command,
                             ResidentAnswer* answer) {
  std::string socket_path, lock_path;
  if (!resident_paths(config, false, &socket_path, &lock_path)) return kResidentAbsent;
  int fd = ec_helper_connect(socket_path.c_str());
  if (fd < 0) return kResidentAbsent;
  ResidentRequest request;
  // The deadline is taken once and travels in the request, so helper and client judge it by the
  // same monotonic instant; a 30 s timeout gives now plus 30000.
  request.deadline_ms = monotonic_ms() + static_cast<std::int64_t>(config.timeout_s) * 1000;
  request.config = config;
  request.command = command;
  char first = 0;
  ResidentOutcome outcome = kResidentAbsent;
  // A failed send, no first byte in time, or an 'R' byte all leave kResidentAbsent, and the caller
  // then runs the command itself.
  if (send_frame(fd, encode_request(request), request.deadline_ms) &&
      read_exact_until(fd, &first, 1, request.deadline_ms + EC_FIRST_BYTE_GRACE_MS)) {
    if (first == EC_VERDICT_EXPIRED) outcome = kResidentExpired;
    if (first == EC_VERDICT_SERVED) {
      std::string bytes;
      std::int64_t end = monotonic_ms() + static_cast<std::int64_t>(limits::kClientRunSeconds) * 1000;
      bool whole = read_frame(fd, &bytes, end) && decode_answer(bytes, answer);
      // Once the helper has started, a short or malformed answer counts as lost rather than
      // absent, so the command is not run a second time.
      outcome = whole ? kResidentServed : kResidentLost;
    }
  }
  close(fd);
  return outcome;
}

void resident_start(const Config& config) {
  std::string socket_path, lock_path;
  if (!resident_paths(config, true, &socket_path, &lock_path)) return;
  // The first child makes its own session and forks again; the grandchild, which is not a session
  // leader, becomes the helper while the first child exits at once.
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      umask(077);
      if (chdir("/") != 0) _exit(0);
      // Drops the inherited descriptors too, so nothing the caller reads from is held open by the
      // helper.
      close_all_descriptors();
      base_allow_every_core();  // started by a request kept to one core, it outlives it
      resident_serve(config);
    }
    _exit(0);
  }
  int status = 0;
  // Reaps the first child, retrying only when a signal interrupts the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace ec
