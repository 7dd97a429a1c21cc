# Installs the build tree into PREFIX and checks that a desktop sees the program: the
# executable, the desktop entry naming it and its icon, the icon in sizes and as SVG, the
# metainfo naming the desktop entry, the manual page and the package documents.
# cmake -DBUILD_DIR=<build tree> -DPREFIX=<empty folder> -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()

set(id com.varek.VarekLib)
foreach(path
    bin/vareklib
    share/applications/${id}.desktop
    share/metainfo/${id}.metainfo.xml
    share/mime/packages/${id}.xml
    share/icons/hicolor/16x16/apps/${id}.png
    share/icons/hicolor/48x48/apps/${id}.png
    share/icons/hicolor/256x256/apps/${id}.png
    share/icons/hicolor/scalable/apps/${id}.svg
    share/man/man1/vareklib.1.gz
    share/doc/vareklib/copyright
    share/doc/vareklib/changelog.gz)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS "${PREFIX}/share/applications/${id}.desktop" entry)
foreach(line "Exec=vareklib %f" "Icon=${id}"
             "MimeType=application/x-vareklib-definition;application/x-vareklib-library;" "Type=Application" "StartupWMClass=VarekLib")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()

file(READ "${PREFIX}/share/metainfo/${id}.metainfo.xml" metainfo)
foreach(part "<id>${id}</id>" "<launchable type=\"desktop-id\">${id}.desktop</launchable>"
             "<content_rating type=\"oars-1.1\"")
  string(FIND "${metainfo}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "metainfo lacks ${part}")
  endif()
endforeach()

# PNG: width and height are the big-endian words at bytes 16 and 20.
file(READ "${PREFIX}/share/icons/hicolor/48x48/apps/${id}.png" header LIMIT 24 HEX)
string(SUBSTRING "${header}" 32 16 size)
if(NOT size STREQUAL "0000003000000030")
  message(FATAL_ERROR "48x48 icon has the size ${size}")
endif()
message(STATUS "install layout ok")
