# SPDX-FileCopyrightText: 2026 devicerules developers
# SPDX-License-Identifier: GPL-2.0-or-later

# The cost of a change: the helper's add, update and remove and the commit, against the bare
# parse of the same bytes (scripts/bench-change compares two builds). bench-vexa-adm is
# vexa-adm with its paths moved through the test seam; it is never installed.
# Each library name below is the first of its list that is a target here (older trees have the
# old names).
include(${CMAKE_CURRENT_LIST_DIR}/benchpick.cmake)
devicerules_bench_pick(bench_vexa devicerules_vexa vexa)
devicerules_bench_pick(bench_vexaadm devicerules_vexaadm vexaadm_core)
devicerules_bench_pick(bench_vexaadm_testing devicerules_vexaadm_testing vexaadm_testing)
devicerules_bench_pick(bench_helper devicerules_helper devicerules_helper_lib)
devicerules_bench_pick(bench_helper_testing devicerules_helper_testing devicerules_helper_lib_testing)
devicerules_bench_pick(bench_vexa_testing devicerules_vexa_testing vexa_testing)

add_executable(bench-vexa-adm benchvexaadm.cpp)
target_link_libraries(bench-vexa-adm ${bench_vexaadm_testing} ${bench_vexa})
add_executable(changebench changebench.cpp databasewriter.cpp databasewriter.h)
target_link_libraries(changebench ${bench_helper} ${bench_vexaadm} ${bench_vexa} Qt5::Test nlohmann_json::nlohmann_json)
# The helper's tool seam; the older trees scripts/bench-change builds have it in the helper library.
if(bench_helper_testing)
    target_link_libraries(changebench ${bench_helper_testing})
endif()
# The database's directory seam, likewise in the library itself in older trees.
if(bench_vexa_testing)
    target_link_libraries(bench-vexa-adm ${bench_vexa_testing})
    target_link_libraries(changebench ${bench_vexa_testing})
endif()
add_dependencies(changebench bench-vexa-adm)

add_test(NAME bench-change-smoke COMMAND changebench load:smoke render:smoke change:smoke store:smoke refused)
set_tests_properties(bench-change-smoke PROPERTIES
    TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
