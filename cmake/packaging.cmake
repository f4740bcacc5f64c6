# Installation of the documentation and the packages (CPack).
#
#   Linux:   cmake --install <build> installs bin/mklinks,
#            share/man/man1/mklinks.1.gz and share/doc/mklinks/{README.md,LICENSE};
#            cpack makes a .tar.gz and a .deb of the same files (the .deb
#            under /usr, with the licence also as share/doc/mklinks/copyright).
#   Windows: the install holds bin/mklinks.exe, README.md and LICENSE;
#            cpack makes a .zip of it.
#
# The package version and the version shown by the manual page are the
# project version.

include(GNUInstallDirs)

# The manual page, with the project version filled in at configure time.
set(MKLINKS_MAN_PAGE "${PROJECT_BINARY_DIR}/man/mklinks.1")
configure_file("${PROJECT_SOURCE_DIR}/man/mklinks.1.in" "${MKLINKS_MAN_PAGE}" @ONLY)

if(WIN32)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION .)
else()
  # Installed manual pages are compressed on Debian and most other systems;
  # -n leaves the name and time out of the gzip header, so the result is the
  # same on every build.
  find_program(MKLINKS_GZIP gzip)
  mark_as_advanced(MKLINKS_GZIP)
  set(mklinks_installed_man "${MKLINKS_MAN_PAGE}")
  if(MKLINKS_GZIP)
    execute_process(
      COMMAND "${MKLINKS_GZIP}" -9 -n -c "${MKLINKS_MAN_PAGE}"
      OUTPUT_FILE "${MKLINKS_MAN_PAGE}.gz"
      RESULT_VARIABLE mklinks_gzip_status)
    if(mklinks_gzip_status EQUAL 0)
      set(mklinks_installed_man "${MKLINKS_MAN_PAGE}.gz")
    endif()
  endif()
  install(FILES "${mklinks_installed_man}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()

set(CPACK_PACKAGE_NAME "mklinks")
set(CPACK_PACKAGE_VENDOR "The mklinks developers")
# Debian wants "Name <address>" here; pass the real one when making packages
# for others: -DMKLINKS_PACKAGE_CONTACT="Name <address>".
set(MKLINKS_PACKAGE_CONTACT "The mklinks developers" CACHE STRING "Maintainer named in the packages")
set(CPACK_PACKAGE_CONTACT "${MKLINKS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "place symbolic links from a list of source,target instructions")
set(CPACK_PACKAGE_DESCRIPTION
    "mklinks reads instruction lines of the form source,target,force from its\n\
arguments or from a pipe and places one symbolic link for each. It is made\n\
for keeping configuration files (dotfiles) in a repository and linking them\n\
into place, on Windows and Linux alike, from one instruction file. An\n\
existing link is replaced only when asked to; real files are never removed.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/scratch/")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "mklinks-${PROJECT_VERSION}-win64")
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "mklinks-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Debian keeps the licence of a package in /usr/share/doc/<package>/copyright:
  # the .deb alone gets that copy, through an install script that cpack runs
  # for that generator only.
  set(mklinks_copyright_script "${PROJECT_BINARY_DIR}/CPackDebianCopyright.cmake")
  file(WRITE "${mklinks_copyright_script}"
"file(INSTALL \"${PROJECT_SOURCE_DIR}/LICENSE\"
     DESTINATION \"/usr/${CMAKE_INSTALL_DOCDIR}\" RENAME copyright)
")
  set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackGeneratorSettings.cmake")
  file(WRITE "${CPACK_PROJECT_CONFIG_FILE}"
"if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_SCRIPTS \"${mklinks_copyright_script}\")
endif()
")
  # The library dependencies are read from the binary when dpkg-shlibdeps
  # (package dpkg-dev) is there; otherwise they are named without versions.
  find_program(MKLINKS_DPKG_SHLIBDEPS dpkg-shlibdeps)
  mark_as_advanced(MKLINKS_DPKG_SHLIBDEPS)
  if(MKLINKS_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

include(CPack)
