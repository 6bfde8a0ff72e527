# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later

# What our rules file costs udev on every event and at every reload, against a hand-written
# file (scripts/bench-udev runs the table). The smoke row: the benchmark's files are read by
# the real udevadm without a complaint and every row is measured; skipped (77) without root.
# Each library name below is the first of its list that is a target here (older trees have the
# old names).
include(${CMAKE_CURRENT_LIST_DIR}/benchpick.cmake)
devicerules_bench_pick(udevcost_vexaadm devicerules_vexaadm vexaadm_core)
devicerules_bench_pick(udevcost_vexa_testing devicerules_vexa_testing vexa_testing)

# A tree from before this file defines the target itself.
if(TARGET udevcostfiles)
    return()
endif()
add_executable(udevcostfiles udevcostfiles.cpp databasewriter.cpp databasewriter.h)
target_link_libraries(udevcostfiles ${udevcost_vexaadm} ${udevcost_vexa_testing} Qt5::Core nlohmann_json::nlohmann_json)
add_test(NAME bench-udev-smoke COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/udevcost-smoke.sh $<TARGET_FILE:udevcostfiles>)
set_tests_properties(bench-udev-smoke PROPERTIES
    TIMEOUT 120
    SKIP_RETURN_CODE 77
    ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
