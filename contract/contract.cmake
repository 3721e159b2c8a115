# The client contract's tables, turned into what each side reads: the header
# generated/contract/settings.h for the C and C++ programs, and the page's module, kept in
# the tree as web/js/contract.js (the page has no build step) and checked against the table
# by the test contract_page_module.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/contract/settings.tsv)

# Reads contract/settings.tsv into the header text HEADER and the module text MODULE.
function(contract_settings header module)
  file(STRINGS ${CMAKE_SOURCE_DIR}/contract/settings.tsv lines)
  set(h "// Generated from contract/settings.tsv: do not edit.\n#pragma once\n")
  set(js "// Generated from contract/settings.tsv: do not edit (rebuild, then copy the\n// build tree's generated/contract/contract.js here).\nexport const LIMITS = Object.freeze({\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z]+)\t([0-9]+)\t([0-9]+)\t([^\t]+)$")
      message(FATAL_ERROR "contract/settings.tsv: a line is not name, smallest, largest, unit: ${line}")
    endif()
    string(TOUPPER "${CMAKE_MATCH_1}" name)
    string(APPEND h "#define CONTRACT_${name}_MIN ${CMAKE_MATCH_2}\n#define CONTRACT_${name}_MAX ${CMAKE_MATCH_3}\n")
    string(APPEND js "  ${CMAKE_MATCH_1}: Object.freeze({ min: ${CMAKE_MATCH_2}, max: ${CMAKE_MATCH_3}, unit: '${CMAKE_MATCH_4}' }),\n")
  endforeach()
  string(APPEND js "});\n")
  set(${header} "${h}" PARENT_SCOPE)
  set(${module} "${js}" PARENT_SCOPE)
endfunction()

contract_settings(header_text module_text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/contract/settings.h CONTENT "${header_text}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/contract/contract.js CONTENT "${module_text}")
if(BUILD_TESTING)
  add_test(NAME contract_page_module COMMAND ${CMAKE_COMMAND} -E compare_files
    ${CMAKE_BINARY_DIR}/generated/contract/contract.js ${CMAKE_SOURCE_DIR}/web/js/contract.js)
endif()
