# What the chart windows paint and print, read back from the test display
# while the pointer draws, moves and places elements, and from the PDF file
# that GTK's print dialog writes.
pkg_check_modules(GTK3_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
kelm_test(chart_picture_window_test SOURCES chart_picture_window_test.cpp
          LIBS tarnwick-ui kelm_adotest PkgConfig::GTK3_UNIX_PRINT LABELS gui sqlite)
# The file chooser keeps its settings in memory: the test display has no
# settings service.
set_property(TEST chart_picture_window_test APPEND PROPERTY ENVIRONMENT GSETTINGS_BACKEND=memory)
