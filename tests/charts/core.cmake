# The charts' display-free part alone: the shell's, the elements' and the
# documents' cores link and run without the library's windows, and the test
# itself builds without wx's headers.
if(TARGET tarnwick-charts-documents-core)
    kelm_test(charts_core_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_core_test.cpp
        LIBS tarnwick-charts-documents-core tarnwick-charts-elements-core tarnwick-charts-shell-core
        LABELS unit)
    kelm_core_target(charts_core_test)
    # The diagram layer brings wx's libraries along; the chart classes
    # themselves ask nothing of them, so the test is not linked to them.
    target_link_options(charts_core_test PRIVATE -Wl,--as-needed)
endif()
