# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later

# Used at install time: installs a default setting file only where none is, so that a
# reinstall never replaces what an administrator has set. Honours DESTDIR.
function(devicerules_install_default source directory)
    get_filename_component(_name "${source}" NAME)
    set(_target "$ENV{DESTDIR}${directory}/${_name}")
    if(EXISTS "${_target}" OR IS_SYMLINK "${_target}")
        message(STATUS "Keeping the existing ${_target}")
        return()
    endif()
    # file(INSTALL) puts DESTDIR in front of the absolute directory itself.
    file(INSTALL "${source}" DESTINATION "${directory}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # file(INSTALL) lists the file in this function's scope only; without this the
    # install manifest, and so the uninstall target, would not know it.
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
