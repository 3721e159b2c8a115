# Install rules: `cmake --install BUILD` (with DESTDIR=/some/dir for a staging tree) lays the
# programs out the way the appliance expects them.
#
#   ${INSTALL_CGI_DIR}    cmdgate, taskrun beside it (cmdgate runs ./taskrun from its own
#                         folder), and the login CGI          default /home/httpd/cgi-bin
#   ${INSTALL_WEB_ROOT}   the management page (web/)          default /home/httpd/html
#   appliance paths       the appliance pieces (appliance/): the launcher and the appliance
#                         shell; the stand-ins (standins/): the simulated daemon as the
#                         daemon's client and the init script that switches it
#
# The appliance paths are read from cmake/appliance_paths.h.in, the same table the programs
# are built from, so the install tree and the programs always agree. Installed below
# DESTDIR=<APPLIANCE_ROOT>, a build made with that APPLIANCE_ROOT finds every piece.
#
# Components: "product" (taskrun, cmdgate, the page), "appliance" (what the Debian package
# installs beside the product: login CGI, launcher, appliance shell, their folders) and
# "standins" (what only the demo and the tests use: simulated daemon, init script). On a real
# appliance install only the product: cmake --install BUILD --component product.
# Every rule is guarded by if(TARGET ...) or a file check, so the install works while pieces
# are missing.

set(INSTALL_CGI_DIR "/home/httpd/cgi-bin" CACHE STRING "Web server folder for the CGI programs")
set(INSTALL_WEB_ROOT "/home/httpd/html" CACHE STRING "Web server document root for the page")

# Sets OUT to the appliance path named NAME (e.g. kClient) in appliance_paths.h.in.
function(appliance_path name out)
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/appliance_paths.h.in lines
       REGEX "^APPLIANCE_PATH\\(${name}, \"")
  if(NOT lines MATCHES "APPLIANCE_PATH\\(${name}, \"([^\"]+)\"\\)")
    message(FATAL_ERROR "appliance path ${name} not found in appliance_paths.h.in")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Installs the program built by TARGET as the appliance path named PATH_NAME.
function(install_as_appliance_path target path_name component)
  if(NOT TARGET ${target})
    return()
  endif()
  appliance_path(${path_name} path)
  get_filename_component(dir ${path} DIRECTORY)
  get_filename_component(file ${path} NAME)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${dir} RENAME ${file}
          COMPONENT ${component} ${ARGN})
endfunction()

# The product.
foreach(program cmdgate taskrun)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${INSTALL_CGI_DIR} COMPONENT product)
  endif()
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/web/ DESTINATION ${INSTALL_WEB_ROOT} COMPONENT product
        PATTERN "*.test.*" EXCLUDE PATTERN "node_modules" EXCLUDE PATTERN "contract.js" EXCLUDE)
# The page's contract module, generated from contract/ (contract/contract.cmake).
install(FILES ${CMAKE_BINARY_DIR}/generated/contract/contract.js DESTINATION ${INSTALL_WEB_ROOT}/js
        COMPONENT product)

# The appliance pieces.
if(TARGET login)
  install(TARGETS login RUNTIME DESTINATION ${INSTALL_CGI_DIR} COMPONENT appliance)
endif()
# Our launcher checks no more than a non-empty USER, so it is installed without the setuid
# bit the appliance's own launcher carries: setuid, it would let any local user run any
# program as root. The demo and the package run the web server, the launcher and all that
# follows as one unprivileged account, and need no bit.
install_as_appliance_path(executer_su kLauncher appliance)
install_as_appliance_path(qvsh kQvsh appliance)
# The client's library folder is named in every client command line; it must exist.
appliance_path(kClientLibDir client_lib_dir)
install(DIRECTORY DESTINATION ${client_lib_dir} COMPONENT appliance)
# The failure log's folder: the install makes it; whoever runs the login program owns it
# (the demo and the package hand it to their web server's account), mode 0700.
appliance_path(kLoginFailureLog failure_log)
get_filename_component(failure_log_dir ${failure_log} DIRECTORY)
install(DIRECTORY DESTINATION ${failure_log_dir} COMPONENT appliance
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# The stand-ins.
install_as_appliance_path(daemon_sim kClient standins)
install_as_appliance_path(init_script_sim kInitScript standins)
