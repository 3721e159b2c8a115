# Layout of the Debian package (DEB_PACKAGE=ON), set before anything is built or installed:
#
#   /usr/lib/trevano-web/            programs: cgi-bin/ (cmdgate, taskrun, login), the daemon
#                                    client, the launcher, the shell, the service helpers
#   /usr/share/trevano-web/          the page (html/), the web server template, default settings
#   /etc/trevano-web/trevano-web.conf   the settings an administrator edits
#   /var/lib/trevano-web/            APPLIANCE_ROOT: every appliance path of the programs lies
#                                    below it. The state (users, sessions, search files, the
#                                    client's settings) is written here; the program paths are
#                                    symbolic links into /usr/lib/trevano-web.
#   /run/trevano-web/                the web server's generated configuration, pid file, log
if(APPLIANCE_ROOT STREQUAL "")
  set(APPLIANCE_ROOT "/var/lib/trevano-web" CACHE STRING
      "Directory prefixed to every appliance path (empty on the appliance)" FORCE)
endif()
if(NOT APPLIANCE_ROOT MATCHES "^/var/lib/")
  message(FATAL_ERROR "DEB_PACKAGE needs APPLIANCE_ROOT under /var/lib (it holds state), not ${APPLIANCE_ROOT}")
endif()
set(DEB_NAME trevano-web)
set(DEB_LIB_DIR /usr/lib/${DEB_NAME})
set(DEB_SHARE_DIR /usr/share/${DEB_NAME})
set(DEB_CONF_DIR /etc/${DEB_NAME})
set(DEB_RUN_DIR /run/${DEB_NAME})
set(DEB_USER ${DEB_NAME})
set(INSTALL_CGI_DIR "${DEB_LIB_DIR}/cgi-bin" CACHE STRING "Web server folder for the CGI programs")
set(INSTALL_WEB_ROOT "${DEB_SHARE_DIR}/html" CACHE STRING "Web server document root for the page")
# A package links its programs dynamically, so they take the security updates of the
# libraries they use (Debian refuses statically linked programs).
set(STATIC_PROGRAMS OFF)
# Debian's hardening: fortified libc calls, stack protector, read-only relocations bound now.
add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong)
add_link_options(-Wl,-z,relro,-z,now)
