# The catalogue editing of the process tree, its selection dialogs and the about box.
kelm_test(about_box_test SOURCES about_box_test.cpp LIBS tarnwick-core kelm_testsupport LABELS unit)
kelm_test(catalogue_window_test SOURCES catalogue_windows.cpp about_box_window_test.cpp
          LIBS tarnwick-ui kelm_adotest LABELS gui sqlite)
