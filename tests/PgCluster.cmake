# The throwaway PostgreSQL cluster every server test needs, as a CTest fixture:
# pgcluster_start runs before the first test that requires `pg`, pgcluster_stop
# after the last one, also when tests fail.
set(PGTESZT_CLUSTER_DIR ${CMAKE_BINARY_DIR}/pgcluster)
set(PGTESZT_PGCLUSTER ${PROJECT_SOURCE_DIR}/scripts/pgcluster)

add_test(NAME pgcluster_start COMMAND ${PGTESZT_PGCLUSTER} start ${PGTESZT_CLUSTER_DIR})
set_tests_properties(pgcluster_start PROPERTIES FIXTURES_SETUP pg TIMEOUT 180)
add_test(NAME pgcluster_stop COMMAND ${PGTESZT_PGCLUSTER} stop ${PGTESZT_CLUSTER_DIR})
set_tests_properties(pgcluster_stop PROPERTIES FIXTURES_CLEANUP pg TIMEOUT 120)

# Settings of the developer's own shell must not reach a test: libpq would take
# a password, host or user from them (or from ~/.pgpass) that the test never gave.
set(PGTESZT_TEST_ENV_CLEAN
    PGHOST=unset: PGHOSTADDR=unset: PGPORT=unset: PGUSER=unset: PGDATABASE=unset:
    PGPASSWORD=unset: PGSERVICE=unset: PGSERVICEFILE=unset: PGSSLMODE=unset:
    PGOPTIONS=unset: PGCONNECT_TIMEOUT=unset: PGTESZT_ENGINE_CONFIG=unset:
    PGPASSFILE=set:${PGTESZT_CLUSTER_DIR}/no-such-pgpass)

# A test that needs no server: offscreen widgets, a clean environment.
function(pgteszt_add_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "${PGTESZT_TEST_ENV_CLEAN}"
      TIMEOUT 300)
endfunction()

# A test against the throwaway cluster. TestCluster (tests/support) reads the
# cluster's settings from $PGTESZT_TEST_CLUSTER/env. The tests share one table,
# so they never run at the same time, even under ctest -j.
function(pgteszt_add_server_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED pg
      RESOURCE_LOCK pgteszt_cluster
      ENVIRONMENT "PGTESZT_TEST_CLUSTER=${PGTESZT_CLUSTER_DIR};QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "${PGTESZT_TEST_ENV_CLEAN}"
      TIMEOUT 300)
endfunction()
