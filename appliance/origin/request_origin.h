// Where a request comes from: the browser's Sec-Fetch-Site and Origin headers and the Host
// it was sent to. Shared by the gateway and the login program, which both refuse a request
// that another site (another port of the same address included) made the browser send, or
// that reached the appliance under a name it does not answer to (DNS rebinding).
//
// A request without these headers (a script, curl) is judged as before.
#pragma once

#include <stdio.h>

namespace origin {

// The values the verdict is made from; each is null when the request or the machine lacks it.
struct OriginFacts {
  const char* sec_fetch_site;  // HTTP_SEC_FETCH_SITE
  const char* origin;          // HTTP_ORIGIN
  const char* host;            // HTTP_HOST
  const char* https;           // HTTPS ("on" for a TLS request)
  const char* server_addr;     // SERVER_ADDR: the address the server took the request on
  const char* server_port;     // SERVER_PORT
  const char* machine_name;    // the machine's host name
  const char* extra_hosts;     // the allowed-hosts file's text
};

enum OriginVerdict {
  kOriginAllowed = 0,
  kForeignFetchSite = 1,  // Sec-Fetch-Site is neither "same-origin" nor "none"
  kForeignOrigin = 2,     // Origin is not the request's own scheme, host and port
  kHostNotAllowed = 3,    // Host names neither the server's address, localhost, the machine
                          // nor an entry of the allowed-hosts file
};

// The allowed-hosts file: one entry a line, "name" (any port) or "name:port"; blank lines
// and lines starting with "#" are skipped. Names compare without regard to case.
OriginVerdict judge_origin(const OriginFacts& facts);

// judge_origin on this process's CGI environment, host name and the appliance's
// allowed-hosts file.
OriginVerdict judge_request_origin();

// The refusal: "Status: 403 Forbidden", a plain-text type and a one-line body.
void send_forbidden(FILE* out, OriginVerdict verdict);

}  // namespace origin
