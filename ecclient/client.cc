/*
 * Collects the client's output in the context and records a single error sentence that replaces
 * it, and drives the daemon session around each request. request opens the session on first use
 * through ensure_session, sends the packet, and turns every failing session status into an exit
 * code and a sentence through session_failure and fail. When the daemon closes the connection
 * instead of answering, after_close logs in again to learn whether it still runs and sets
 * reopened; request_change then uses resume_after_close to drop that error and report the change
 * as unconfirmed. The remaining functions parse and format argument and output values.
 */
#include "ecclient/client.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ec {

void print_line(Context* ctx, const std::string& label, const std::string& value) {
  print_text(ctx, label + ": " + value);
}

// Line breaks inside the text become spaces, so each call adds exactly one line to the output.
void print_text(Context* ctx, const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  ctx->out += line;
  ctx->out += '\n';
}

// Tabs become spaces because they separate the fields; an empty or all-space value becomes "-", so
// no column is ever blank ("" and "  " both give "-").
std::string row_field(const std::string& value) {
  std::string field = value;
  for (char& c : field) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return field.find_first_not_of(' ') == std::string::npos ? "-" : field;
}

void print_row(Context* ctx, const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += row_field(fields[i]);
  }
  ctx->out += line;
  ctx->out += '\n';
}

int fail(Context* ctx, int code, const std::string& text) {
  // The first error wins: later calls keep its output and code and just return the code.
  if (ctx->exit_code != kExitOk) return ctx->exit_code;
  std::string line = "Error: " + text;
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Never empty here: trimming stops at "Error:", so back() is a valid character.
  char last = line.back();
  if (last != '.' && last != '!' && last != '?') line += '.';
  ctx->out = line + "\n";  // the only output: anything printed before is dropped
  // A failure never ends with kExitOk; such a code is turned into kExitRefused.
  ctx->exit_code = code == kExitOk ? kExitRefused : code;
  return ctx->exit_code;
}

std::string session_failure(const Config& config, const Session& session, int status,
                            const std::string& message, int* exit_code) {
  switch (status) {
    case kSessionDown:
      *exit_code = kExitDown;
      // ECONNREFUSED means nothing listens at the address, which is reported as the daemon not
      // running; any other connect error names the host and port.
      if (session.connect_error == ECONNREFUSED) return CONTRACT_SENTENCE_NOT_RUNNING;
      return "the daemon cannot be reached at " + config.host + ":" + std::to_string(config.port);
    case kSessionRefused:
      *exit_code = kExitPassword;
      if (message.find("wrong password") != std::string::npos) {
        return "the daemon refused the password";
      }
      // Keeps only the part of the daemon's message after its first ": ".
      return "the daemon refused the login (" + message.substr(message.find(": ") + 2) + ")";
    case kSessionTimeout:
      *exit_code = kExitTimeout;
      // The macro must be a string literal to be joined with " "; a timeout of 5 gives the
      // sentence followed by " 5 s".
      return CONTRACT_SENTENCE_NO_ANSWER " " + std::to_string(config.timeout_s) + " s";
    case kSessionClosed:
      *exit_code = kExitRefused;
      return "the daemon closed the connection without answering";
    default:
      *exit_code = kExitRefused;
      return "the daemon's reply could not be read";
  }
}

int ensure_session(Context* ctx) {
  if (ctx->connected) return kExitOk;
  std::string message;
  int rc = session_open(ctx->config, &ctx->session, &message);
  if (rc == kSessionOk) {
    ctx->connected = true;
    return kExitOk;
  }
  int code = kExitRefused;
  std::string text = session_failure(ctx->config, ctx->session, rc, message, &code);
  // The session's own message goes to standard error, while the output gets only the plain
  // sentence.
  ctx->err += message + "\n";  // the details, for whoever reads standard error
  return fail(ctx, code, text);
}

