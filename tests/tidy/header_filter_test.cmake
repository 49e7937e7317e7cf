# Proves that clang-tidy, with the project's configuration, looks into the
# project's headers and only into them. clang-tidy matches the header filter
# against the absolute path of each header, so a header laid out as the
# project's are (in a folder named after a layer) must have its planted fault
# reported, and the same fault in any other folder (as in a GoogleTest, CLI11
# or system header) must not.
#
# Run as: cmake -DCLANG_TIDY=... -DCONFIG=.../.clang-tidy -DWORK_DIR=... -P header_filter_test.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/physics/planted_fault.h" "inline const char* inLayer() { return 0; }\n")
file(WRITE "${WORK_DIR}/other/planted_fault.h" "inline const char* elsewhere() { return 0; }\n")
file(WRITE "${WORK_DIR}/planted_fault.cpp"
     "#include \"physics/planted_fault.h\"\n#include \"other/planted_fault.h\"\n")

execute_process(
  COMMAND "${CLANG_TIDY}" "--config-file=${CONFIG}" --quiet "${WORK_DIR}/planted_fault.cpp" --
          -std=c++17 "-I${WORK_DIR}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)

if(NOT output MATCHES "/physics/planted_fault\\.h:1:[0-9]+: error: use nullptr")
  message(FATAL_ERROR "clang-tidy did not report the fault planted in a project header "
                      "(status ${status}):\n${output}${errors}")
endif()
if(output MATCHES "/other/planted_fault\\.h")
  message(FATAL_ERROR "clang-tidy reported a header outside the project's layers:\n${output}")
endif()
message(STATUS "clang-tidy reported the planted fault in the project header only")
