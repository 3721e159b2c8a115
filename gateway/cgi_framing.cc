#include "gateway/cgi_framing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "appliance/gcgi/gcgi.h"

namespace gateway {
namespace {

bool has_line_end(const char* value) { return strpbrk(value, "\r\n") != nullptr; }

// Fetches "c<position>" into a new buffer of exactly the value's size: kFetchOk with
// *value set, kFetchOk with *value null when the parameter is absent, or a refusal.
// The value is read into one buffer of kValueSize bytes first, so a request of many short
// values costs no more than their text, whoever sent it.
int fetch_value(int position, char** value) {
  static char buffer[kValueSize];
  *value = nullptr;
  char name[16] = {0};
  snprintf(name, sizeof name, "c%d", position);
  buffer[0] = '\0';
  int rc = gcgiFetchString(name, buffer, kValueLimit);
  if (rc == GCGI_ABSENT) return kFetchOk;
  if (rc != GCGI_OK || has_line_end(buffer)) return kFetchNoCommand;
  size_t size = strnlen(buffer, kValueLimit) + 1;
  *value = static_cast<char*>(malloc(size));
  if (*value == nullptr) return kFetchNoMemory;
  memcpy(*value, buffer, size - 1);
  (*value)[size - 1] = '\0';
  return kFetchOk;
}

}  // namespace

int fetch_request(CgiRequest* request) {
  gcgiFetchInteger("offset", &request->offset, 0);
  gcgiFetchInteger("write", &request->write_flag, 0);
  request->count = 0;
  for (int position = 0; position <= kMaxValues; ++position) {
    char* value = nullptr;
    int rc = fetch_value(position, &value);
    if (rc != kFetchOk) {
      release_values(request);
      return rc;
    }
    if (value == nullptr) break;
    if (position == kMaxValues) {  // one value more than the list holds
      free(value);
      release_values(request);
      return kFetchNoCommand;
    }
    request->values[request->count++] = value;
  }
  return request->count > 0 ? kFetchOk : kFetchNoCommand;
}

void release_values(CgiRequest* request) {
  for (int i = 0; i < request->count; ++i) {
    free(request->values[i]);
    request->values[i] = nullptr;
  }
  request->count = 0;
}

void send_status(const char* status) {
  fprintf(stdout, "Status: %s\n\n", status);
  fflush(stdout);
}

void send_status_error(int code, int error_number) {
  char status[256];
  snprintf(status, sizeof status, "%d %s", code, strerror(error_number));
  send_status(status);
}

void send_header() {
  gcgiSendContentType("text/javascript", nullptr, nullptr, 0);
  fputs("Pragma: no-cache\n", gcgiOut);
  fputs("Cache-Control: no-cache\n", gcgiOut);
  fputs("\n", gcgiOut);
  fputs("(\n", gcgiOut);
  fflush(gcgiOut);
}

void send_closing() {
  fputs(")\n", gcgiOut);
  fflush(gcgiOut);
}

void send_fork_failure() {
  fprintf(gcgiOut, "var %s = \"fatal system error: Cannot fork()\";\n", "qvstatus");
  fflush(gcgiOut);
}

void send_privilege_failure() {
  fprintf(gcgiOut, "var %s = \"fatal system error: Cannot setuid()\";\n", "qvstatus");
  fflush(gcgiOut);
}

}  // namespace gateway
