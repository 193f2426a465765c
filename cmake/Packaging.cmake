# Installing PYX where Debian tools go, and the Debian package (make package).
#   cmake --install build [--prefix P]   or   make install PREFIX=P DESTDIR=D
# The prefix is compiled into pyx (the hand-over looks beside the installed pyx), so a
# different prefix is given when configuring (CMAKE_INSTALL_PREFIX), not only at install.

install(TARGETS pyx tocsa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The package's programs lose the compiler's .comment and .note sections as Debian's own
# builds strip them (dh_strip); they say nothing at run time.
if(PYX_DEBIAN_FLAGS)
  install(CODE "
    foreach(program pyx tocsa.com)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")
endif()

# Manual pages, the Debian changelog and the README (large, as policy counts docs) go in gzipped, with no time stamp in the gzip header
# (-n) so that two builds give the same package.
set(pyx_gzipped)
foreach(source man/pyx.1 man/tocsa.com.1 packaging/changelog.Debian README.md)
  get_filename_component(name ${source} NAME)
  set(gzipped ${CMAKE_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(
    OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/${source} > ${gzipped}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND pyx_gzipped ${gzipped})
endforeach()
add_custom_target(pyx_gzipped_docs ALL DEPENDS ${pyx_gzipped})

install(FILES ${CMAKE_BINARY_DIR}/gz/pyx.1.gz ${CMAKE_BINARY_DIR}/gz/tocsa.com.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/gz/README.md.gz packaging/copyright
        ${CMAKE_BINARY_DIR}/gz/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The tags of lintian that do not apply to a package made outside the archive, each with why.
install(FILES packaging/lintian/pyx DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
# Completion of both programs' options, where bash-completion looks for them by the command's
# name.
install(FILES packaging/bash-completion/pyx packaging/bash-completion/tocsa.com
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian's own permissions, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pyx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "PYX bench team <maintainers@users.noreply.c-seed-0c1d0769.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "square-wave and pulse source on a serial port's RTS line")
# The extended description only: CPack puts the summary above it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "PYX turns a PC serial port into a test-signal source for the bench: a\n"
    "full-screen colour text program that drives the RS-232 modem-control lines\n"
    "of legacy UARTs, USB adapters or simulated lines that record a trace, and\n"
    "tocsa.com, a precise pulse generator that also runs from scripts.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pyx_<version>-<release>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the binaries themselves (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap gives the installed tocsa.com its real-time and memory-lock capabilities
# (packaging/postinst).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libcap2-bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The package installs where this build's pyx believes it is installed: configure the package
# build with CMAKE_INSTALL_PREFIX=/usr (make package does).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
