# Fails when a tracked C++ source or header differs from what clang-format makes of it with the
# repository's .clang-format. Run with -DSOURCE_DIR=... -DCLANG_FORMAT=... -DGIT=...
execute_process(COMMAND "${GIT}" ls-files -- "*.cpp" "*.h"
  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE files RESULT_VARIABLE git_result)
if(NOT git_result EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${files}")
list(FILTER files EXCLUDE REGEX "^$")
list(LENGTH files count)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE format_result)
if(NOT format_result EQUAL 0)
  message(FATAL_ERROR "Files differ from .clang-format; run clang-format -i on the files named above")
endif()
message(STATUS "${count} tracked sources match .clang-format")
