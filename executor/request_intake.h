// Request intake: the whole life of one taskrun process.
//
// Start-up (SIGPIPE ignored, the debug hold, the saved descriptors, /dev/null on 0, 1 and
// 2), then every request line in turn, then the result document written once, as one
// line, to the output the process was started with.
#pragma once

#include <cstddef>
#include <cstdio>

#include "executor/dispatch.h"

// Runs taskrun with the commands of `table` (count entries): service mode (request lines on
// standard input) when SERVICE is set, else argument mode (each argument one command
// text). Always returns 0.
int taskrun_main(int argc, char** argv, const Command* table, std::size_t count);

// Reads the command index that follows the first "|js" of a request line ("%*s %d").
// Returns 1 and stores it when an integer in int range is there, else 0.
int parse_request_index(const char* line, int* index);

// Runs one request line and stores its status under the current command index.
void run_request(const char* line);

// Service mode: every line of the stream that contains "|js" is one request.
void run_service_mode(std::FILE* input);

// Argument mode: argument k (from 0) becomes "%s|js k", the final one "%s|js k last".
void run_argument_mode(int count, char* const* arguments);
