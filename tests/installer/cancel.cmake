# A confirmed Cancel stops the statement a step waits on, on the server:
# scripts, bulk loads and the maintenance jobs, on the PostgreSQL of
# ./test.sh.
kelm_test(installer_cancel_pg_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cancel_pg_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pgtestutil.cpp
    LIBS dorvik-core kelm_testsupport PkgConfig::LIBPQ
    LABELS pg)
