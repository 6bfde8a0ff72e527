# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later

# The libraries were renamed once: an older tree that scripts/bench-change or scripts/bench-udev
# builds has the old names. Sets variable to the first name of the list that is a target here.
macro(devicerules_bench_pick variable)
    set(${variable})
    foreach(_name ${ARGN})
        if(NOT ${variable} AND TARGET ${_name})
            set(${variable} ${_name})
        endif()
    endforeach()
endmacro()
