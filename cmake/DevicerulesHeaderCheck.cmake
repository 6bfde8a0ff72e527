# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later

# devicerules_check_headers()
# Every header of the source tree is compiled on its own, included twice, in a generated
# translation unit. A header that lacks its include guard, or that needs something its
# includer happened to provide, breaks the build here rather than in the first file that
# combines it with another header. Each unit is compiled with the include paths, definitions,
# options and libraries of the targets defined in the header's directory (or, for a
# directory without targets, of those below it). Call it once, after every add_subdirectory.

function(_devicerules_collect_targets dir out)
    get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    set(_result)
    foreach(_target IN LISTS _targets)
        get_target_property(_type ${_target} TYPE)
        if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            list(APPEND _result ${_target})
        endif()
    endforeach()
    set(${out} ${_result} PARENT_SCOPE)
endfunction()

function(_devicerules_collect_targets_below dir out)
    _devicerules_collect_targets("${dir}" _result)
    get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(_subdir IN LISTS _subdirs)
        _devicerules_collect_targets_below("${_subdir}" _below)
        list(APPEND _result ${_below})
    endforeach()
    set(${out} ${_result} PARENT_SCOPE)
endfunction()

function(_devicerules_all_directories dir out)
    set(_result "${dir}")
    get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(_subdir IN LISTS _subdirs)
        _devicerules_all_directories("${_subdir}" _below)
        list(APPEND _result ${_below})
    endforeach()
    set(${out} ${_result} PARENT_SCOPE)
endfunction()

function(devicerules_check_headers)
    file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/*.h")
    _devicerules_all_directories("${PROJECT_SOURCE_DIR}" _directories)
    file(RELATIVE_PATH _binaryRelative "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")

    set(_unchecked)
    foreach(_header IN LISTS _headers)
        # Build trees inside the source tree hold generated headers of their own.
        if(_header MATCHES "^(build|build-[^/]*|\\.git)/" OR (NOT _binaryRelative MATCHES "^\\.\\." AND _header MATCHES "^${_binaryRelative}/"))
            continue()
        endif()
        get_filename_component(_dir "${PROJECT_SOURCE_DIR}/${_header}" DIRECTORY)

        set(_targets)
        if(_dir IN_LIST _directories)
            _devicerules_collect_targets("${_dir}" _targets)
            if(NOT _targets)
                _devicerules_collect_targets_below("${_dir}" _targets)
            endif()
        endif()
        if(NOT _targets)
            list(APPEND _unchecked "${_header}")
            continue()
        endif()

        string(MAKE_C_IDENTIFIER "${_header}" _id)
        set(_unit "${PROJECT_BINARY_DIR}/headercheck/${_id}.cpp")
        set(_content "// Generated: the header must survive being included twice.\n#include \"${PROJECT_SOURCE_DIR}/${_header}\"\n#include \"${PROJECT_SOURCE_DIR}/${_header}\"\n")
        # Rewritten only when it changes, so that a new configure rebuilds nothing.
        set(_old "")
        if(EXISTS "${_unit}")
            file(READ "${_unit}" _old)
        endif()
        if(NOT _old STREQUAL _content)
            file(WRITE "${_unit}" "${_content}")
        endif()
        set(_check headercheck_${_id})
        add_library(${_check} OBJECT "${_unit}")
        set_target_properties(${_check} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        foreach(_target IN LISTS _targets)
            target_include_directories(${_check} PRIVATE $<TARGET_PROPERTY:${_target},INCLUDE_DIRECTORIES>)
            target_compile_definitions(${_check} PRIVATE $<TARGET_PROPERTY:${_target},COMPILE_DEFINITIONS>)
            target_compile_options(${_check} PRIVATE $<TARGET_PROPERTY:${_target},COMPILE_OPTIONS>)
            target_link_libraries(${_check} PRIVATE $<TARGET_PROPERTY:${_target},LINK_LIBRARIES>)
            # Generated forms and logging headers exist only once the target's own build ran.
            add_dependencies(${_check} ${_target})
        endforeach()
    endforeach()

    if(_unchecked)
        list(JOIN _unchecked "\n  " _list)
        message(FATAL_ERROR "These headers are compiled by no target, so nothing checks them:\n  ${_list}")
    endif()
endfunction()
