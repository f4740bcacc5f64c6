# Installation of the documentation and the packages (CPack).
#
#   Linux:   cmake --install <build> installs bin/mklinks, bin/mklinks-check,
#            bin/mklinks-remove,
#            share/man/man1/{mklinks,mklinks-check,mklinks-remove}.1.gz and
#            share/doc/mklinks/{README.md,LICENSE,docs/*.md};
#            cpack makes a .tar.gz and a .deb of the same files (the .deb
#            under /usr, with the licence also as share/doc/mklinks/copyright
#            and the Debian changelog as share/doc/mklinks/changelog.Debian.gz).
#   Windows: the install tree is flat: mklinks.exe, mklinks-check.exe,
#            mklinks-remove.exe,
#            README.txt (the short README for users of the zip,
#            packaging/windows/README.txt.in), LICENSE.txt and examples/
#            (links-windows.txt and the dotfiles it links); cpack makes a
#            .zip of it without a top-level folder.
#
# The package version and the version shown by the manual page are the
# project version; the .deb adds a Debian revision, whose entry must top
# packaging/debian/changelog.

include(GNUInstallDirs)

# The manual pages, with the project version filled in at configure time.
set(MKLINKS_MAN_PAGE "${PROJECT_BINARY_DIR}/man/mklinks.1")
configure_file("${PROJECT_SOURCE_DIR}/man/mklinks.1.in" "${MKLINKS_MAN_PAGE}" @ONLY)
set(MKLINKS_CHECK_MAN_PAGE "${PROJECT_BINARY_DIR}/man/mklinks-check.1")
configure_file("${PROJECT_SOURCE_DIR}/man/mklinks-check.1.in" "${MKLINKS_CHECK_MAN_PAGE}" @ONLY)
set(MKLINKS_REMOVE_MAN_PAGE "${PROJECT_BINARY_DIR}/man/mklinks-remove.1")
configure_file("${PROJECT_SOURCE_DIR}/man/mklinks-remove.1.in" "${MKLINKS_REMOVE_MAN_PAGE}" @ONLY)

