// Feeding the request's commands to the executor, one request line each, and the audit
// log of what was fed.
//
// Request line: the command value, "|js ", the command index (position plus offset), and
// " last" on the final line, then a line feed. With the write flag the trailer lines
// "write" and "exit" follow. No preamble line is ever sent: the session store never asks
// for one, and there is no text that such a line would carry.
#pragma once

#include <stddef.h>

#include "gateway/cgi_framing.h"

namespace gateway {

// Longest request line: a whole value plus "|js ", an index and " last\n".
inline constexpr size_t kLineSize = kValueSize + 32;

// Formats one request line into `line`; returns its length, or -1 if it does not fit.
int format_request_line(char* line, size_t size, const char* value, int index, bool last);

// When the audit switch exists: opens the audit log (or its fallback) for appending,
// takes its exclusive lock and writes the block's header. Returns the descriptor, or -1
// when auditing is off.
int audit_open();

// Feeds the request lines and the trailer into `pipe_write`, copying each to the audit
// log `audit_fd` (-1: none) before it goes into the pipe. Stops at the first failed write.
void feed_commands(const CgiRequest& request, int pipe_write, int audit_fd);

}  // namespace gateway
