# SPDX-License-Identifier: GPL-3.0-or-later
# Runs while installing, so the files that name installed paths name those of this install,
# whatever prefix it was given (also `cmake --install --prefix`). Writes them in a private
# temporary directory, never in the build tree, and installs them from there.
# The caller sets CORVANTIS_SOURCE_DIR, CORVANTIS_BINDIR, CORVANTIS_LIBEXECDIR,
# CORVANTIS_DATADIR, CORVANTIS_APP_ID, CORVANTIS_VERSION and CORVANTIS_SCREENSHOTS.

function(corvantis_installed_path dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

corvantis_installed_path("${CORVANTIS_BINDIR}" bindir)
corvantis_installed_path("${CORVANTIS_LIBEXECDIR}" libexecdir)
corvantis_installed_path("${CORVANTIS_DATADIR}" datadir)
set(binary "${bindir}/corvantis")
set(launcher "${libexecdir}/corvantis/corvantis-menu")

# A desktop entry runs a quoted path; these characters would need escapes that launchers read
# differently.
if(launcher MATCHES "[\"`$\\\\]")
  message(FATAL_ERROR "The install path ${launcher} holds \", `, $ or \\, which a desktop entry "
                      "cannot name reliably: choose another prefix.")
endif()
string(REPLACE "%" "%%" CORVANTIS_MENU_EXEC "\"${launcher}\"")
# The launcher quotes the program's path in single quotes.
string(REPLACE "'" "'\\''" CORVANTIS_INSTALLED_BINARY "${binary}")
set(PROJECT_VERSION "${CORVANTIS_VERSION}")

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp_base "$ENV{TMPDIR}")
else()
  set(tmp_base "/tmp")
endif()
string(RANDOM LENGTH 16 tag)
set(tmp "${tmp_base}/corvantis-install-${tag}")
file(MAKE_DIRECTORY "${tmp}")
foreach(name corvantis-menu ${CORVANTIS_APP_ID}.desktop ${CORVANTIS_APP_ID}.metainfo.xml)
  configure_file("${CORVANTIS_SOURCE_DIR}/${name}.in" "${tmp}/${name}" @ONLY)
endforeach()
file(INSTALL DESTINATION "${libexecdir}/corvantis" TYPE PROGRAM FILES "${tmp}/corvantis-menu")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE
     FILES "${tmp}/${CORVANTIS_APP_ID}.desktop")
file(INSTALL DESTINATION "${datadir}/metainfo" TYPE FILE
     FILES "${tmp}/${CORVANTIS_APP_ID}.metainfo.xml")
file(REMOVE_RECURSE "${tmp}")