namespace {

// With EC_DUMP set, every reply tree goes to standard error (for working on the client).
void dump_tags(const std::vector<Tag>& tags, int depth) {
  for (const Tag& tag : tags) {
    std::uint64_t number = 0;
    // A value readable as a number is shown as one first; otherwise strings in quotes, IPv4
    // addresses, hashes in hex, and anything else as its byte count.
    std::string value = read_uint(tag, &number) ? std::to_string(number)
                        : tag.type == kTypeString ? "\"" + read_string(tag) + "\""
                        : tag.type == kTypeIpv4 ? read_ipv4(tag, nullptr, nullptr)
                        : tag.type == kTypeHash16 ? read_hash_hex(tag)
                        : "(" + std::to_string(tag.data.size()) + " bytes)";
    // Two spaces of indent per level, the tag name as four hex digits, then its type.
    std::fprintf(stderr, "%*s%04x t%u %s\n", depth * 2, "", tag.name, tag.type, value.c_str());
    dump_tags(tag.children, depth + 1);
  }
}

// The daemon closed the connection instead of answering: whether it still runs is told by a
// new login, which the run then keeps for reading back what the request did.
int after_close(Context* ctx) {
  session_close(&ctx->session);
  ctx->connected = false;
  std::string message;
  int rc = session_open(ctx->config, &ctx->session, &message);
  if (rc == kSessionOk) {
    ctx->connected = true;
    // Read by resume_after_close, which only acts on a connection reopened here.
    ctx->reopened = true;
    return fail(ctx, kExitRefused, "the daemon closed the connection without answering; it is still running");
  }
  if (rc == kSessionDown && ctx->session.connect_error == ECONNREFUSED) {
    return fail(ctx, kExitDown, CONTRACT_SENTENCE_NOT_RUNNING " (it stopped while answering)");
  }
  int code = kExitRefused;
  std::string text = session_failure(ctx->config, ctx->session, rc, message, &code);
  return fail(ctx, code, "the daemon closed the connection without answering, and then: " + text);
}

}  // namespace

int request(Context* ctx, const Packet& packet, Packet* reply) {
  int rc = ensure_session(ctx);
  if (rc != kExitOk) return rc;
  rc = session_request(&ctx->session, packet, reply);
  if (rc == kSessionOk && std::getenv("EC_DUMP") != nullptr) {
    std::fprintf(stderr, "reply opcode %02x\n", reply->opcode);
    dump_tags(reply->tags, 1);
  }
  if (rc == kSessionOk) return kExitOk;
  // Set on every failed request, whatever the status.
  ctx->broken = true;
  if (rc == kSessionClosed) return after_close(ctx);
  int code = kExitRefused;
  std::string text = session_failure(ctx->config, ctx->session, rc, "", &code);
  return fail(ctx, code, text);
}

int request_change(Context* ctx, const Packet& packet, const std::string& what, bool* unconfirmed) {
  *unconfirmed = false;
  int rc = request_noop(ctx, packet, what);
  // The error is dropped only when the failure came from a close after which the daemon answered a
  // new login.
  if (rc == kExitOk || !resume_after_close(ctx)) return rc;
  *unconfirmed = true;  // closed after the request, still running on a new connection
  return kExitOk;
}

bool resume_after_close(Context* ctx) {
  if (!ctx->reopened) return false;
  // Clearing exit_code is what lets a later fail record a new error, since fail returns early once
  // a code is set.
  ctx->out.clear();
  ctx->exit_code = kExitOk;
  ctx->reopened = false;
  return true;
}

Packet make_packet(std::uint8_t opcode, std::vector<Tag> tags) {
  Packet packet;
  packet.opcode = opcode;
  packet.tags = std::move(tags);
  return packet;
}

int request_noop(Context* ctx, const Packet& packet, const std::string& what) {
  Packet reply;
  int rc = request(ctx, packet, &reply);
  if (rc != kExitOk) return rc;
  // A noop reply means the request was accepted; any other reply is a refusal, worded by its first
  // string.
  if (reply.opcode == kOpNoop) return kExitOk;
  std::string reason = first_string(reply);
  if (reason.empty()) reason = "unexpected reply";
  return fail(ctx, kExitRefused, what + ": " + reason);
}

std::string format_speed(std::uint64_t bytes_per_second) { return std::to_string(bytes_per_second); }

std::string ordinal(std::size_t n) {
  const char* suffix = "th";
  // Numbers ending in 11, 12 or 13 take "th": 11th, 112th, but 21st, 102nd, 53rd.
  if (n % 100 < 11 || n % 100 > 13) {
    suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  }
  return std::to_string(n) + suffix;
}

bool parse_uint(const std::string& text, std::uint64_t min, std::uint64_t max,
                std::uint64_t* value) {
  // Succeeds only when base_parse_whole returns 1 for the whole text.
  return base_parse_whole(text.data(), text.size(), 19, min, max, value) == 1;
}

bool parse_hash_arg(const std::string& text, std::string* raw16) {
  return parse_hash(text, raw16);
}

bool parse_address(const std::string& ip, const std::string& port_text, std::uint8_t out[4],
                   std::uint16_t* port) {
  std::string host = ip;
  std::string port_part = port_text;
  if (port_part.empty()) {
    std::string::size_type colon = ip.rfind(':');
    if (colon == std::string::npos) return false;
    host = ip.substr(0, colon);
    port_part = ip.substr(colon + 1);
  }
  std::uint64_t value = 0;
  in_addr address{};
  if (!parse_uint(port_part, 1, 65535, &value)) return false;
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
  // The four bytes are copied in the order inet_pton stored them, which is network order.
  for (int i = 0; i < 4; ++i) out[i] = bytes[i];
  *port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace ec
