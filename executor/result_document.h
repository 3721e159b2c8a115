// The result document: one JSON object that collects every request's records and status,
// written once, as one line, when the run ends.
//
// Keys for command index N: "qvshdata"N (array of records), "errno"N, "errmsg"N.
// Every operation returns 1 on success, as callers across the executor expect.
#pragma once

#include <string>

enum ValueKind { kValueInt = 0, kValueDouble = 1, kValueString = 2 };

// The running request's command index (0 at start).
void result_set_index(int index);
int result_index();

// Records begun by the running request; the main loop clears it before each request.
int result_record_count();
void result_clear_record_count();

int result_begin_record();
// Removes every record the running request has begun (the count goes back to 0): for a
// request whose output turned out to be incomplete.
int result_drop_request_records();
// Stores a field in the record begun last. kind is a ValueKind; other kinds return 0.
int result_add_field(const char* name, const void* value, int kind);
int result_end_record();
int result_ensure_array();
int result_set_status(int code, const char* message);

// Shorthand for result_add_field(name, value, kValueString).
int result_add_string(const char* name, const char* value);

// The document's text form: one line, no trailing newline.
std::string result_serialize();
// Writes the document's text form and a newline to fd, without a copy of the text.
// Returns 1, or 0 when a write fails.
int result_write(int fd);

// Drops the document and starts an empty one (index 0, no current record).
void result_reset();
