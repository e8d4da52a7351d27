# The scoped transaction on a database's connection.
kelm_test(dmo_transaction_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/transaction_test.cpp
    LIBS platform-dmo platform-winapi kelm_testsupport PkgConfig::LIBPQ
    LABELS pg)
