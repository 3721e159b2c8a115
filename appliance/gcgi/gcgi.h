// CGI library: parses one request's parameters and writes the response header.
// GET (and HEAD) requests are read from QUERY_STRING; POST requests from an
// application/x-www-form-urlencoded body of exactly CONTENT_LENGTH bytes on standard input.
#pragma once

#include <stddef.h>
#include <stdio.h>

// Results of the fetch operations.
enum GcgiResult {
  GCGI_OK = 0,
  GCGI_ABSENT = 1,     // no parameter of that name
  GCGI_TRUNCATED = 2,  // the value was longer than the limit; the first `max` characters were copied
  GCGI_BAD_VALUE = 3,  // not an integer in range; the default was stored
  GCGI_FAILED = -1,    // bad arguments or no parsed request
};

// The largest request body accepted.
inline constexpr size_t kGcgiMaxBody = 1024 * 1024;

// The response stream: the process's standard output.
extern FILE* gcgiOut;

// Parses the request from the CGI environment and standard input. 0 on success.
int initCgi(void);

// Parses a request from the given values (any may be null) and, for POST, from `body_fd`.
int gcgiInitFrom(const char* method, const char* query, const char* content_type,
                 const char* content_length, int body_fd);

// Stores the integer value of `field` in *ret, or `default_value` when it is absent or invalid.
int gcgiFetchInteger(const char* field, int* ret, int default_value);

// Copies at most `max` characters of the value of `field` into `ret` (room for max + 1 bytes)
// and terminates it. A parameter given without "=" has the empty value.
int gcgiFetchString(const char* field, char* ret, int max);

// Writes "Content-Type: <type>" with optional "; name=" and "; charset=" parts and a line end;
// a non-zero `last_header` also ends the header block.
int gcgiSendContentType(const char* mime_type, const char* name, const char* charset,
                        int last_header);

// Releases the parsed request.
void freeCgi(void);
