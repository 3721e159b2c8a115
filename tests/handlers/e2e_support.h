// Runs the built taskrun against the stand-in client and states what a run should give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/stub_client/stub_calls.h"

namespace handlers_e2e {

// One request, what the stand-in prints for it, and what should come of it.
struct Case {
  std::string request;  // command text, one taskrun argument
  std::string output;   // printed by the stand-in client
  std::string command;  // client command it must receive; empty: the client must not run
  std::string records;  // the records of index 0, as serialized (without the brackets)
  int status;           // 0 OK, 1 not found, 2 execute error
};

// The whole document of one request at index 0.
std::string document(const std::string& records, int status);

// The document of a taskrun run (its output without the final newline), after asserting it
// printed exactly one line and exited 0.
std::string run_taskrun(const std::vector<std::string>& requests, const std::string& input = "");

class HandlerRun : public ::testing::Test {
 protected:
  void SetUp() override;
  // Runs one case and checks the document and the client call.
  void check(const Case& c);
  // The client commands received so far (argument 2 of each call), after checking that
  // every call had the form client -c <command> with the client's library folder set.
  std::vector<std::string> client_commands();
};

}  // namespace handlers_e2e
