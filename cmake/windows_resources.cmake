# Windows resources for the project's programs: a version resource (what
# Explorer shows under Properties > Details) and the application manifest
# (src/platform/win32/resources/mklinks.manifest: long paths, Windows 10/11,
# no elevation). Nothing is added on other systems.
#
#   mklinks_add_windows_resources(<target> [NAME <program name>]
#                                 [DESCRIPTION <one-line description>])
#
# NAME is the program's name as it shows in the version resource (product,
# internal and original file name); it defaults to the target's name.
# DESCRIPTION is the file description; it defaults to the package summary.
# Call it once for each executable, right after add_executable().

if(WIN32)
  # RC must be enabled at the top level, not inside the function. MinGW's
  # windres and MSVC's rc both read the same script.
  enable_language(RC)
endif()

set(MKLINKS_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}/../src/platform/win32/resources")
cmake_path(NORMAL_PATH MKLINKS_RESOURCES_DIR)

function(mklinks_add_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESCRIPTION" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mklinks_add_windows_resources: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_NAME)
    set(arg_NAME "${target}")
  endif()
  if(NOT arg_DESCRIPTION)
    set(arg_DESCRIPTION "${arg_NAME}: place symbolic links from a list of source,target instructions")
  endif()

  # The values the resource script is filled with. A resource string is a
  # C string: no unescaped double quotes or backslashes.
  set(MKLINKS_RC_NAME "${arg_NAME}")
  set(MKLINKS_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(MKLINKS_RC_COMPANY "The mklinks developers")
  file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" MKLINKS_RC_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
  foreach(value IN ITEMS MKLINKS_RC_NAME MKLINKS_RC_DESCRIPTION MKLINKS_RC_COPYRIGHT)
    if("${${value}}" MATCHES "[\"\\]")
      message(FATAL_ERROR "mklinks_add_windows_resources: ${value} holds a double quote or a backslash: ${${value}}")
    endif()
  endforeach()
  # FILEVERSION takes four numbers: major, minor, patch, tweak.
  set(MKLINKS_RC_VERSION_COMMAS "")
  foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
      set(number 0)
    endif()
    list(APPEND MKLINKS_RC_VERSION_COMMAS "${number}")
  endforeach()
  list(JOIN MKLINKS_RC_VERSION_COMMAS "," MKLINKS_RC_VERSION_COMMAS)
  # windres and rc take forward slashes in a quoted file name.
  set(MKLINKS_RC_MANIFEST "${MKLINKS_RESOURCES_DIR}/mklinks.manifest")

  set(script "${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.rc")
  configure_file("${MKLINKS_RESOURCES_DIR}/mklinks.rc.in" "${script}" @ONLY)
  target_sources(${target} PRIVATE "${script}")
  # The script's manifest changes the program without changing the script.
  set_property(SOURCE "${script}" APPEND PROPERTY OBJECT_DEPENDS "${MKLINKS_RC_MANIFEST}")
  if(MSVC)
    # MSVC's linker would add a manifest of its own as the same resource
    # (CVT1100, duplicate resource); the script's manifest is the only one.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