# mklinks_gzip(<input> <output variable>): compresses <input> beside itself
# as Debian wants it (-9, and -n: no name or time in the header, so the
# result is the same on every build). The variable is the .gz file, or the
# input itself when gzip is missing or fails.
function(mklinks_gzip input result)
  find_program(MKLINKS_GZIP gzip)
  mark_as_advanced(MKLINKS_GZIP)
  set(${result} "${input}" PARENT_SCOPE)
  if(MKLINKS_GZIP)
    execute_process(COMMAND "${MKLINKS_GZIP}" -9 -n -c "${input}"
                    OUTPUT_FILE "${input}.gz" RESULT_VARIABLE status)
    if(status EQUAL 0)
      set(${result} "${input}.gz" PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(WIN32)
  # Text files for Windows users get CR LF line ends, which every Notepad
  # shows as lines.
  set(mklinks_windows_docs "${PROJECT_BINARY_DIR}/windows-docs")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in"
                 "${mklinks_windows_docs}/README.txt" @ONLY NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${mklinks_windows_docs}/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${mklinks_windows_docs}/README.txt" "${mklinks_windows_docs}/LICENSE.txt" DESTINATION .)
  install(FILES "${PROJECT_SOURCE_DIR}/examples/links-windows.txt" DESTINATION examples)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/dotfiles" DESTINATION examples)
else()
  mklinks_gzip("${MKLINKS_MAN_PAGE}" mklinks_installed_man)
  mklinks_gzip("${MKLINKS_CHECK_MAN_PAGE}" mklinks_check_installed_man)
  mklinks_gzip("${MKLINKS_REMOVE_MAN_PAGE}" mklinks_remove_installed_man)
  install(FILES "${mklinks_installed_man}" "${mklinks_check_installed_man}" "${mklinks_remove_installed_man}"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # The pages the README links to, beside it as in the repository.
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs" FILES_MATCHING PATTERN "*.md")
endif()

set(CPACK_PACKAGE_NAME "mklinks")
set(CPACK_PACKAGE_VENDOR "The mklinks developers")
# The maintainer, as Debian wants it: "Name <address>". The default is a
# placeholder of the right form; pass the real one when making packages for
# others: -DMKLINKS_PACKAGE_CONTACT="Name <address>".
set(mklinks_default_contact "The mklinks developers <mklinks@example.org>")
set(MKLINKS_PACKAGE_CONTACT "${mklinks_default_contact}" CACHE STRING "Maintainer named in the packages, as Name <address>")
# Build directories configured before the default had an address hold the
# old default: they get the new one.
if(MKLINKS_PACKAGE_CONTACT STREQUAL "The mklinks developers")
  set(MKLINKS_PACKAGE_CONTACT "${mklinks_default_contact}" CACHE STRING "Maintainer named in the packages, as Name <address>" FORCE)
endif()
if(NOT MKLINKS_PACKAGE_CONTACT MATCHES "^[^<>@,]*[^<>@, ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "MKLINKS_PACKAGE_CONTACT is \"${MKLINKS_PACKAGE_CONTACT}\"; "
                      "packages need a maintainer of the form \"Name <address>\"")
endif()
set(CPACK_PACKAGE_CONTACT "${MKLINKS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "place symbolic links from a list of source,target instructions")
set(CPACK_PACKAGE_DESCRIPTION
    "mklinks reads instruction lines of the form source,target,force from its\n\
arguments or from a pipe and places one symbolic link for each. It is made\n\
for keeping configuration files (dotfiles) in a repository and linking them\n\
into place, on Windows and Linux alike, from one instruction file. An\n\
existing link is replaced only when asked to; real files are never removed.\n\
mklinks-check reads the same instructions, changes nothing, and reports for\n\
each whether its link is in place, with an exit status for scripts and CI.\n\
mklinks-remove reads them too and removes each line's own link again, and\n\
nothing else.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/scratch/")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "mklinks-${PROJECT_VERSION}-win64")
  # mklinks.exe at the top of the zip: Explorer's "Extract All" and Scoop
  # then put it one folder deep, not three.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "mklinks-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The Debian revision of this packaging of the project version: the
  # package version is <project version>-<revision>, and its entry must top
  # packaging/debian/changelog.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(mklinks_debian_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" mklinks_changelog_top LIMIT_COUNT 1)
  if(NOT mklinks_changelog_top MATCHES "^mklinks \\(${mklinks_debian_version}\\) ")
    message(WARNING "packaging/debian/changelog does not begin with an entry for ${mklinks_debian_version}: "
                    "add one before making packages")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog"
                 "${PROJECT_BINARY_DIR}/debian/changelog.Debian" COPYONLY)
  mklinks_gzip("${PROJECT_BINARY_DIR}/debian/changelog.Debian" mklinks_debian_changelog)
  get_filename_component(mklinks_debian_changelog_name "${mklinks_debian_changelog}" NAME)
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Debian keeps the licence of a package in /usr/share/doc/<package>/copyright
  # and its changelog beside it: the .deb alone gets them, through an install
  # script that cpack runs for that generator only.
  set(mklinks_copyright_script "${PROJECT_BINARY_DIR}/CPackDebianCopyright.cmake")
  file(WRITE "${mklinks_copyright_script}"
"file(INSTALL \"${PROJECT_SOURCE_DIR}/LICENSE\"
     DESTINATION \"/usr/${CMAKE_INSTALL_DOCDIR}\" RENAME copyright)
file(INSTALL \"${mklinks_debian_changelog}\"
     DESTINATION \"/usr/${CMAKE_INSTALL_DOCDIR}\" RENAME ${mklinks_debian_changelog_name})
")
  # What lintian reports that is so on purpose, said to it in the .deb.
  set(mklinks_lintian_overrides "${PROJECT_BINARY_DIR}/debian/lintian-overrides")
  file(WRITE "${mklinks_lintian_overrides}"
       "# \"refusing to delte actual (non symlink) file\" is a message that scripts\n"
       "# and users match on, so it stays word for word; the manual page quotes it.\n"
       "mklinks: spelling-error-in-binary delte delete [usr/bin/*]\n"
       "mklinks: typo-in-manual-page delte delete [usr/share/man/man1/*]\n")
  # A static build's programs are static on purpose (the same binary runs
  # from the .tar.gz on any Linux); lintian otherwise reports
  # statically-linked-binary as an error.
  if(MKLINKS_STATIC AND NOT MKLINKS_SANITIZE)
    file(APPEND "${mklinks_lintian_overrides}"
         "# Linked statically on purpose: one binary for the .deb and the .tar.gz.\n"
         "mklinks: statically-linked-binary [usr/bin/*]\n")
  endif()
  file(APPEND "${mklinks_copyright_script}"
"file(INSTALL \"${mklinks_lintian_overrides}\"
     DESTINATION \"/usr/share/lintian/overrides\" RENAME mklinks)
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
