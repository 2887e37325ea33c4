# Writes the source revision (`git rev-parse HEAD`, forty zeros outside a git checkout)
# as a C++ string literal into OUTPUT. Runs at every build; the file is rewritten only
# when the revision changed, so a commit recompiles the one file that reports it and
# nothing else. Asking git works for a branch commit, a detached HEAD, packed refs and
# a worktree whose .git is a file alike.
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE sha OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE result ERROR_QUIET)
if(NOT result EQUAL 0 OR NOT sha MATCHES "^[0-9a-f]+$")
  set(sha "0000000000000000000000000000000000000000")
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "\"${sha}\"\n")
