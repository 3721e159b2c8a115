// The gateway's CGI side: the request's parameters and every byte of the response that
// the gateway writes itself (header, the "(" ... ")" wrapper, the error responses).
#pragma once

#include <stddef.h>

namespace gateway {

inline constexpr size_t kValueSize = 4096;  // the buffer a command value is read into
inline constexpr int kValueLimit = 4095;    // longest command value accepted
inline constexpr int kMaxValues = 8192;     // most command values in one request

// The parameters of one request.
struct CgiRequest {
  int offset = 0;       // "offset": added to a command's position to give its index
  int write_flag = 0;   // "write": non-zero asks for the trailer lines
  int count = 0;        // number of command values
  char* values[kMaxValues] = {};  // "c0", "c1", ... up to the first missing position
};

enum FetchResult {
  kFetchOk = 0,
  kFetchNoCommand = 1,  // no "c0", or a value that cannot be fed as one request line
  kFetchNoMemory = 2,   // a value buffer could not be allocated
};

// Fetches "offset", "write" and the command values "c0", "c1", ... into `request`.
// A value that holds a line feed or carriage return, or is longer than kValueLimit, and
// a request with more than kMaxValues values, are refused whole (kFetchNoCommand): a line
// end would split one value into several request lines, a cut value would be another command.
int fetch_request(CgiRequest* request);

// Releases the command values.
void release_values(CgiRequest* request);

// An error response before the header: "Status: <status>", an empty line, no body.
void send_status(const char* status);
// The same with "<code> " and the system's message for `error_number`.
void send_status_error(int code, int error_number);

// The success header and the wrapper's opening "(\n", flushed.
void send_header();
// The wrapper's closing ")\n", flushed.
void send_closing();
// The body line for a child that could not be started (no closing follows).
void send_fork_failure();
// The body line for a gateway installed setuid root that could not take the root user id.
void send_privilege_failure();

}  // namespace gateway
