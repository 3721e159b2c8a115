# The Debian package: install rules of its own pieces (component "deb") and the CPack
# settings. `cpack -G DEB` in a tree configured with DEB_PACKAGE=ON (packaging/build-deb does
# it all) makes trevano-web_<version>_<arch>.deb from the components "product" (cmdgate,
# taskrun, the page) and "deb": the appliance pieces (the login CGI, the launcher, the
# appliance shell that runs the service switch), the EC client, and the package's own
# scripts and service files. The stand-ins of standins/ (the simulated daemon and its init
# script) are not part of it.
set(DEB_VERSION "1.0.0" CACHE STRING "Version of the Debian package")
set(DEB_MAINTAINER "Trevano developers <trevano-dev@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
if(NOT DEB_VERSION MATCHES "^[0-9][A-Za-z0-9.+~]*$")
  message(FATAL_ERROR "DEB_VERSION must be a native Debian version, not \"${DEB_VERSION}\"")
endif()

set(deb_src ${CMAKE_SOURCE_DIR}/packaging)
set(deb_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${deb_out}/control ${deb_out}/links)

appliance_path(kClientConf CLIENT_CONF)
appliance_path(kDataRoot DATA_ROOT)
appliance_path(kDemoUsers USERS_FILE)
get_filename_component(USERS_DIR ${USERS_FILE} DIRECTORY)
appliance_path(kLoginFailureLog FAILURE_LOG)
get_filename_component(FAILURE_LOG_DIR ${FAILURE_LOG} DIRECTORY)

# Text files with the layout filled in (@APPLIANCE_ROOT@, @DEB_LIB_DIR@, ...).
foreach(file configure daemon-service trevano-web-user trevano-web.init trevano-web.service
             trevano-web.conf sudoers logrotate changelog)
  configure_file(${deb_src}/${file}.in ${deb_out}/${file} @ONLY)
endforeach()
foreach(script postinst prerm postrm)
  configure_file(${deb_src}/${script}.in ${deb_out}/control/${script} @ONLY)
endforeach()
file(WRITE ${deb_out}/control/conffiles
     "/etc/init.d/${DEB_NAME}\n/etc/sudoers.d/${DEB_NAME}\n/etc/logrotate.d/${DEB_NAME}\n")
foreach(file changelog trevano-web-user.8)
  if(EXISTS ${deb_out}/${file})
    set(from ${deb_out}/${file})
  else()
    set(from ${deb_src}/${file})
  endif()
  execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE ${deb_out}/${file}.gz
                  RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${from}")
  endif()
endforeach()

# Programs beside the CGI folder; the login program is the login CGI and the users tool.
install(TARGETS login RUNTIME DESTINATION ${INSTALL_CGI_DIR} COMPONENT deb)
install(TARGETS amulecmd-ec amulecmd-ec-quick executer_su qvsh RUNTIME DESTINATION ${DEB_LIB_DIR}
        COMPONENT deb)
install(PROGRAMS ${deb_out}/configure ${deb_out}/daemon-service DESTINATION ${DEB_LIB_DIR}
        COMPONENT deb)
install(PROGRAMS ${deb_out}/trevano-web-user DESTINATION /usr/sbin COMPONENT deb)
install(FILES ${CMAKE_SOURCE_DIR}/scripts/lighttpd.conf.in ${deb_out}/trevano-web.conf
        DESTINATION ${DEB_SHARE_DIR} COMPONENT deb)
install(PROGRAMS ${deb_out}/trevano-web.init DESTINATION /etc/init.d RENAME ${DEB_NAME}
        COMPONENT deb)
install(FILES ${deb_out}/trevano-web.service DESTINATION /lib/systemd/system COMPONENT deb)
install(FILES ${deb_out}/sudoers DESTINATION /etc/sudoers.d RENAME ${DEB_NAME}
        PERMISSIONS OWNER_READ GROUP_READ COMPONENT deb)
install(FILES ${deb_out}/logrotate DESTINATION /etc/logrotate.d RENAME ${DEB_NAME} COMPONENT deb)
install(FILES ${deb_src}/copyright ${deb_out}/changelog.gz
        DESTINATION /usr/share/doc/${DEB_NAME} COMPONENT deb)
install(FILES ${deb_out}/trevano-web-user.8.gz DESTINATION /usr/share/man/man8 COMPONENT deb)

# The appliance paths of the programs, below APPLIANCE_ROOT: links to the installed programs.
function(deb_link path_name target)
  appliance_path(${path_name} path)
  get_filename_component(dir ${path} DIRECTORY)
  get_filename_component(name ${path} NAME)
  file(MAKE_DIRECTORY ${deb_out}/links/${path_name})
  file(CREATE_LINK ${target} ${deb_out}/links/${path_name}/${name} SYMBOLIC)
  install(FILES ${deb_out}/links/${path_name}/${name} DESTINATION ${APPLIANCE_ROOT}${dir}
          COMPONENT deb)
endfunction()
deb_link(kClient ${DEB_LIB_DIR}/amulecmd-ec-quick)
deb_link(kClientEngine ${DEB_LIB_DIR}/amulecmd-ec)
deb_link(kLauncher ${DEB_LIB_DIR}/executer_su)
deb_link(kQvsh ${DEB_LIB_DIR}/qvsh)
deb_link(kInitScript ${DEB_LIB_DIR}/daemon-service)
appliance_path(kClientLibDir client_lib_dir)
get_filename_component(client_conf_dir ${CLIENT_CONF} DIRECTORY)
install(DIRECTORY DESTINATION ${APPLIANCE_ROOT}${client_lib_dir} COMPONENT deb)
install(DIRECTORY DESTINATION ${APPLIANCE_ROOT}${client_conf_dir} COMPONENT deb)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE arch_result)
if(NOT arch_result EQUAL 0)
  set(deb_arch amd64)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DEB_NAME})
set(CPACK_PACKAGE_VERSION ${DEB_VERSION})
set(CPACK_PACKAGE_CONTACT "${DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME "${DEB_NAME}_${DEB_VERSION}_${deb_arch}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL product deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lighttpd, adduser")
set(CPACK_DEBIAN_PACKAGE_PREDEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "amule-daemon, sudo")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "web page to manage an aMule download daemon
Serves a management page for the aMule daemon (amuled) of this machine with
its own lighttpd instance, on 127.0.0.1:8080 unless
/etc/trevano-web/trevano-web.conf says otherwise. The page shows the daemon's
status, downloads, uploads, shared files, searches, servers and settings, and
starts and stops the daemon through the daemon's own service. It talks to the
daemon through its External Connections port; users log in with a password
(trevano-web-user adds users and changes passwords).")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${deb_out}/control/postinst ${deb_out}/control/prerm ${deb_out}/control/postrm
    ${deb_out}/control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
