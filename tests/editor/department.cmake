# The department side: its tree without a display, its windows in-process.
kelm_test(department_tree_test SOURCES department_tree_test.cpp LIBS tarnwick-core kelm_adotest LABELS sqlite pg)
kelm_test(department_window_test SOURCES department_window_test.cpp LIBS tarnwick-ui kelm_adotest LABELS gui sqlite)
