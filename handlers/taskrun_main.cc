// taskrun: runs named commands and prints one result document.
#include "executor/request_intake.h"
#include "handlers/command_table.h"

int main(int argc, char** argv) { return taskrun_main(argc, argv, command_table(), command_count()); }
